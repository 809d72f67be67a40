// What an image file says about itself before anything decodes it: its format by its first bytes,
// its size in pixels, how many frames it animates and, for a JPEG, how many scans it holds and
// whether its data reaches the end of the image. The page hands an image to the engine's decoder
// only when these are within bounds: a small file can announce a picture of gigabytes, and a JPEG
// of thousands of scans keeps the decoder busy for a minute.

export type ImageFormat = "jpeg" | "png" | "gif" | "webp" | "bmp" | "tiff" | "heif" | "unknown";

export interface ImageInfo {
  format: ImageFormat;
  /** Stored size (before any EXIF turn); 0 when the header does not tell it. */
  width: number;
  height: number;
  /** Frames the decoder may produce (1 for a still image). */
  frames: number;
  /** JPEG only: the scans found (a baseline JPEG has one). */
  scans: number;
  /** JPEG only: false when the data ends before the end-of-image marker. */
  complete: boolean;
}

/** Most pixels decoded for one image, all frames together: the photos of this trade stay below 110 MP. */
export const MAX_DECODE_PIXELS = 120_000_000;
/** Most scans of a JPEG: encoders write about ten; custom progressions stay well below this. */
export const MAX_JPEG_SCANS = 100;

export type ImageFault = "grande" | "varreduras" | "incompleto" | "danificado" | "formato" | "decodificacao";

/**
 * A fault of the file itself: sending or decoding it again gives the same answer, so it is never
 * retried as a failure of the connection.
 */
export class ImageFileError extends Error {
  constructor(
    message: string,
    readonly fault: ImageFault,
  ) {
    super(message);
    this.name = "ImageFileError";
  }
}

const FORMAT_NAMES: Record<ImageFormat, string> = {
  jpeg: "JPEG",
  png: "PNG",
  gif: "GIF",
  webp: "WebP",
  bmp: "BMP",
  tiff: "TIFF",
  heif: "HEIC",
  unknown: "desconhecido",
};

const megapixels = (n: number) => (n / 1_000_000).toLocaleString("pt-BR", { maximumFractionDigits: 1 });
const LIMIT_MP = megapixels(MAX_DECODE_PIXELS);

export const imageMessages = {
  tooLarge: (w: number, h: number) =>
    `Imagem grande demais para abrir: ${w} × ${h} pixels (${megapixels(w * h)} MP); o limite é de ${LIMIT_MP} MP.`,
  animationTooLarge: (frames: number, w: number, h: number) =>
    `Imagem animada grande demais para abrir: ${frames} quadros de ${w} × ${h} pixels; o limite é de ${LIMIT_MP} MP somados.`,
  tooManyScans: (n: number) =>
    `JPEG com ${n} varreduras: acima do limite de ${MAX_JPEG_SCANS}; o arquivo não foi aberto.`,
  truncated: "Arquivo JPEG incompleto: os dados terminam antes do fim da imagem.",
  damaged: "Arquivo de imagem danificado: não foi possível ler o tamanho da imagem.",
  unsupported: (format: ImageFormat) =>
    `Formato de imagem não suportado para edição ou conversão (${FORMAT_NAMES[format]}).`,
  undecodable: "Não foi possível decodificar a imagem: o arquivo está danificado ou num formato não suportado.",
  changed: "O arquivo mudou durante o envio.",
};

/** Starts of the messages above: an upload row failed with one of them failed for its file. */
const FAULT_PREFIXES = [
  "Imagem grande demais para abrir",
  "Imagem animada grande demais para abrir",
  "JPEG com ",
  "Arquivo JPEG incompleto",
  "Arquivo de imagem danificado",
  "Formato de imagem não suportado",
  "Não foi possível decodificar a imagem",
  imageMessages.changed,
];

