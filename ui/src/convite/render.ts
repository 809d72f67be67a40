// The invitation renderer: draws a layout for one item (or sample data) onto a 2D canvas at a
// chosen resolution. Used by the editor stage, the proof cards, the library thumbnails and the
// print files, so every drawing rule lives here.
import {
  applyTextCase,
  artLayerIndex,
  buildVariables,
  mmToPx,
  ptToPx,
  sampleVariables,
  substituteVariables,
  type ConviteElemento,
  type ConviteFiltro,
  type ConviteFotoElemento,
  type ConviteItem,
  type ConviteLayout,
  type ConviteSombra,
  type ConviteTextoElemento,
  type Encaixe,
} from "./model";
import { loadConviteImage, loadFirstSource, photoSources } from "./images";

export const CANVAS_UNAVAILABLE = "Canvas indisponível.";
export const BLOB_FAILED = "Falha ao gerar a imagem.";
export const BLOB_READ_FAILED = "Falha ao ler os bytes gerados.";

type Ctx = CanvasRenderingContext2D;

/** A picture the render could not draw: the art, a photo or a photo's mask. */
export interface ConviteFalha {
  tipo: "arte" | "foto" | "mascara" | "imagem";
  elemento: string | null;
  mensagem: string;
}

export interface RenderOptions {
  dpi?: number;
  alta?: boolean;
  indice?: number;
  total?: number;
  guias?: boolean;
  arteFantasma?: number;
  canvas?: HTMLCanvasElement;
  /** Told about each picture that failed to load; the render still completes without it. */
  onFalha?: (falha: ConviteFalha) => void;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Number.isFinite(v) ? v : lo));
const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function canvasSizeFor(layout: ConviteLayout, dpi: number): { width: number; height: number } {
  const p = layout.pagina;
  return {
    width: Math.max(1, Math.round(mmToPx(p.largura + 2 * p.sangria, dpi))),
    height: Math.max(1, Math.round(mmToPx(p.altura + 2 * p.sangria, dpi))),
  };
}

export interface PlacedRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function fitRect(
  imageW: number,
  imageH: number,
  boxW: number,
  boxH: number,
  encaixe: Encaixe | string,
  zoom = 1,
  offsetX = 0,
  offsetY = 0,
): PlacedRect {
  if (encaixe === "esticar") return { x: 0, y: 0, w: boxW, h: boxH };
  const base = encaixe === "contain" ? Math.min(boxW / imageW, boxH / imageH) : Math.max(boxW / imageW, boxH / imageH);
  const scale = base * Math.max(0.05, zoom);
  const w = imageW * scale;
  const h = imageH * scale;
  const fx = (boxW - w) / 2;
  const fy = (boxH - h) / 2;
  return { x: fx + offsetX * Math.abs(fx), y: fy + offsetY * Math.abs(fy), w, h };
}

function roundedRect(ctx: Ctx, w: number, h: number, radius: number): void {
  const r = clamp(radius, 0, Math.min(w, h) / 2);
  ctx.moveTo(r, 0);
  ctx.arcTo(w, 0, w, h, r);
  ctx.arcTo(w, h, 0, h, r);
  ctx.arcTo(0, h, 0, 0, r);
  ctx.arcTo(0, 0, w, 0, r);
  ctx.closePath();
}

/** Builds the path of a shape in a box w × h (a new path on the context). */
export function shapePath(ctx: Ctx, forma: string, w: number, h: number, raioPx = 0): void {
  ctx.beginPath();
  switch (forma) {
    case "arredondado":
      roundedRect(ctx, w, h, raioPx);
      return;
    case "circulo":
      ctx.arc(w / 2, h / 2, Math.min(w, h) / 2, 0, Math.PI * 2);
      ctx.closePath();
      return;
    case "elipse":
      ctx.ellipse(w / 2, h / 2, w / 2, h / 2, 0, 0, Math.PI * 2);
      ctx.closePath();
      return;
    case "losango":
      ctx.moveTo(w / 2, 0);
      ctx.lineTo(w, h / 2);
      ctx.lineTo(w / 2, h);
      ctx.lineTo(0, h / 2);
      ctx.closePath();
      return;
    case "arco": {
      const r = w / 2;
      ctx.moveTo(0, h);
      ctx.lineTo(0, r);
      ctx.arc(r, r, r, Math.PI, 0);
      ctx.lineTo(w, h);
      ctx.closePath();
      return;
    }
    case "linha":
      ctx.moveTo(0, h / 2);
      ctx.lineTo(w, h / 2);
      return;
    default:
      ctx.rect(0, 0, w, h);
  }
}

