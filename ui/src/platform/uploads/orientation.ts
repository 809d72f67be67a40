// EXIF orientation of JPEG files, whether the web engine applies it while decoding, and drawing a
// decoded bitmap upright. Shared by the upload preparation, the pipeline workers and the editor.

import { context2d, encodeJpeg, newCanvas, releaseCanvas, type AnyContext2D } from "./canvas";
import { assertDecodable, decodeFailure } from "./imageHeader";

/** EXIF orientation 1..8 (1 = as stored; 5..8 swap width and height). */
export type Orientation = 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;

export interface OrientedBitmap {
  bitmap: ImageBitmap;
  /** Orientation still to apply when drawing; 1 when nothing is left to do. */
  pending: Orientation;
  /** Displayed size, after orientation. */
  width: number;
  height: number;
}

const orientationScanBytes = 256 * 1024;

function asOrientation(value: number): Orientation {
  return Number.isInteger(value) && value >= 1 && value <= 8 ? (value as Orientation) : 1;
}

export function swapsSides(orientation: number): boolean {
  return orientation >= 5 && orientation <= 8;
}

/** Orientation from a TIFF header at `start`; 1 on anything out of bounds or malformed. */
function tiffOrientation(view: DataView, start: number): Orientation {
  const end = view.byteLength;
  if (start + 8 > end) return 1;
  const little = view.getUint16(start) === 0x4949;
  if (view.getUint16(start + 2, little) !== 42) return 1;
  const ifd = start + view.getUint32(start + 4, little);
  if (ifd + 2 > end) return 1;
  const count = view.getUint16(ifd, little);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > end) return 1;
    if (view.getUint16(entry, little) === 0x0112) return asOrientation(view.getUint16(entry + 8, little));
  }
  return 1;
}

/** Orientation of JPEG bytes (only the part given is looked at). */
export function jpegOrientationOfBytes(data: ArrayBuffer | Uint8Array): Orientation {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = view.byteLength;
  if (end < 4 || view.getUint16(0) !== 0xffd8) return 1;
  let offset = 2;
  while (offset + 4 <= end) {
    const marker = view.getUint16(offset);
    if (marker >> 8 !== 0xff || marker === 0xffda || marker === 0xffd9) return 1;
    const length = view.getUint16(offset + 2);
    if (length < 2) return 1;
    if (
      marker === 0xffe1 &&
      offset + 12 <= end &&
      view.getUint32(offset + 4) === 0x45786966 &&
      view.getUint16(offset + 8) === 0
    ) {
      return tiffOrientation(view, offset + 10);
    }
    offset += 2 + length;
  }
  return 1;
}

/**
 * Upright size of JPEG bytes from the frame header (sides swapped when the EXIF orientation turns
 * the picture), or null when the part given holds no frame header.
 */
export function jpegSizeOfBytes(data: ArrayBuffer | Uint8Array): { width: number; height: number } | null {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = view.byteLength;
  if (end < 4 || view.getUint16(0) !== 0xffd8) return null;
  let offset = 2;
  while (offset + 4 <= end) {
    const marker = view.getUint16(offset);
    if (marker >> 8 !== 0xff || marker === 0xffda || marker === 0xffd9) return null;
    const length = view.getUint16(offset + 2);
    if (length < 2) return null;
    // start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC)
    const n = marker & 0xff;
    if (n >= 0xc0 && n <= 0xcf && n !== 0xc4 && n !== 0xc8 && n !== 0xcc) {
      if (offset + 9 > end) return null;
      const height = view.getUint16(offset + 5);
      const width = view.getUint16(offset + 7);
      if (width === 0 || height === 0) return null;
      return swapsSides(jpegOrientationOfBytes(bytes)) ? { width: height, height: width } : { width, height };
    }
    offset += 2 + length;
  }
  return null;
}

/** Upright size of a JPEG file from its first 256 KiB, or null when it is not found there. */
export async function readJpegSize(file: Blob): Promise<{ width: number; height: number } | null> {
  try {
    return jpegSizeOfBytes(await file.slice(0, orientationScanBytes).arrayBuffer());
  } catch {
    return null;
  }
}

function looksLikeJpegType(type: string): boolean {
  return type === "" || type.includes("jpeg") || type.includes("jpg");
}

/** EXIF orientation of a file, reading at most its first 256 KiB; 1 when there is none. */
export async function readJpegOrientation(file: Blob): Promise<Orientation> {
  if (!looksLikeJpegType(file.type ?? "")) return 1;
  try {
    const head = await file.slice(0, orientationScanBytes).arrayBuffer();
    return jpegOrientationOfBytes(head);
  } catch {
    return 1;
  }
}

// APP1 segment carrying only IFD0 with orientation 6, little-endian.
const probeExifSegment = new Uint8Array([
  0xff, 0xe1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01,
  0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
]);

