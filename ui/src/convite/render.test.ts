import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  newConviteLayout,
  newPhotoElement,
  newShapeElement,
  newTextElement,
  type ConviteItem,
  type ConviteLayout,
} from "./model";

// images: every source is a fake picture of known size; sources starting with "bad:" fail
vi.mock("./images", async (orig) => {
  const real = await orig<typeof import("./images")>();
  const load = vi.fn(async (src: string) => {
    if (src.startsWith("bad:")) throw new Error(real.IMAGE_LOAD_FAILED);
    return { src, width: 400, height: 200, naturalWidth: 400, naturalHeight: 200 } as unknown as HTMLImageElement;
  });
  return {
    ...real,
    loadConviteImage: load,
    loadFirstSource: async (sources: string[], _name: string) => {
      let last: unknown = new Error(real.NO_PHOTO_SOURCE);
      for (const s of sources) {
        try {
          return await load(s);
        } catch (e) {
          last = e;
        }
      }
      throw last;
    },
  };
});

import { canvasSizeFor, cssFilterOf, fitRect, fitText, renderConvite, wrapLines } from "./render";
import { previewDpi } from "./ConvitePreview";

interface Op {
  op: string;
  arg?: string;
  style?: string;
  font?: string;
  args?: number[];
  dash?: number[];
  alpha?: number;
  canvas?: number;
}

let ops: Op[] = [];
let canvasIds: WeakMap<object, number>;
let nextCanvas = 0;

/** A 2D context that records what is drawn; text is 0.5 × the font size wide per character. */
function recorder(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const id = canvasIds.get(canvas) ?? (canvasIds.set(canvas, ++nextCanvas), nextCanvas);
  const state: Record<string, unknown> = {
    fillStyle: "#000",
    strokeStyle: "#000",
    font: "10px sans-serif",
    globalAlpha: 1,
    filter: "none",
  };
  let dash: number[] = [];
  const fontPx = () => Number(/([\d.]+)px/.exec(String(state.font))?.[1] ?? 10);
  const rec = (op: string, extra: Partial<Op> = {}) => ops.push({ op, canvas: id, ...extra });
  const ctx = {
    canvas,
    save: () => {},
    restore: () => {},
    setLineDash: (d: number[]) => (dash = d),
    measureText: (t: string) => ({ width: Array.from(t).length * fontPx() * 0.5 }),
    fillRect: (...a: number[]) => rec("fillRect", { style: String(state.fillStyle), args: a }),
    strokeRect: (...a: number[]) => rec("strokeRect", { style: String(state.strokeStyle), args: a, dash }),
    fill: () => rec("fill", { style: String(state.fillStyle), alpha: state.globalAlpha as number }),
    stroke: () => rec("stroke", { style: String(state.strokeStyle), dash }),
    fillText: (t: string, x: number, y: number) => rec("fillText", { arg: t, font: String(state.font), args: [x, y] }),
    strokeText: (t: string) => rec("strokeText", { arg: t }),
    drawImage: (img: { src?: string }, ...a: number[]) =>
      rec("drawImage", {
        arg: img.src ?? `canvas${canvasIds.get(img as object)}`,
        args: a,
        alpha: state.globalAlpha as number,
      }),
  } as Record<string, unknown>;
  for (const m of [
    "clearRect",
    "beginPath",
    "closePath",
    "moveTo",
    "lineTo",
    "arc",
    "arcTo",
    "ellipse",
    "rect",
    "clip",
    "translate",
    "rotate",
    "scale",
  ])
    ctx[m] = () => {};
  return new Proxy(ctx, {
    get: (t, k: string) => (k in t ? t[k] : state[k]),
    set: (_t, k: string, v) => ((state[k] = v), true),
  }) as unknown as CanvasRenderingContext2D;
}

beforeEach(() => {
  ops = [];
  canvasIds = new WeakMap();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return recorder(this);
  } as never);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function layoutOf(patch: Partial<ConviteLayout["pagina"]> = {}): ConviteLayout {
  const l = newConviteLayout(1, "Medicina 2026");
  return {
    ...l,
    elementos: [],
    pagina: { ...l.pagina, largura: 100, altura: 150, sangria: 3, dpi: 300, fundo: "#ffffff", ...patch },
  };
}

function itemWith(fotos: Partial<ConviteItem["fotos"][number]>[]): ConviteItem {
  return {
    id: "i1",
    formandoId: 1,
    formandoNome: "Maria Clara",
    nomeConvite: null,
    email: null,
    turmaNome: null,
    turmaCodigo: null,
    selecaoId: null,
    fotos: fotos.map((f, i) => ({
      fotoId: i,
      nomeArquivo: `f${i}.jpg`,
      url: "",
      thumbUrl: "",
      origem: "selecao",
      ...f,
    })),
    enquadramento: {},
    overrides: {},
    incluir: true,
  };
}

