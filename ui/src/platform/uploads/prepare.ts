// What a target receives of a file: the gallery file (JPEGs untouched, other images re-encoded
// upright as JPEG of at most 6500 px a side), the JPEG variants of selections and deliveries, the
// check of a file against its target kind, and the duplicate and idempotency keys of a queued file.
import { context2d, encodeJpeg, newCanvas, releaseCanvas, type AnyCanvas } from "./canvas";
import {
  decodeOrientedBitmap,
  decodeUpright,
  drawOriented,
  engineAppliesExifOrientation,
  jpegOrientationOfBytes,
  jpegSizeOfBytes,
  outputSize,
  type OrientedBitmap,
} from "./orientation";
import { ImageFileError } from "./imageHeader";
import { materializeFile, materializeWithHead } from "../files/localFile";
import type { UploadTargetKind } from "./queue";

export interface PreparedGalleryFile {
  file: File;
  resized: boolean;
  originalSize: number;
  finalSize: number;
  width?: number;
  height?: number;
}

export interface SelectionVariants {
  original: Blob;
  medium: Blob;
  thumb: Blob;
  width: number;
  height: number;
}

export interface DeliveryVariants {
  original: Blob;
  thumb: Blob;
}

export const MAX_UPLOAD_BYTES = 1024 * 1024 * 1024;
const GALLERY_MAX_SIDE = 6500;
const MEDIUM_MAX_SIDE = 2000;
const SELECTION_THUMB_SIDE = 450;
const DELIVERY_THUMB_SIDE = 400;

const galleryExtensions = new Set(["jpg", "jpeg", "png", "webp", "gif", "bmp", "tif", "tiff", "heic", "heif"]);
const variantExtensions = new Set(["jpg", "jpeg", "png", "webp", "bmp"]);

export function isJpegType(type: string): boolean {
  return type === "image/jpeg" || type === "image/jpg";
}

/** max(1, round(side·scale)) for both sides. */
function scaled(width: number, height: number, scale: number): [number, number] {
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

function fitScale(width: number, height: number, side: number): number {
  return Math.min(1, side / width, side / height);
}

/** A canvas of the given size with the oriented bitmap drawn upright on white. */
function drawnCanvas(src: OrientedBitmap, width: number, height: number, preferDocument = false): AnyCanvas {
  const canvas = newCanvas(width, height, preferDocument);
  try {
    const ctx = context2d(canvas);
    // JPEG has no alpha: transparent pixels would come out black
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, width, height);
    drawOriented(ctx, src.bitmap, width, height, src.pending);
    return canvas;
  } catch (err) {
    releaseCanvas(canvas);
    throw err;
  }
}

/** The name with its extension replaced by ".jpg" ("imagem.jpg" for an empty name). */
export function jpgName(name: string): string {
  const trimmed = (name ?? "").trim() || "imagem";
  const dot = trimmed.lastIndexOf(".");
  const stem = dot >= 0 && dot < trimmed.length - 1 ? trimmed.slice(0, dot) : trimmed;
  return `${stem}.jpg`;
}

/**
 * A file the decoder must not be given (too large, too many scans, cut short, no readable size)
 * is refused; a format the page does not decode, or one its decoder rejects, goes as it is.
 */
function refusedForGallery(err: unknown): boolean {
  return err instanceof ImageFileError && err.fault !== "formato" && err.fault !== "decodificacao";
}

/**
 * The file a gallery receives. A JPEG is decoded only to learn its size and goes untouched;
 * other images go re-encoded. A file that must not be decoded is refused with its reason; any
 * other problem sends the file unchanged.
 */
export async function prepareGalleryUpload(file: File): Promise<PreparedGalleryFile> {
  const unchanged: PreparedGalleryFile = { file, resized: false, originalSize: file.size, finalSize: file.size };
  if (!file.type.startsWith("image/")) return unchanged;
  let src: OrientedBitmap | null = null;
  let canvas: AnyCanvas | null = null;
  try {
    src = await decodeOrientedBitmap(await materializeFile(file));
    if (isJpegType(file.type)) return { ...unchanged, width: src.width, height: src.height };
    const [w, h] = scaled(src.width, src.height, fitScale(src.width, src.height, GALLERY_MAX_SIDE));
    canvas = drawnCanvas(src, w, h, true);
    src.bitmap.close();
    src = null;
    const blob = await encodeJpeg(canvas, 0.95);
    const out = new File([blob], jpgName(file.name), { type: "image/jpeg", lastModified: file.lastModified });
    return { file: out, resized: true, originalSize: file.size, finalSize: out.size, width: w, height: h };
  } catch (err) {
    if (refusedForGallery(err)) throw err;
    return unchanged;
  } finally {
    src?.bitmap.close();
    releaseCanvas(canvas);
  }
}