async function probeEngineOrientation(): Promise<boolean> {
  let canvas: ReturnType<typeof newCanvas> | null = null;
  let bitmap: ImageBitmap | null = null;
  try {
    if (typeof createImageBitmap !== "function") return false;
    canvas = newCanvas(4, 2);
    const ctx = context2d(canvas);
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, 4, 2);
    const plain = new Uint8Array(await (await encodeJpeg(canvas, 0.9)).arrayBuffer());
    const tagged = new Uint8Array(plain.length + probeExifSegment.length);
    tagged.set(plain.subarray(0, 2), 0);
    tagged.set(probeExifSegment, 2);
    tagged.set(plain.subarray(2), 2 + probeExifSegment.length);
    bitmap = await createImageBitmap(new Blob([tagged], { type: "image/jpeg" }), {
      imageOrientation: "from-image",
    });
    return bitmap.width === 2 && bitmap.height === 4;
  } catch {
    return false;
  } finally {
    bitmap?.close();
    releaseCanvas(canvas);
  }
}

let engineProbe: Promise<boolean> | null = null;

/** Whether the engine's bitmap decoder turns images by their EXIF orientation; probed once per page. */
export function engineAppliesExifOrientation(): Promise<boolean> {
  engineProbe ??= probeEngineOrientation();
  return engineProbe;
}

/**
 * The engine's bitmap decode of bytes checked first: an image too large, a JPEG of too many scans
 * or one cut short never reaches the decoder, and what the decoder refuses is told in Portuguese.
 */
async function checkedBitmap(source: Blob, options?: ImageBitmapOptions): Promise<ImageBitmap> {
  await assertDecodable(source);
  try {
    return await (options ? createImageBitmap(source, options) : createImageBitmap(source));
  } catch (err) {
    throw decodeFailure(err);
  }
}

/** Decodes a file, leaving in `pending` the orientation that drawing must still apply. */
export async function decodeOrientedBitmap(file: Blob): Promise<OrientedBitmap> {
  await assertDecodable(file);
  const orientation = await readJpegOrientation(file);
  if (orientation !== 1 && (await engineAppliesExifOrientation())) {
    const bitmap = await checkedBitmap(file, { imageOrientation: "from-image" });
    return { bitmap, pending: 1, width: bitmap.width, height: bitmap.height };
  }
  const bitmap = await checkedBitmap(file);
  const swap = swapsSides(orientation);
  return {
    bitmap,
    pending: orientation,
    width: swap ? bitmap.height : bitmap.width,
    height: swap ? bitmap.width : bitmap.height,
  };
}

const orientationTransforms: Record<Exclude<Orientation, 1>, (w: number, h: number) => number[]> = {
  2: (w) => [-1, 0, 0, 1, w, 0],
  3: (w, h) => [-1, 0, 0, -1, w, h],
  4: (_w, h) => [1, 0, 0, -1, 0, h],
  5: () => [0, 1, 1, 0, 0, 0],
  6: (w) => [0, 1, -1, 0, w, 0],
  7: (w, h) => [0, -1, -1, 0, w, h],
  8: (_w, h) => [0, -1, 1, 0, 0, h],
};

/** Draws the bitmap upright, filling width × height, applying the given orientation. */
export function drawOriented(
  ctx: AnyContext2D,
  bitmap: CanvasImageSource,
  width: number,
  height: number,
  orientation: number,
): void {
  const o = asOrientation(orientation);
  if (o === 1) {
    ctx.drawImage(bitmap, 0, 0, width, height);
    return;
  }
  const [a, b, c, d, e, f] = orientationTransforms[o](width, height);
  ctx.save();
  try {
    ctx.transform(a, b, c, d, e, f);
    if (swapsSides(o)) ctx.drawImage(bitmap, 0, 0, height, width);
    else ctx.drawImage(bitmap, 0, 0, width, height);
  } finally {
    ctx.restore();
  }
}

/** Output size: the oriented size, scaled so the longer side is at most maxEdge (0: no limit). */
export function outputSize(width: number, height: number, maxEdge: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (!(maxEdge > 0) || longer <= maxEdge) return { width, height };
  const s = maxEdge / longer;
  return { width: Math.max(1, Math.round(width * s)), height: Math.max(1, Math.round(height * s)) };
}

/**
 * Decodes `source` for drawing upright: turned by the engine (`engineTurns`) or left for drawing
 * (`pending`). With `box` (the upright output size) the engine scales while decoding, so no
 * full-size bitmap is kept and drawing does not scale; an engine that answers another size gets
 * the full-size decode instead.
 */
export async function decodeUpright(
  source: Blob,
  orientation: Orientation,
  engineTurns: boolean,
  box: { width: number; height: number } | null,
): Promise<OrientedBitmap> {
  const turn = orientation !== 1 && engineTurns;
  const swap = !turn && swapsSides(orientation);
  const options: ImageBitmapOptions = turn ? { imageOrientation: "from-image" } : {};
  const want = box && (swap ? { width: box.height, height: box.width } : box);
  if (want) Object.assign(options, { resizeWidth: want.width, resizeHeight: want.height, resizeQuality: "medium" });
  const bitmap = await checkedBitmap(source, options);
  if (want && (bitmap.width !== want.width || bitmap.height !== want.height)) {
    bitmap.close();
    return decodeUpright(source, orientation, engineTurns, null);
  }
  return {
    bitmap,
    pending: turn ? 1 : orientation,
    width: swap ? bitmap.height : bitmap.width,
    height: swap ? bitmap.width : bitmap.height,
  };
}