describe("canvas size and preview resolution", () => {
  it("measures the page with bleed at the dpi", async () => {
    const layout = layoutOf();
    expect(canvasSizeFor(layout, 300)).toEqual({ width: 1252, height: 1843 });
    const canvas = await renderConvite(layout, null);
    expect([canvas.width, canvas.height]).toEqual([1252, 1843]);
    expect(canvasSizeFor(layoutOf({ largura: 0, altura: 0, sangria: 0 }), 300)).toEqual({ width: 1, height: 1 });
  });

  it("picks the preview dpi from the longer side, never below 24", () => {
    expect(previewDpi(layoutOf(), 900)).toBeCloseTo((900 * 25.4) / 156, 6);
    expect(previewDpi(layoutOf({ largura: 150, altura: 100 }), 420)).toBeCloseTo((420 * 25.4) / 156, 6);
    expect(previewDpi(layoutOf(), 10)).toBe(24);
    expect(previewDpi(layoutOf({ largura: 0, altura: 0, sangria: 0 }), 420)).toBe(96);
  });
});

describe("fitRect", () => {
  it.each([
    // image 400×200 into a 100×100 box
    ["cover", 1, 0, 0, { x: -50, y: 0, w: 200, h: 100 }],
    ["contain", 1, 0, 0, { x: 0, y: 25, w: 100, h: 50 }],
    ["esticar", 3, 1, 1, { x: 0, y: 0, w: 100, h: 100 }],
    ["cover", 2, 0, 0, { x: -150, y: -50, w: 400, h: 200 }],
    ["cover", 1, 1, 0, { x: 0, y: 0, w: 200, h: 100 }], // left edges meet
    ["cover", 1, -1, 0, { x: -100, y: 0, w: 200, h: 100 }], // right edges meet
    ["contain", 1, 0, 1, { x: 0, y: 50, w: 100, h: 50 }],
    ["contain", 1, 0, -1, { x: 0, y: 0, w: 100, h: 50 }],
    ["cover", 0, 0, 0, { x: 45, y: 47.5, w: 10, h: 5 }], // zoom never below 0.05
  ])("%s zoom %d offsets %d,%d", (encaixe, zoom, ox, oy, want) => {
    const r = fitRect(400, 200, 100, 100, encaixe, zoom, ox, oy);
    for (const k of ["x", "y", "w", "h"] as const) expect(r[k]).toBeCloseTo(want[k], 6);
  });
});

describe("filters", () => {
  it("lists only the non-neutral functions, in order", () => {
    const neutral = { brilho: 1, contraste: 1, saturacao: 1, sepia: 0, desfoque: 0 };
    expect(cssFilterOf(neutral, 300)).toBe("none");
    expect(cssFilterOf({ brilho: 1.2, contraste: 0.9, saturacao: 0, sepia: 0.5, desfoque: 25.4 }, 10)).toBe(
      "brightness(1.2) contrast(0.9) saturate(0) sepia(0.5) blur(10px)",
    );
  });
});

