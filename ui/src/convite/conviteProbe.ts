// Test-only entry (built as assets/convite-probe.js, loaded by the end-to-end tests and the render
// benchmark, never by the application): the invitation renderer and its helpers on
// `window.__kestroConviteProbe`, plus a maker of test pictures.
import { findArtWindows } from "./artWindows";
import { hasHighResPhoto, loadConviteImage } from "./images";
import { layoutFromArt } from "./layoutFromArt";
import { newConviteLayout, newPhotoElement, newShapeElement, newTextElement } from "./model";
import { blobToBase64, canvasToBlob, renderConvite, renderConviteFile } from "./render";

/** A PNG of w × h filled with `fundo`, with rectangles [x, y, w, h, colour] painted over it
 *  ("clear" erases to transparent). Answers an object URL. */
async function makePicture(
  w: number,
  h: number,
  fundo: string,
  rects: [number, number, number, number, string][] = [],
  type = "image/png",
): Promise<string> {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d")!;
  if (fundo !== "clear") {
    ctx.fillStyle = fundo;
    ctx.fillRect(0, 0, w, h);
  }
  for (const [x, y, rw, rh, cor] of rects) {
    if (cor === "clear") ctx.clearRect(x, y, rw, rh);
    else {
      ctx.fillStyle = cor;
      ctx.fillRect(x, y, rw, rh);
    }
  }
  const blob = await canvasToBlob(c, type === "image/png" ? "png" : "jpg", 0.95);
  return URL.createObjectURL(blob);
}

function pixelAt(canvas: HTMLCanvasElement, x: number, y: number): number[] {
  return Array.from(canvas.getContext("2d")!.getImageData(x, y, 1, 1).data);
}

function stats(times: number[]): { median: number; p95: number } {
  const t = [...times].sort((a, b) => a - b);
  const at = (q: number) => t[Math.min(t.length - 1, Math.ceil(q * t.length) - 1)];
  return { median: Math.round(at(0.5) * 100) / 100, p95: Math.round(at(0.95) * 100) / 100 };
}

/** Frame times of the default layout with an 1800 × 2700 PNG art and three photos, at the stage
 *  size (900 px long side) and at the art's pixel size, beside bare drawImage of the same images. */
async function benchRender(runs = 30): Promise<Record<string, unknown>> {
  const art = await makePicture(1800, 2700, "clear", [
    [0, 0, 1800, 500, "#224466"],
    [0, 2200, 1800, 500, "#224466"],
  ]);
  const photos = await Promise.all(
    [0, 1, 2].map((i) =>
      makePicture(1600, 2400, ["#c08060", "#80a0c0", "#a0c080"][i], [[200, 200, 400, 400, "#ffffff"]], "image/jpeg"),
    ),
  );
  const base = newConviteLayout(1, "Medicina 2026");
  const extra = [1, 2].map((i) => ({ ...newPhotoElement(i), x: 10 + (i - 1) * 45, y: 100, largura: 35, altura: 45 }));
  const layout = { ...base, arte: { ...base.arte, dataUrl: art }, elementos: [...base.elementos, ...extra] };
  const item = {
    id: "b",
    formandoId: 1,
    formandoNome: "Ana Beatriz Souza Lima",
    nomeConvite: null,
    email: null,
    turmaNome: "Medicina 2026",
    turmaCodigo: "MED26",
    selecaoId: null,
    fotos: photos.map((u, i) => ({
      fotoId: i,
      nomeArquivo: `f${i}.jpg`,
      url: u,
      thumbUrl: u,
      origem: "selecao" as const,
    })),
    enquadramento: {},
    overrides: {},
    incluir: true,
  };
  const images = await Promise.all([art, ...photos].map((u) => loadConviteImage(u)));
  const p = layout.pagina;
  const longMm = Math.max(p.largura + 2 * p.sangria, p.altura + 2 * p.sangria);
  const sizes = { stage: (900 * 25.4) / longMm, art: (2700 * 25.4) / longMm };
  const out: Record<string, unknown> = {};
  for (const [name, dpi] of Object.entries(sizes)) {
    const canvas = document.createElement("canvas");
    await renderConvite(layout, item, { dpi, canvas });
    const render: number[] = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await renderConvite(layout, item, { dpi, canvas });
      canvas.getContext("2d")!.getImageData(0, 0, 1, 1); // wait for the drawing to finish
      render.push(performance.now() - t0);
    }
    const bare: number[] = [];
    const ctx = canvas.getContext("2d")!;
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      for (const img of images) ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
      ctx.getImageData(0, 0, 1, 1);
      bare.push(performance.now() - t0);
    }
    out[name] = { size: [canvas.width, canvas.height], render: stats(render), bareDraw: stats(bare) };
  }
  return out;
}

declare global {
  interface Window {
    __kestroConviteProbe?: unknown;
  }
}

window.__kestroConviteProbe = {
  renderConvite,
  renderConviteFile,
  canvasToBlob,
  blobToBase64,
  findArtWindows,
  layoutFromArt,
  loadConviteImage,
  hasHighResPhoto,
  newConviteLayout,
  newPhotoElement,
  newShapeElement,
  newTextElement,
  makePicture,
  pixelAt,
  benchRender,
};