export function cssFilterOf(filtro: ConviteFiltro | null | undefined, dpi: number): string {
  if (!filtro) return "none";
  const parts: string[] = [];
  if (filtro.brilho !== 1) parts.push(`brightness(${filtro.brilho})`);
  if (filtro.contraste !== 1) parts.push(`contrast(${filtro.contraste})`);
  if (filtro.saturacao !== 1) parts.push(`saturate(${filtro.saturacao})`);
  if (filtro.sepia > 0) parts.push(`sepia(${filtro.sepia})`);
  if (filtro.desfoque > 0) parts.push(`blur(${mmToPx(filtro.desfoque, dpi)}px)`);
  return parts.length ? parts.join(" ") : "none";
}

function setShadow(ctx: Ctx, sombra: ConviteSombra | null | undefined, dpi: number): void {
  if (sombra?.ativa) {
    ctx.shadowColor = sombra.cor;
    ctx.shadowBlur = mmToPx(sombra.desfoque, dpi);
    ctx.shadowOffsetX = mmToPx(sombra.x, dpi);
    ctx.shadowOffsetY = mmToPx(sombra.y, dpi);
  } else clearShadow(ctx);
}

function clearShadow(ctx: Ctx): void {
  ctx.shadowColor = "transparent";
  ctx.shadowBlur = 0;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
}

interface DrawFittedOptions {
  encaixe: Encaixe;
  forma: string;
  raioPx: number;
  zoom?: number;
  offsetX?: number;
  offsetY?: number;
  espelhar?: boolean;
  filtro?: ConviteFiltro | null;
  dpi: number;
}

type Drawable = CanvasImageSource & { width: number; height: number; naturalWidth?: number; naturalHeight?: number };

function sizeOf(img: Drawable): { w: number; h: number } {
  return { w: img.naturalWidth || img.width, h: img.naturalHeight || img.height };
}

export function drawFitted(ctx: Ctx, image: Drawable, w: number, h: number, o: DrawFittedOptions): void {
  ctx.save();
  shapePath(ctx, o.forma, w, h, o.raioPx);
  ctx.clip();
  ctx.filter = cssFilterOf(o.filtro, o.dpi);
  const { w: iw, h: ih } = sizeOf(image);
  const r = fitRect(iw, ih, w, h, o.encaixe, o.zoom ?? 1, o.offsetX ?? 0, o.offsetY ?? 0);
  if (o.espelhar) {
    ctx.translate(w, 0);
    ctx.scale(-1, 1);
    ctx.drawImage(image, w - r.x - r.w, r.y, r.w, r.h);
  } else ctx.drawImage(image, r.x, r.y, r.w, r.h);
  ctx.restore();
}

// ---- text ---------------------------------------------------------------------------------------

export function spacedWidth(ctx: Ctx, line: string, ls: number): number {
  if (!ls) return ctx.measureText(line).width;
  let sum = 0;
  for (const ch of Array.from(line)) sum += ctx.measureText(ch).width + ls;
  return Math.max(0, sum - ls);
}

export function wrapLines(ctx: Ctx, text: string, maxWidth: number, wrap: boolean): string[] {
  const paragraphs = text.split(/\r?\n/);
  if (!wrap) return paragraphs;
  const lines: string[] = [];
  for (const p of paragraphs) {
    const words = p.split(/\s+/).filter(Boolean);
    if (words.length === 0) {
      lines.push("");
      continue;
    }
    let current = words[0];
    for (const word of words.slice(1)) {
      const candidate = `${current} ${word}`;
      if (ctx.measureText(candidate).width <= maxWidth) current = candidate;
      else {
        lines.push(current);
        current = word;
      }
    }
    lines.push(current);
  }
  return lines;
}

function fontOf(el: ConviteTextoElemento, sizePx: number): string {
  return `${el.italico ? "italic " : ""}${el.peso} ${sizePx}px ${el.fonte}`;
}

/** The size (pt) and lines the text is drawn with in a box w × h px. */
export function fitText(
  ctx: Ctx,
  el: ConviteTextoElemento,
  text: string,
  w: number,
  h: number,
  dpi: number,
): { size: number; lines: string[] } {
  const ls = ptToPx(el.espacamento, dpi);
  const smin = Math.max(2, el.tamanho * 0.25);
  let s = el.tamanho;
  for (;;) {
    ctx.font = fontOf(el, ptToPx(s, dpi));
    const lines = wrapLines(ctx, text, w, el.quebrar);
    const block = lines.length * ptToPx(s, dpi) * el.alturaLinha;
    const widest = lines.reduce((m, l) => Math.max(m, spacedWidth(ctx, l, ls)), 0);
    if (!el.autoAjuste || (block <= h && widest <= w) || s <= smin) return { size: s, lines };
    s = Math.max(smin, s * 0.96);
  }
}