describe("layers", () => {
  function threeShapes(ordem: number): ConviteLayout {
    const l = layoutOf();
    const el = ["#000001", "#000002", "#000003"].map((cor, i) => ({
      ...newShapeElement(),
      id: `s${i}`,
      cor,
      largura: 10,
      altura: 10,
      forma: "retangulo" as const,
    }));
    return { ...l, elementos: el, arte: { ...l.arte, dataUrl: "data:art", ordem } };
  }
  const order = () =>
    ops
      .filter((o) => o.op === "drawImage" || (o.op === "fill" && o.style?.startsWith("#00000")))
      .map((o) => (o.op === "drawImage" ? "art" : o.style));

  it.each([
    [0, ["art", "#000001", "#000002", "#000003"]],
    [1, ["#000001", "art", "#000002", "#000003"]],
    [3, ["#000001", "#000002", "#000003", "art"]],
  ])("art at stack position %d", async (ordem, want) => {
    await renderConvite(threeShapes(ordem), null);
    expect(order()).toEqual(want);
  });

  it("fills the page first, ghosts the art, skips hidden and empty boxes, strokes the trim guide", async () => {
    const l = threeShapes(3);
    l.elementos[0] = { ...l.elementos[0], visivel: false };
    l.elementos[1] = { ...l.elementos[1], largura: 0 };
    l.arte.opacidade = 0.8;
    await renderConvite(l, null, { arteFantasma: 0.5, guias: true, dpi: 254 });
    expect(ops[0]).toMatchObject({ op: "fillRect", style: "#ffffff" });
    expect(order()).toEqual(["#000003", "art"]);
    expect(ops.find((o) => o.op === "drawImage")?.alpha).toBeCloseTo(0.4, 6);
    expect(ops[ops.length - 1]).toMatchObject({
      op: "strokeRect",
      style: "rgba(220,60,60,0.6)",
      dash: [6, 6],
      args: [30, 30, 1000, 1500],
    });
  });

  it("reports an art that fails and still draws the elements", async () => {
    const l = threeShapes(0);
    l.arte.dataUrl = "bad:art";
    const falhas: unknown[] = [];
    await renderConvite(l, null, { onFalha: (f) => falhas.push(f) });
    expect(order()).toEqual(["#000001", "#000002", "#000003"]);
    expect(falhas).toEqual([{ tipo: "arte", elemento: null, mensagem: "Não foi possível carregar a imagem." }]);
  });

  it("prefers the art's full-size address only for high-resolution renders", async () => {
    const l = { ...threeShapes(0), arte: { ...threeShapes(0).arte, url: "https://s3/arte.png" } };
    await renderConvite(l, null);
    await renderConvite(l, null, { alta: true });
    expect(ops.filter((o) => o.op === "drawImage").map((o) => o.arg)).toEqual(["data:art", "https://s3/arte.png"]);
  });
});

describe("photo slots", () => {
  function withPhoto(patch: Partial<ReturnType<typeof newPhotoElement>> = {}): ConviteLayout {
    return { ...layoutOf(), elementos: [{ ...newPhotoElement(0), nome: "Foto 1", ...patch }] };
  }

  it("draws the dashed placeholder when the item has no photo at that index", async () => {
    await renderConvite(withPhoto({ indiceFoto: 1 }), itemWith([{ thumbUrl: "t0" }]));
    expect(ops.filter((o) => o.op === "drawImage")).toEqual([]);
    expect(ops.find((o) => o.op === "fill" && o.style === "rgba(120,130,150,0.18)")).toBeTruthy();
    const dashed = ops.find((o) => o.op === "stroke" && o.style === "rgba(120,130,150,0.5)");
    expect(dashed?.dash?.[0]).toBeCloseTo((2 * 300) / 25.4, 6);
  });

  it("draws nothing for a slot whose only source fails, and reports it", async () => {
    const falhas: { tipo: string; elemento: string | null }[] = [];
    await renderConvite(withPhoto(), itemWith([{ thumbUrl: "bad:t0" }]), { onFalha: (f) => falhas.push(f) });
    expect(ops.filter((o) => o.op === "drawImage" || o.style?.startsWith("rgba(120"))).toEqual([]);
    expect(falhas).toMatchObject([{ tipo: "foto", elemento: "Foto 1" }]);
  });

  it.each([
    [false, ["t0", "u0"], "t0"],
    [true, ["t0", "u0"], "u0"],
    [true, ["t0", "bad:u0"], "t0"],
  ])("alta=%s picks the right source", async (alta, [thumbUrl, url], want) => {
    await renderConvite(withPhoto(), itemWith([{ thumbUrl, url }]), { alta });
    expect(ops.filter((o) => o.op === "drawImage").map((o) => o.arg)).toEqual([want]);
  });

  it("takes the framing from the item when it has one", async () => {
    const l = withPhoto({ id: "f1", largura: 25.4, altura: 25.4, encaixe: "cover", zoom: 1, offsetX: 0 });
    const item = { ...itemWith([{ thumbUrl: "t0" }]), enquadramento: { f1: { zoom: 1, offsetX: 1, offsetY: 0 } } };
    await renderConvite(l, item, { dpi: 100 });
    // 400×200 image into a 100×100 box: drawn 200×100, offset +1 aligns the left edges
    expect(ops.find((o) => o.op === "drawImage")?.args).toEqual([0, 0, 200, 100]);
  });

  it("mirrors about the box: the drawn x is w − x − drawn width", async () => {
    const l = withPhoto({ largura: 25.4, altura: 25.4, encaixe: "cover", offsetX: 1, espelhar: true });
    await renderConvite(l, itemWith([{ thumbUrl: "t0" }]), { dpi: 100 });
    expect(ops.find((o) => o.op === "drawImage")?.args).toEqual([-100, 0, 200, 100]);
  });

  it("masks the photo in its own layer and leaves the photo out when the mask fails", async () => {
    await renderConvite(withPhoto({ mascaraUrl: "mask.png" }), itemWith([{ thumbUrl: "t0" }]));
    const draws = ops.filter((o) => o.op === "drawImage");
    expect(draws.map((d) => d.arg)).toEqual(["t0", "mask.png", expect.stringMatching(/^canvas/)]);
    expect(draws[0].canvas).not.toBe(draws[2].canvas);
    ops = [];
    const falhas: { tipo: string }[] = [];
    await renderConvite(withPhoto({ mascaraUrl: "bad:mask" }), itemWith([{ thumbUrl: "t0" }]), {
      onFalha: (f) => falhas.push(f),
    });
    expect(ops.filter((o) => o.op === "drawImage")).toEqual([]);
    expect(falhas).toMatchObject([{ tipo: "mascara" }]);
  });
});

