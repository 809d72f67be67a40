// One edit job: decode a photo upright, scale it to a longest edge, analyse it, run the pixel
// pipeline and encode the JPEG. The same function runs inside the edit worker and on the page.
import { normalizeAdjustments, type Adjustments, type AutoParams } from "../pixels/adjustments";
import { analyzeAutoParams, applyAdjustments } from "../pixels/pipeline";
import { encodeJpeg, newCanvas, releaseCanvas, type AnyCanvas } from "../../platform/uploads/canvas";
import {
  decodeUpright,
  drawOriented,
  engineAppliesExifOrientation,
  outputSize,
  readJpegOrientation,
  readJpegSize,
  swapsSides,
  type Orientation,
  type OrientedBitmap,
} from "../../platform/uploads/orientation";
import { assertDecodable, sniffImageFormat } from "../../platform/uploads/imageHeader";

export { decodeUpright, outputSize };

export const CANVAS_UNAVAILABLE = "Canvas indisponível.";
export const JPEG_ENCODE_FAILED = "Falha ao codificar o JPEG.";
/** The unedited image is never encoded above this quality. */
const BEFORE_MAX_QUALITY = 0.85;

/** Message to the worker. */
export interface EditJob {
  /** Unique within the pool, from 1. */
  id: number;
  /** Source image bytes (RAW sources arrive developed to JPEG). */
  blob: Blob;
  adj: Partial<Adjustments>;
  /** Given: used as is; null or absent: the job analyses the image when adj asks for it. */
  auto?: AutoParams | null;
  /** Longest edge of the output; 0 keeps the full size. */
  maxEdge: number;
  /** JPEG quality 0..1. */
  quality: number;
  wantBefore: boolean;
  /** Also answer the edited pixels as they were before encoding. */
  wantPixels?: boolean;
  /** Also answer the milliseconds each stage took (benchmarks). */
  wantTimings?: boolean;
}

/** Milliseconds per stage of one job, as measured on the thread that ran it. */
export interface EditTimings {
  decode: number;
  draw: number;
  read: number;
  pixels: number;
  write: number;
  encode: number;
}

export interface EditOutput {
  id: number;
  after: Blob;
  before: Blob | null;
  auto: AutoParams | null;
  width: number;
  height: number;
  pixels?: Uint8ClampedArray;
  timings?: EditTimings;
}

/** Reply of the worker. */
export type EditResult = { ok: true; result: EditOutput } | { ok: false; id: number; error: string };

export type EditRequest = Omit<EditJob, "id">;

/** Decodes the photo for a job whose output has the given longest edge (0: full size). */
export type Decoder = (blob: Blob, maxEdge: number) => Promise<OrientedBitmap>;

/**
 * The JPEG decoder's scale n/8 (1..8) for a box: the smallest whose decoded size, ceil(side·n/8),
 * covers the box on both sides. Sizes are on the stored sides.
 */
export function jpegDecodeScale(
  stored: { width: number; height: number },
  box: { width: number; height: number },
): number {
  for (let n = 1; n < 8; n++) {
    if (Math.ceil((stored.width * n) / 8) >= box.width && Math.ceil((stored.height * n) / 8) >= box.height) return n;
  }
  return 8;
}

/** The part of a decoded frame of the engine's image decoder read here. */
interface DecodedFrame {
  readonly codedWidth: number;
  readonly codedHeight: number;
  readonly displayWidth: number;
  readonly displayHeight: number;
  readonly rotation?: number;
  readonly flip?: boolean;
  close(): void;
}

interface FrameDecoder {
  decode(): Promise<{ image: DecodedFrame }>;
  close(): void;
}

type FrameDecoderClass = new (init: {
  data: ArrayBuffer;
  type: string;
  desiredWidth: number;
  desiredHeight: number;
  transfer?: ArrayBuffer[];
}) => FrameDecoder;