export function drawTextElement(
  ctx: Ctx,
  el: ConviteTextoElemento,
  w: number,
  h: number,
  dpi: number,
  variables: Record<string, string>,
): void {
  const text = applyTextCase(substituteVariables(el.texto ?? "", variables), el.caixa).trim();
  if (!text) return;
  if (el.fundo) {
    ctx.beginPath();
    roundedRect(ctx, w, h, mmToPx(el.fundoRaio, dpi));
    ctx.fillStyle = el.fundo;
    ctx.fill();
  }
  const ls = ptToPx(el.espacamento, dpi);
  const ow = mmToPx(el.contorno?.largura ?? 0, dpi);
  const { size, lines } = fitText(ctx, el, text, w, h, dpi);
  const px = ptToPx(size, dpi);
  const lh = px * el.alturaLinha;
  const bh = lines.length * lh;
  const top = el.alinhamentoVertical === "topo" ? 0 : el.alinhamentoVertical === "base" ? h - bh : (h - bh) / 2;
  const anchor = el.alinhamento === "centro" ? w / 2 : el.alinhamento === "direita" ? w : 0;
  const align: CanvasTextAlign =
    el.alinhamento === "centro" ? "center" : el.alinhamento === "direita" ? "right" : "left";
  ctx.textBaseline = "top";
  ctx.fillStyle = el.cor;
  setShadow(ctx, el.sombra, dpi);
  const paint = (t: string, x: number, y: number) => {
    if (ow > 0) {
      ctx.lineWidth = ow;
      ctx.strokeStyle = el.contorno.cor;
      ctx.lineJoin = "round";
      ctx.strokeText(t, x, y);
    }
    ctx.fillText(t, x, y);
  };
  lines.forEach((line, j) => {
    const y = top + j * lh + (lh - px) / 2;
    const sw = spacedWidth(ctx, line, ls);
    const startX = align === "center" ? anchor - sw / 2 : align === "right" ? anchor - sw : anchor;
    if (!ls) {
      ctx.textAlign = align;
      paint(line, anchor, y);
    } else {
      ctx.textAlign = "left";
      let x = startX;
      for (const ch of Array.from(line)) {
        paint(ch, x, y);
        x += ctx.measureText(ch).width + ls;
      }
    }
    if (el.sublinhado) {
      ctx.save();
      clearShadow(ctx);
      ctx.beginPath();
      const uy = y + px * 1.05;
      ctx.moveTo(startX, uy);
      ctx.lineTo(startX + sw, uy);
      ctx.strokeStyle = el.cor;
      ctx.lineWidth = Math.max(1, px * 0.05);
      ctx.setLineDash([]);
      ctx.stroke();
      ctx.restore();
    }
  });
  clearShadow(ctx);
}

// ---- elements -----------------------------------------------------------------------------------

interface DrawContext {
  dpi: number;
  alta: boolean;
  item: ConviteItem | null;
  variables: Record<string, string>;
  fail: (falha: ConviteFalha) => void;
}

function newLayerCanvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

