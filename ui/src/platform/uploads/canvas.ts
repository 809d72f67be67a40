// Canvas helpers shared by the upload preparation, the pipeline workers and the editor: an
// offscreen canvas where the engine has one (also inside workers), else a document canvas.

export type AnyCanvas = OffscreenCanvas | HTMLCanvasElement;
export type AnyContext2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

export const canvasUnavailableMessage = "Canvas indisponível";
export const jpegEncodeFailedMessage = "Falha ao gerar JPEG";

let offscreenDraws: boolean | null = null;

/** Whether the engine's offscreen canvas has a 2D context (some engines expose the class without one). */
function offscreen2d(): boolean {
  if (offscreenDraws === null) {
    try {
      offscreenDraws = typeof OffscreenCanvas !== "undefined" && new OffscreenCanvas(1, 1).getContext("2d") !== null;
    } catch {
      offscreenDraws = false;
    }
  }
  return offscreenDraws;
}

/** A new canvas of the given size; `preferDocument` asks for a document canvas where there is one. */
export function newCanvas(width: number, height: number, preferDocument = false): AnyCanvas {
  const hasDocument = typeof document !== "undefined";
  if ((!preferDocument || !hasDocument) && (offscreen2d() || !hasDocument) && typeof OffscreenCanvas !== "undefined") {
    return new OffscreenCanvas(width, height);
  }
  if (!hasDocument) throw new Error(canvasUnavailableMessage);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** The canvas's 2D context; fails with "Canvas indisponível" when it has none. */
export function context2d(canvas: AnyCanvas): AnyContext2D {
  let ctx: AnyContext2D | null = null;
  try {
    ctx = canvas.getContext("2d") as AnyContext2D | null;
  } catch {
    ctx = null;
  }
  if (!ctx) throw new Error(canvasUnavailableMessage);
  return ctx;
}

/** Encodes the canvas as JPEG; fails with "Falha ao gerar JPEG" when the encoder gives nothing. */
export async function encodeJpeg(canvas: AnyCanvas, quality: number): Promise<Blob> {
  let blob: Blob | null = null;
  try {
    if ("convertToBlob" in canvas) {
      blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
    } else {
      blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", quality));
    }
  } catch {
    blob = null;
  }
  if (!blob || blob.size === 0) throw new Error(jpegEncodeFailedMessage);
  return blob;
}

/** Gives the canvas's pixel memory back at once. */
export function releaseCanvas(canvas: AnyCanvas | null | undefined): void {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}