/** Whether an error (or an upload row's error text) is a fault of the file, not of the connection. */
export function isImageFileFault(error: unknown): boolean {
  if (error instanceof ImageFileError) return true;
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  return FAULT_PREFIXES.some((p) => text.startsWith(p));
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const u32le = (b: Uint8Array, at: number) => ((b[at + 3] << 24) | (b[at + 2] << 16) | (b[at + 1] << 8) | b[at]) >>> 0;
const ascii = (b: Uint8Array, at: number, text: string) => {
  if (at + text.length > b.length) return false;
  for (let i = 0; i < text.length; i++) if (b[at + i] !== text.charCodeAt(i)) return false;
  return true;
};

/** The format by the file's first bytes, whatever its name or type says. */
export function sniffImageFormat(b: Uint8Array): ImageFormat {
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return "jpeg";
  if (ascii(b, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (ascii(b, 0, "GIF87a") || ascii(b, 0, "GIF89a")) return "gif";
  if (ascii(b, 0, "RIFF") && ascii(b, 8, "WEBP")) return "webp";
  if (ascii(b, 0, "BM")) return "bmp";
  if (ascii(b, 0, "II*\0") || ascii(b, 0, "MM\0*")) return "tiff";
  if (ascii(b, 4, "ftyp")) return "heif";
  return "unknown";
}

const still = (format: ImageFormat, width: number, height: number): ImageInfo => ({
  format,
  width,
  height,
  frames: 1,
  scans: 0,
  complete: true,
});

/**
 * Walks a JPEG's markers and the entropy-coded data of each scan. The data is complete only when
 * the end-of-image marker follows the last scan, as a decoder reading it would need.
 */
function jpegInfo(b: Uint8Array): ImageInfo {
  const info: ImageInfo = { ...still("jpeg", 0, 0), complete: false };
  let at = 2;
  for (;;) {
    // the next marker; stray bytes before it are skipped as a decoder skips them
    at = b.indexOf(0xff, at);
    if (at < 0) return info;
    while (at < b.length && b[at] === 0xff) at++;
    if (at >= b.length) return info;
    const m = b[at++];
    if (m === 0xd9) {
      info.complete = true;
      return info;
    }
    if ((m >= 0xd0 && m <= 0xd7) || m === 0x01 || m === 0x00 || m === 0xd8) continue;
    if (at + 2 > b.length) return info;
    const length = u16be(b, at);
    if (at + length > b.length) return info;
    // start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC); the first one counts
    if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc && info.width === 0 && length >= 7) {
      info.height = u16be(b, at + 3);
      info.width = u16be(b, at + 5);
    }
    at += Math.max(2, length);
    if (m !== 0xda) continue;
    info.scans++;
    // the scan's data runs to the next marker that is neither a stuffed 0xFF00 nor a restart
    for (;;) {
      at = b.indexOf(0xff, at);
      if (at < 0 || at + 1 >= b.length) return info;
      const next = b[at + 1];
      if (next === 0x00 || (next >= 0xd0 && next <= 0xd7)) at += 2;
      else if (next === 0xff) at += 1;
      else break;
    }
  }
}

function pngInfo(b: Uint8Array): ImageInfo {
  // IHDR comes first; an animation announces its frames (acTL) before the image data
  if (b.length < 24 || !ascii(b, 12, "IHDR")) return still("png", 0, 0);
  const info = still("png", u32be(b, 16), u32be(b, 20));
  for (let at = 8; at + 8 <= b.length;) {
    const length = u32be(b, at);
    if (ascii(b, at + 4, "IDAT")) break;
    if (ascii(b, at + 4, "acTL") && at + 12 <= b.length) info.frames = Math.max(1, u32be(b, at + 8));
    at += 12 + length;
  }
  return info;
}

function webpInfo(b: Uint8Array): ImageInfo {
  const data = 20;
  if (b.length < data + 10) return still("webp", 0, 0);
  if (ascii(b, 12, "VP8 ")) {
    if (b[data + 3] !== 0x9d || b[data + 4] !== 0x01 || b[data + 5] !== 0x2a) return still("webp", 0, 0);
    return still("webp", u16le(b, data + 6) & 0x3fff, u16le(b, data + 8) & 0x3fff);
  }
  if (ascii(b, 12, "VP8L")) {
    if (b[data] !== 0x2f) return still("webp", 0, 0);
    const bits = u32le(b, data + 1);
    return still("webp", (bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (!ascii(b, 12, "VP8X")) return still("webp", 0, 0);
  const info = still("webp", u24le(b, data + 4) + 1, u24le(b, data + 7) + 1);
  if ((b[data] & 0x02) !== 0) {
    let frames = 0;
    for (let at = 12; at + 8 <= b.length;) {
      if (ascii(b, at, "ANMF")) frames++;
      const size = u32le(b, at + 4);
      at += 8 + size + (size & 1);
    }
    info.frames = Math.max(1, frames);
  }
  return info;
}

/** Skips GIF sub-blocks from `at`; answers the offset after the terminator, or -1 past the end. */
function skipSubBlocks(b: Uint8Array, at: number): number {
  while (at < b.length) {
    const n = b[at];
    if (n === 0) return at + 1;
    at += 1 + n;
  }
  return -1;
}

function gifInfo(b: Uint8Array): ImageInfo {
  if (b.length < 13) return still("gif", 0, 0);
  const info = still("gif", u16le(b, 6), u16le(b, 8));
  let at = 13;
  if ((b[10] & 0x80) !== 0) at += 3 * (2 << (b[10] & 7));
  let frames = 0;
  while (at >= 0 && at < b.length) {
    const kind = b[at];
    if (kind === 0x3b) break;
    if (kind === 0x21) {
      at = skipSubBlocks(b, at + 2);
    } else if (kind === 0x2c) {
      if (at + 10 > b.length) break;
      frames++;
      // a frame larger than the logical screen makes the decoder's canvas larger
      info.width = Math.max(info.width, u16le(b, at + 1) + u16le(b, at + 5));
      info.height = Math.max(info.height, u16le(b, at + 3) + u16le(b, at + 7));
      const flags = b[at + 9];
      at += 10;
      if ((flags & 0x80) !== 0) at += 3 * (2 << (flags & 7));
      at = skipSubBlocks(b, at + 1);
    } else {
      break;
    }
  }
  info.frames = Math.max(1, frames);
  return info;
}

function bmpInfo(b: Uint8Array): ImageInfo {
  if (b.length < 26) return still("bmp", 0, 0);
  if (u32le(b, 14) === 12) return still("bmp", u16le(b, 18), u16le(b, 20));
  const width = u32le(b, 18) | 0;
  const height = u32le(b, 22) | 0;
  return still("bmp", Math.abs(width), Math.abs(height));
}

/**
 * What the bytes say of the image. Size and frames come from the header; a JPEG's scans and its
 * completeness need the whole file.
 */
export function readImageInfo(bytes: Uint8Array): ImageInfo {
  const format = sniffImageFormat(bytes);
  switch (format) {
    case "jpeg":
      return jpegInfo(bytes);
    case "png":
      return pngInfo(bytes);
    case "webp":
      return webpInfo(bytes);
    case "gif":
      return gifInfo(bytes);
    case "bmp":
      return bmpInfo(bytes);
    default:
      return still(format, 0, 0);
  }
}

/** Formats the page's decoder reads. */
const DECODABLE = new Set<ImageFormat>(["jpeg", "png", "gif", "webp", "bmp"]);

/** Throws the file's fault when the bytes must not go to the decoder; answers what they say. */
export function checkDecodable(bytes: Uint8Array): ImageInfo {
  const info = readImageInfo(bytes);
  if (!DECODABLE.has(info.format)) throw new ImageFileError(imageMessages.unsupported(info.format), "formato");
  // a JPEG whose data ends inside its headers is as incomplete as one that ends inside a scan
  if (info.format === "jpeg" && !info.complete && info.scans === 0) {
    throw new ImageFileError(imageMessages.truncated, "incompleto");
  }
  if (info.width <= 0 || info.height <= 0) throw new ImageFileError(imageMessages.damaged, "danificado");
  const pixels = info.width * info.height;
  if (pixels > MAX_DECODE_PIXELS) {
    throw new ImageFileError(imageMessages.tooLarge(info.width, info.height), "grande");
  }
  if (pixels * info.frames > MAX_DECODE_PIXELS) {
    throw new ImageFileError(imageMessages.animationTooLarge(info.frames, info.width, info.height), "grande");
  }
  if (info.format === "jpeg") {
    if (info.scans > MAX_JPEG_SCANS) throw new ImageFileError(imageMessages.tooManyScans(info.scans), "varreduras");
    if (!info.complete) throw new ImageFileError(imageMessages.truncated, "incompleto");
    if (info.scans === 0) throw new ImageFileError(imageMessages.damaged, "danificado");
  }
  return info;
}

const checked = new WeakMap<Blob, ImageInfo>();

/**
 * Reads the blob and checks it for the decoder (see checkDecodable); a blob checked once is not
 * read again.
 */
export async function assertDecodable(blob: Blob): Promise<ImageInfo> {
  const known = checked.get(blob);
  if (known) return known;
  const info = checkDecodable(new Uint8Array(await blob.arrayBuffer()));
  checked.set(blob, info);
  return info;
}

/** Decoder failures in the page's words (the engine's own text goes to the log). */
export function decodeFailure(err: unknown): Error {
  if (err instanceof ImageFileError) return err;
  if (err instanceof Error && err.name === "AbortError") return err;
  console.warn("[imagem] o decodificador recusou a imagem:", err instanceof Error ? err.message : String(err));
  return new ImageFileError(imageMessages.undecodable, "decodificacao");
}