async function drawPhoto(ctx: Ctx, el: ConviteFotoElemento, w: number, h: number, dc: DrawContext): Promise<void> {
  const { dpi } = dc;
  const sources = photoSources(dc.item, el.indiceFoto, dc.alta);
  const framing = dc.item?.enquadramento?.[el.id];
  const zoom = framing?.zoom ?? el.zoom;
  const offsetX = framing?.offsetX ?? el.offsetX;
  const offsetY = framing?.offsetY ?? el.offsetY;
  const raioPx = mmToPx(el.raio, dpi);
  if (sources.length > 0) {
    let image: HTMLImageElement | null = null;
    try {
      image = await loadFirstSource(sources, el.nome);
    } catch (err) {
      dc.fail({ tipo: "foto", elemento: el.nome, mensagem: errorText(err) });
      console.warn("[convite] falha ao desenhar elemento", el.nome, err);
    }
    if (image) {
      const opts = {
        encaixe: el.encaixe,
        forma: el.forma,
        raioPx,
        zoom,
        offsetX,
        offsetY,
        espelhar: el.espelhar,
        filtro: el.filtro,
        dpi,
      };
      let mask: HTMLImageElement | null = null;
      if (el.mascaraUrl) {
        try {
          mask = await loadConviteImage(el.mascaraUrl);
        } catch (err) {
          dc.fail({ tipo: "mascara", elemento: el.nome, mensagem: errorText(err) });
          console.warn("[convite] falha ao desenhar elemento", el.nome, err);
        }
      }
      if (el.mascaraUrl && !mask) {
        // the photo is left out rather than drawn unmasked
      } else if (mask) {
        const layer = newLayerCanvas(w, h);
        const lctx = layer.getContext("2d");
        if (!lctx) throw new Error(CANVAS_UNAVAILABLE);
        lctx.imageSmoothingEnabled = true;
        lctx.imageSmoothingQuality = "high";
        setShadow(lctx, el.sombra, dpi);
        drawFitted(lctx, image, layer.width, layer.height, opts);
        clearShadow(lctx);
        lctx.globalCompositeOperation = "destination-in";
        lctx.drawImage(mask, 0, 0, layer.width, layer.height);
        ctx.drawImage(layer, 0, 0, w, h);
      } else {
        setShadow(ctx, el.sombra, dpi);
        drawFitted(ctx, image, w, h, opts);
        clearShadow(ctx);
      }
    }
  } else {
    ctx.save();
    shapePath(ctx, el.forma, w, h, raioPx);
    ctx.fillStyle = "rgba(120,130,150,0.18)";
    ctx.fill();
    ctx.strokeStyle = "rgba(120,130,150,0.5)";
    ctx.lineWidth = Math.max(1, mmToPx(0.3, dpi));
    ctx.setLineDash([mmToPx(2, dpi), mmToPx(2, dpi)]);
    ctx.stroke();
    ctx.restore();
  }
  if (el.borda?.largura > 0) {
    shapePath(ctx, el.forma, w, h, raioPx);
    ctx.strokeStyle = el.borda.cor;
    ctx.lineWidth = mmToPx(el.borda.largura, dpi);
    ctx.setLineDash([]);
    ctx.stroke();
  }
}

async function drawByKind(ctx: Ctx, el: ConviteElemento, w: number, h: number, dc: DrawContext): Promise<void> {
  const { dpi } = dc;
  switch (el.tipo) {
    case "forma": {
      setShadow(ctx, el.sombra, dpi);
      shapePath(ctx, el.forma, w, h, mmToPx(el.raio, dpi));
      if (el.forma === "linha") {
        ctx.strokeStyle = el.cor;
        ctx.lineWidth = Math.max(1, mmToPx(Math.max(el.borda?.largura ?? 0, 0.3), dpi));
        ctx.stroke();
      } else {
        ctx.fillStyle = el.cor;
        ctx.fill();
        if (el.borda?.largura > 0) {
          clearShadow(ctx);
          ctx.strokeStyle = el.borda.cor;
          ctx.lineWidth = mmToPx(el.borda.largura, dpi);
          ctx.stroke();
        }
      }
      clearShadow(ctx);
      return;
    }
    case "imagem": {
      if (!el.fonte) return;
      let image: HTMLImageElement;
      try {
        image = await loadConviteImage(el.fonte);
      } catch (err) {
        dc.fail({ tipo: "imagem", elemento: el.nome, mensagem: errorText(err) });
        throw err;
      }
      setShadow(ctx, el.sombra, dpi);
      drawFitted(ctx, image, w, h, {
        encaixe: el.encaixe,
        forma: el.forma,
        raioPx: mmToPx(el.raio, dpi),
        filtro: el.filtro,
        dpi,
      });
      clearShadow(ctx);
      return;
    }
    case "foto":
      await drawPhoto(ctx, el, w, h, dc);
      return;
    case "texto":
      drawTextElement(ctx, el, w, h, dpi, dc.variables);
      return;
  }
}

export async function drawElement(ctx: Ctx, el: ConviteElemento, sangria: number, dc: DrawContext): Promise<void> {
  if (!el.visivel) return;
  const { dpi } = dc;
  const x = mmToPx(el.x + sangria, dpi);
  const y = mmToPx(el.y + sangria, dpi);
  const w = mmToPx(el.largura, dpi);
  const h = mmToPx(el.altura, dpi);
  if (!(w > 0) || !(h > 0)) return;
  ctx.save();
  try {
    ctx.globalAlpha = clamp(el.opacidade, 0, 1);
    ctx.translate(x + w / 2, y + h / 2);
    if (el.rotacao) ctx.rotate((el.rotacao * Math.PI) / 180);
    ctx.translate(-w / 2, -h / 2);
    await drawByKind(ctx, el, w, h, dc);
  } catch (err) {
    console.warn("[convite] falha ao desenhar elemento", el.nome, err);
  } finally {
    ctx.restore();
  }
}