/**
 * Decodes a JPEG with the engine's image decoder at the scale n/8 that covers `box` (the upright
 * output size), then scales that smaller picture to the box. Only the scaled picture is ever held
 * in memory, where a bitmap decode holds the full size before it scales. Null when the engine has
 * no such decoder, answers another size, or turns the picture in a way this path does not expect:
 * the caller then decodes the bitmap way.
 */
export async function decodeReduced(
  source: Blob,
  orientation: Orientation,
  engineTurns: boolean | undefined,
  stored: { width: number; height: number },
  box: { width: number; height: number },
): Promise<OrientedBitmap | null> {
  const Decoder = (globalThis as { ImageDecoder?: FrameDecoderClass }).ImageDecoder;
  if (typeof Decoder !== "function") return null;
  const swap = swapsSides(orientation);
  const storedBox = swap ? { width: box.height, height: box.width } : box;
  const n = jpegDecodeScale(stored, storedBox);
  // at full scale the decoder answers planes of another colour conversion: keep the bitmap decode
  if (n >= 8) return null;
  const coded = { width: Math.ceil((stored.width * n) / 8), height: Math.ceil((stored.height * n) / 8) };
  let decoder: FrameDecoder | null = null;
  let frame: DecodedFrame | null = null;
  try {
    const data = await source.arrayBuffer();
    decoder = new Decoder({
      data,
      type: "image/jpeg",
      desiredWidth: coded.width,
      desiredHeight: coded.height,
      transfer: [data],
    });
    frame = (await decoder.decode()).image;
    if (frame.codedWidth !== coded.width || frame.codedHeight !== coded.height) return null;
    const turned = (frame.rotation ?? 0) !== 0 || frame.flip === true || frame.displayWidth !== frame.codedWidth;
    if (turned && orientation === 1) return null;
    if (engineTurns !== undefined && orientation !== 1 && turned !== engineTurns) return null;
    const want = turned || !swap ? box : storedBox;
    const shown = turned && swap ? { width: coded.height, height: coded.width } : coded;
    if (frame.displayWidth !== shown.width || frame.displayHeight !== shown.height) return null;
    const options: ImageBitmapOptions =
      want.width === shown.width && want.height === shown.height
        ? {}
        : { resizeWidth: want.width, resizeHeight: want.height, resizeQuality: "medium" };
    const bitmap = await createImageBitmap(frame as unknown as ImageBitmapSource, options);
    if (bitmap.width !== want.width || bitmap.height !== want.height) {
      bitmap.close();
      return null;
    }
    return { bitmap, pending: turned ? 1 : orientation, width: box.width, height: box.height };
  } catch {
    return null;
  } finally {
    frame?.close();
    decoder?.close();
  }
}

/**
 * The job's decoder: reads the orientation and the frame size from the file's head and decodes
 * straight to the output size when the photo is larger (where the engine has an image decoder,
 * at the JPEG decoder's reduced scale). `stored` decodes other bytes of the same picture and
 * `engineTurns` overrides the engine's own handling (to act as another engine).
 */
export async function decodeForEdit(
  blob: Blob,
  maxEdge: number,
  override: { engineTurns?: boolean; stored?: Blob } = {},
): Promise<OrientedBitmap> {
  // the bytes are checked before any decoder sees them: size, scans and a JPEG cut short
  await assertDecodable(override.stored ?? blob);
  const orientation = await readJpegOrientation(blob);
  const size = maxEdge > 0 ? await readJpegSize(blob) : null;
  const out = size && outputSize(size.width, size.height, maxEdge);
  const box = out && (out.width < size.width || out.height < size.height) ? out : null;
  const source = override.stored ?? blob;
  if (size && box) {
    const stored = swapsSides(orientation) ? { width: size.height, height: size.width } : size;
    const reduced = await decodeReduced(source, orientation, override.engineTurns, stored, box);
    if (reduced) return reduced;
  }
  const engineTurns = override.engineTurns ?? (orientation !== 1 && (await engineAppliesExifOrientation()));
  return decodeUpright(source, orientation, engineTurns, box);
}