/** The original as given when it is a JPEG: a local file stays on disk and is sent from there. */
async function fullSizeOriginal(file: File, src: OrientedBitmap): Promise<Blob> {
  if (isJpegType(file.type)) return file;
  const full = drawnCanvas(src, src.width, src.height);
  try {
    return await encodeJpeg(full, 1);
  } finally {
    releaseCanvas(full);
  }
}

/** Bytes at the head of a JPEG where its orientation and frame size are looked for. */
const JPEG_HEAD_BYTES = 256 * 1024;

/**
 * The photo decoded for its variants, with its full upright size. A JPEG is decoded straight to
 * the largest variant drawn from it (`largest` px a side) where the engine scales while decoding;
 * other images, and a JPEG whose size its head does not tell, are decoded at full size. A local
 * file is read once: its head is looked at in the bytes read for decoding.
 */
async function decodeForVariants(
  file: File,
  largest: number,
): Promise<{ src: OrientedBitmap; width: number; height: number }> {
  if (!isJpegType(file.type)) {
    const src = await decodeOrientedBitmap(await materializeFile(file));
    return { src, width: src.width, height: src.height };
  }
  const { file: data, head: bytes } = await materializeWithHead(file, JPEG_HEAD_BYTES);
  const size = jpegSizeOfBytes(bytes);
  if (!size) {
    const src = await decodeOrientedBitmap(data);
    return { src, width: src.width, height: src.height };
  }
  const orientation = jpegOrientationOfBytes(bytes);
  const engineTurns = orientation !== 1 && (await engineAppliesExifOrientation());
  const out = outputSize(size.width, size.height, largest);
  const box = out.width < size.width || out.height < size.height ? out : null;
  const src = await decodeUpright(data, orientation, engineTurns, box);
  // decoded at the variant's size, or at full size when the engine answered another one
  const atOutput = src.width === out.width && src.height === out.height;
  return atOutput ? { src, ...size } : { src, width: src.width, height: src.height };
}

/** Original, medium (≤ 2000 px) and thumbnail (≤ 450 px) JPEGs of a selection photo. */
export async function makeSelectionVariants(file: File): Promise<SelectionVariants> {
  const { src, width, height } = await decodeForVariants(file, MEDIUM_MAX_SIDE);
  let medium: AnyCanvas | null = null;
  let thumb: AnyCanvas | null = null;
  try {
    const [mw, mh] = scaled(width, height, fitScale(width, height, MEDIUM_MAX_SIDE));
    medium = drawnCanvas(src, mw, mh);
    const [tw, th] = scaled(mw, mh, fitScale(mw, mh, SELECTION_THUMB_SIDE));
    thumb = newCanvas(tw, th);
    const tctx = context2d(thumb);
    tctx.drawImage(medium, 0, 0, tw, th);
    const [original, mediumBlob, thumbBlob] = await Promise.all([
      fullSizeOriginal(file, src),
      encodeJpeg(medium, 0.82),
      encodeJpeg(thumb, 0.8),
    ]);
    return { original, medium: mediumBlob, thumb: thumbBlob, width, height };
  } finally {
    src.bitmap.close();
    releaseCanvas(medium);
    releaseCanvas(thumb);
  }
}

/** Original and thumbnail (≤ 400 px) JPEGs of a delivery photo. */
export async function makeDeliveryVariants(file: File): Promise<DeliveryVariants> {
  const { src, width, height } = await decodeForVariants(file, DELIVERY_THUMB_SIDE);
  let thumb: AnyCanvas | null = null;
  try {
    const [tw, th] = scaled(width, height, fitScale(width, height, DELIVERY_THUMB_SIDE));
    thumb = drawnCanvas(src, tw, th);
    const [original, thumbBlob] = await Promise.all([fullSizeOriginal(file, src), encodeJpeg(thumb, 0.8)]);
    return { original, thumb: thumbBlob };
  } finally {
    src.bitmap.close();
    releaseCanvas(thumb);
  }
}

/** Why a file cannot go to a target kind, or undefined when it can. Unknown size passes. */
export function validateUploadFile(kind: UploadTargetKind, name: string, size?: number | null): string | undefined {
  const dot = name.lastIndexOf(".");
  const ext = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  if (kind === "gallery") {
    if (!galleryExtensions.has(ext)) return "formato de imagem não suportado";
  } else if (!variantExtensions.has(ext)) {
    return "formato não compatível com as variantes JPEG";
  }
  if (size === undefined || size === null) return undefined;
  if (size === 0) return "arquivo vazio";
  if (size > MAX_UPLOAD_BYTES) return "arquivo maior que 1 GB";
  return undefined;
}

/** The duplicate key of a file queued for a target. */
export function uploadIdentity(
  kind: UploadTargetKind,
  targetId: number,
  name: string,
  size: number,
  path?: string | null,
): string {
  const file = path ? path : `${name.toLocaleLowerCase()}:${size}`;
  return `${kind}:${targetId}:${file}`;
}

export function newUploadId(): string {
  const c = typeof crypto !== "undefined" ? crypto : undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `u${Date.now()}-${Math.random().toString(36).slice(2)}`;
}