async function drawArt(
  ctx: Ctx,
  layout: ConviteLayout,
  width: number,
  height: number,
  dc: DrawContext,
  fantasma: number,
): Promise<void> {
  const arte = layout.arte;
  const source = (dc.alta ? [arte.url, arte.dataUrl] : [arte.dataUrl, arte.url]).find((s) => !!s);
  if (!source) return;
  try {
    const image = await loadConviteImage(source);
    ctx.save();
    ctx.globalAlpha = clamp(arte.opacidade * fantasma, 0, 1);
    const { w: iw, h: ih } = sizeOf(image);
    const r = fitRect(iw, ih, width, height, arte.encaixe);
    ctx.drawImage(image, r.x, r.y, r.w, r.h);
    ctx.restore();
  } catch (err) {
    dc.fail({ tipo: "arte", elemento: null, mensagem: errorText(err) });
    console.warn("[convite] arte não carregou", err);
  }
}

export async function renderConvite(
  layout: ConviteLayout,
  item: ConviteItem | null,
  options: RenderOptions = {},
): Promise<HTMLCanvasElement> {
  const dpi = options.dpi ?? layout.pagina.dpi;
  const canvas = options.canvas ?? document.createElement("canvas");
  const { width, height } = canvasSizeFor(layout, dpi);
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error(CANVAS_UNAVAILABLE);
  ctx.clearRect(0, 0, width, height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.fillStyle = layout.pagina.fundo || "#ffffff";
  ctx.fillRect(0, 0, width, height);
  const variables = item
    ? buildVariables(layout, item, options.indice ?? 0, options.total ?? 1)
    : sampleVariables(layout);
  const dc: DrawContext = { dpi, alta: options.alta ?? false, item, variables, fail: (f) => options.onFalha?.(f) };
  const fantasma = options.arteFantasma ?? 1;
  const a = artLayerIndex(layout);
  const sangria = layout.pagina.sangria;
  for (let i = 0; i < layout.elementos.length; i++) {
    if (i === a) await drawArt(ctx, layout, width, height, dc, fantasma);
    await drawElement(ctx, layout.elementos[i], sangria, dc);
  }
  if (a >= layout.elementos.length) await drawArt(ctx, layout, width, height, dc, fantasma);
  if (options.guias && sangria > 0) {
    const b = mmToPx(sangria, dpi);
    ctx.save();
    ctx.strokeStyle = "rgba(220,60,60,0.6)";
    ctx.setLineDash([6, 6]);
    ctx.lineWidth = 1;
    ctx.strokeRect(b, b, width - 2 * b, height - 2 * b);
    ctx.restore();
  }
  return canvas;
}

export function canvasToBlob(canvas: HTMLCanvasElement, formato: string, qualidade = 0.95): Promise<Blob> {
  return new Promise((resolve, reject) => {
    const done = (blob: Blob | null) => (blob ? resolve(blob) : reject(new Error(BLOB_FAILED)));
    try {
      if (formato === "png") canvas.toBlob(done, "image/png");
      else canvas.toBlob(done, "image/jpeg", qualidade);
    } catch {
      reject(new Error(BLOB_FAILED));
    }
  });
}

export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === "string" ? reader.result : "";
      const comma = text.indexOf(",");
      if (comma < 0) reject(new Error(BLOB_READ_FAILED));
      else resolve(text.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(BLOB_READ_FAILED));
    reader.readAsDataURL(blob);
  });
}

export async function renderConviteFile(
  layout: ConviteLayout,
  item: ConviteItem | null,
  opts: {
    formato?: string;
    qualidade?: number;
    indice?: number;
    total?: number;
    dpi?: number;
    onFalha?: (f: ConviteFalha) => void;
  } = {},
): Promise<Blob> {
  const canvas = await renderConvite(layout, item, {
    alta: true,
    dpi: opts.dpi ?? layout.pagina.dpi,
    indice: opts.indice,
    total: opts.total,
    onFalha: opts.onFalha,
  });
  return canvasToBlob(canvas, opts.formato ?? "jpg", opts.qualidade);
}