async function encode(canvas: AnyCanvas, quality: number): Promise<Blob> {
  try {
    return await encodeJpeg(canvas, quality);
  } catch {
    throw new Error(JPEG_ENCODE_FAILED);
  }
}

type Context2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

/** A canvas with a 2D context set up for frequent pixel read-back. */
function readableCanvas(width: number, height: number): { canvas: AnyCanvas; ctx: Context2D } {
  let canvas: AnyCanvas | null = null;
  try {
    canvas = newCanvas(width, height);
    const ctx = canvas.getContext("2d", { willReadFrequently: true }) as Context2D | null;
    if (ctx) return { canvas, ctx };
  } catch {
    // reported below
  }
  releaseCanvas(canvas);
  throw new Error(CANVAS_UNAVAILABLE);
}

export async function runEditJob(job: EditJob, decode: Decoder = decodeForEdit): Promise<EditOutput> {
  let mark = performance.now();
  const lap = () => {
    const now = performance.now();
    const ms = now - mark;
    mark = now;
    return ms;
  };
  const decoded = await decode(job.blob, job.maxEdge);
  const t = { decode: lap(), draw: 0, read: 0, pixels: 0, write: 0, encode: 0 };
  let canvas: AnyCanvas | null = null;
  try {
    const { width, height } = outputSize(decoded.width, decoded.height, job.maxEdge);
    const made = readableCanvas(width, height);
    canvas = made.canvas;
    const ctx = made.ctx;
    drawOriented(ctx, decoded.bitmap, width, height, decoded.pending);
    const before = job.wantBefore ? await encode(canvas, Math.min(job.quality, BEFORE_MAX_QUALITY)) : null;
    t.draw = lap();
    const image = ctx.getImageData(0, 0, width, height);
    t.read = lap();
    const adj = normalizeAdjustments(job.adj);
    const auto = job.auto ? job.auto : adj.autoLevels || adj.autoColor ? analyzeAutoParams(image.data) : null;
    applyAdjustments(image.data, adj, auto, width, height);
    t.pixels = lap();
    ctx.putImageData(image, 0, 0);
    t.write = lap();
    const after = await encode(canvas, job.quality);
    t.encode = lap();
    const out: EditOutput = { id: job.id, after, before, auto, width, height };
    if (job.wantPixels) out.pixels = image.data;
    if (job.wantTimings) out.timings = t;
    return out;
  } finally {
    decoded.bitmap.close();
    releaseCanvas(canvas);
  }
}

/**
 * The original as a JPEG, unedited: a JPEG as it is, any other image the page decodes drawn
 * upright at full size and encoded at the given quality (a file named ".jpg" holds a JPEG).
 */
export async function originalAsJpeg(blob: Blob, quality: number): Promise<Blob> {
  const head = new Uint8Array(await blob.slice(0, 16).arrayBuffer());
  if (sniffImageFormat(head) === "jpeg") {
    // sent as it is, once its bytes are known to hold the whole picture
    await assertDecodable(blob);
    return blob;
  }
  const decoded = await decodeForEdit(blob, 0);
  let canvas: AnyCanvas | null = null;
  try {
    canvas = newCanvas(decoded.width, decoded.height);
    const ctx = canvas.getContext("2d") as Context2D | null;
    if (!ctx) throw new Error(CANVAS_UNAVAILABLE);
    // JPEG has no alpha: transparent pixels would come out black
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, decoded.width, decoded.height);
    drawOriented(ctx, decoded.bitmap, decoded.width, decoded.height, decoded.pending);
    return await encode(canvas, quality);
  } finally {
    decoded.bitmap.close();
    releaseCanvas(canvas);
  }
}

/** The error text of a failed job. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