describe("text", () => {
  const fakeCtx = () => {
    const c = document.createElement("canvas");
    return c.getContext("2d") as CanvasRenderingContext2D;
  };
  function text(patch: Partial<ReturnType<typeof newTextElement>> = {}) {
    return {
      ...newTextElement("{nome}"),
      autoAjuste: true,
      quebrar: true,
      tamanho: 20,
      alturaLinha: 1,
      espacamento: 0,
      ...patch,
    };
  }

  it("shrinks by 4 % steps to a quarter of its size and then overflows", () => {
    const long = "x".repeat(40);
    // at 72 dpi 1 pt = 1 px; 40 chars at 0.5 × size need 20 × size px
    const fitted = fitText(fakeCtx(), text(), long, 300, 100, 72);
    expect(fitted.size).toBeLessThanOrEqual(15);
    expect(fitted.size).toBeGreaterThan(15 * 0.96);
    const overflow = fitText(fakeCtx(), text(), long, 50, 100, 72);
    expect(overflow.size).toBe(5);
    expect(fitText(fakeCtx(), text({ tamanho: 6 }), long, 10, 100, 72).size).toBe(2);
    expect(fitText(fakeCtx(), text({ autoAjuste: false }), long, 10, 100, 72).size).toBe(20);
  });

  it("shrinks a single unwrapped line until it fits the width", () => {
    const r = fitText(fakeCtx(), text({ quebrar: false }), "Ana Beatriz Souza", 100, 1000, 72);
    expect(r.lines).toEqual(["Ana Beatriz Souza"]);
    expect(17 * r.size * 0.5).toBeLessThanOrEqual(100);
    expect(17 * (r.size / 0.96) * 0.5).toBeGreaterThan(100);
  });

  it("wraps greedily, keeps breaks and empty paragraphs, leaves a long word whole", () => {
    const ctx = fakeCtx();
    ctx.font = "10px serif"; // 5 px per character
    expect(wrapLines(ctx, "aa bb cc\r\n\nddddddddddd ee", 35, true)).toEqual(["aa bb", "cc", "", "ddddddddddd", "ee"]);
    expect(wrapLines(ctx, "aa bb cc\nx", 10, false)).toEqual(["aa bb cc", "x"]);
  });

  it("draws nothing, background included, for a text that comes out empty", async () => {
    const l = { ...layoutOf(), turmaNome: null, elementos: [text({ texto: " {turma} ", fundo: "#ff0000" })] };
    await renderConvite(l, itemWith([]));
    expect(ops.filter((o) => o.op === "fill" || o.op === "fillText")).toEqual([]);
  });

  it("substitutes, applies the case, and spaces letters from the centred start", async () => {
    const el = text({
      texto: "{primeiro_nome}",
      caixa: "maiusculas",
      alinhamento: "centro",
      espacamento: 72 / 300,
      largura: 25.4,
      altura: 25.4,
      autoAjuste: false,
      fundo: "#eeeeee",
    });
    await renderConvite({ ...layoutOf({ sangria: 0 }), elementos: [{ ...el, x: 0, y: 0 }] }, itemWith([]), {
      dpi: 300,
    });
    expect(ops.find((o) => o.op === "fill")?.style).toBe("#eeeeee");
    const glyphs = ops.filter((o) => o.op === "fillText");
    expect(glyphs.map((g) => g.arg)).toEqual(["M", "A", "R", "I", "A"]);
    // 20 pt at 300 dpi ≈ 83.33 px: each glyph 41.67 px wide plus 1 px spacing
    const px = (20 * 300) / 72;
    const sw = 5 * px * 0.5 + 4;
    expect(glyphs[0].args?.[0]).toBeCloseTo(150 - sw / 2, 6);
    expect(glyphs[1].args?.[0]).toBeCloseTo(150 - sw / 2 + px * 0.5 + 1, 6);
  });
});
