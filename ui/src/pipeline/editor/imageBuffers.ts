// The editor's pixel buffers: the decoded photo upright at full size, its automatic analysis and
// the three smaller working copies; and the full-size output as a JPEG data URL.
import { analyzeAutoParams, applyAdjustments, type Adjustments, type AutoParams } from "../pixels";
import { decodeOrientedBitmap, drawOriented } from "../../platform/uploads/orientation";
import { DETAIL_EDGE, HIST_EDGE, LIVE_EDGE, OUTPUT_QUALITY, scaledSize, type Size } from "./editorModel";

export interface Copy {
  pixels: ImageData["data"];
  width: number;
  height: number;
  /** Where this copy is rendered, made on its first render and then reused: a fresh buffer of
   *  megabytes per frame costs far more (page faults, collections) than the adjustments. */
  rendered?: ImageData;
}

export interface EditorBuffers {
  full: HTMLCanvasElement;
  size: Size;
  auto: AutoParams;
  live: Copy;
  detail: Copy;
  hist: Copy;
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  return c;
}

function ctxOf(c: HTMLCanvasElement, readOften = false): CanvasRenderingContext2D {
  const ctx = c.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
  if (!ctx) throw new Error("Canvas indisponível.");
  return ctx;
}

function scaledCopy(full: HTMLCanvasElement, size: Size, edge: number): Copy {
  const s = scaledSize(size.width, size.height, edge);
  if (s.width === size.width && s.height === size.height) {
    const data = ctxOf(full, true).getImageData(0, 0, s.width, s.height);
    return { pixels: data.data, width: s.width, height: s.height };
  }
  const c = canvasOf(s.width, s.height);
  const ctx = ctxOf(c, true);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(full, 0, 0, s.width, s.height);
  const data = ctx.getImageData(0, 0, s.width, s.height);
  c.width = c.height = 0;
  return { pixels: data.data, width: s.width, height: s.height };
}

/** Decodes the photo (upright by its EXIF orientation) into the editor's buffers. */
export async function decodeToCanvas(blob: Blob): Promise<{ canvas: HTMLCanvasElement; size: Size }> {
  const decoded = await decodeOrientedBitmap(blob);
  try {
    const canvas = canvasOf(decoded.width, decoded.height);
    drawOriented(ctxOf(canvas, true), decoded.bitmap, decoded.width, decoded.height, decoded.pending);
    return { canvas, size: { width: decoded.width, height: decoded.height } };
  } finally {
    decoded.bitmap.close();
  }
}

export function buildBuffers(full: HTMLCanvasElement, size: Size): EditorBuffers {
  const all = ctxOf(full, true).getImageData(0, 0, size.width, size.height);
  const auto = analyzeAutoParams(all.data);
  return {
    full,
    size,
    auto,
    live: scaledCopy(full, size, LIVE_EDGE),
    detail: scaledCopy(full, size, DETAIL_EDGE),
    hist: scaledCopy(full, size, HIST_EDGE),
  };
}

/** The copy's pixels with the adjustments applied (the copy stays as it was). The answer is the
 *  copy's own render buffer: use it before the next render of the same copy. */
export function renderCopy(copy: Copy, adj: Adjustments, auto: AutoParams): ImageData {
  const out = (copy.rendered ??= new ImageData(copy.width, copy.height));
  out.data.set(copy.pixels);
  applyAdjustments(out.data, adj, auto, copy.width, copy.height);
  return out;
}

/** The copy's pixels as they are, to put on a canvas (no copy is made). */
export function originalImage(copy: Copy): ImageData {
  return new ImageData(copy.pixels, copy.width, copy.height);
}

/** Puts pixels on a canvas, resizing it to them. The canvas is kept in main memory (the
 *  read-often hint): every frame of a slider drag puts a new picture there, which a canvas held
 *  by the graphics processor takes only after an upload and a wait for its last frame. */
export function paint(canvas: HTMLCanvasElement | null, image: ImageData): void {
  if (!canvas) return;
  if (canvas.width !== image.width) canvas.width = image.width;
  if (canvas.height !== image.height) canvas.height = image.height;
  canvas.getContext("2d", { willReadFrequently: true })?.putImageData(image, 0, 0);
}

/** The full-size photo with the adjustments as a JPEG data URL. The pixels are read into a new
 *  buffer each time, so the kept canvas is never edited. */
export function renderFullJpeg(full: HTMLCanvasElement | null, size: Size, adj: Adjustments, auto: AutoParams): string {
  if (!full) throw new Error("Imagem não carregada.");
  const data = ctxOf(full, true).getImageData(0, 0, size.width, size.height);
  applyAdjustments(data.data, adj, auto, size.width, size.height);
  const out = canvasOf(size.width, size.height);
  try {
    ctxOf(out).putImageData(data, 0, 0);
    return out.toDataURL("image/jpeg", OUTPUT_QUALITY);
  } finally {
    out.width = out.height = 0;
  }
}
