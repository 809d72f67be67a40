// Small image files for tests, built byte by byte: headers as real encoders write them, with as
// little picture data as the structure needs.

const be16 = (n: number) => [(n >> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >> 8) & 255];
const le24 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255];
const le32 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];
const be32 = (n: number) => [(n >>> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255];
const text = (s: string) => [...s].map((c) => c.charCodeAt(0));

/**
 * A JPEG: start, quantisation table, frame header (progressive when it has several scans), a
 * Huffman table, `scans` scans whose data holds a stuffed 0xFF00 and a restart marker, and the
 * end marker (left out with `noEnd`). `cut` keeps only that many bytes.
 */
export function jpegBytes(
  width: number,
  height: number,
  {
    scans = 1,
    noEnd = false,
    cut,
    trailer = [],
  }: { scans?: number; noEnd?: boolean; cut?: number; trailer?: number[] } = {},
): Uint8Array<ArrayBuffer> {
  const out = [0xff, 0xd8];
  out.push(0xff, 0xdb, 0, 67, 0, ...new Array(64).fill(1));
  out.push(0xff, scans > 1 ? 0xc2 : 0xc0, 0, 17, 8, ...be16(height), ...be16(width), 3);
  out.push(1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0);
  out.push(0xff, 0xc4, 0, 20, 0, 1, ...new Array(15).fill(0), 0);
  for (let i = 0; i < scans; i++) {
    out.push(0xff, 0xda, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0);
    out.push(0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0x78);
  }
  if (!noEnd) out.push(0xff, 0xd9);
  out.push(...trailer);
  const bytes = new Uint8Array(out);
  return cut === undefined ? bytes : bytes.slice(0, cut);
}

/** A PNG signature, its IHDR and (with `frames`) an animation control chunk, then one IDAT. */
export function pngBytes(width: number, height: number, frames = 0): Uint8Array<ArrayBuffer> {
  const chunk = (type: string, data: number[]) => [...be32(data.length), ...text(type), ...data, 0, 0, 0, 0];
  return new Uint8Array([
    ...[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
    ...chunk("IHDR", [...be32(width), ...be32(height), 8, 2, 0, 0, 0]),
    ...(frames > 0 ? chunk("acTL", [...be32(frames), 0, 0, 0, 0]) : []),
    ...chunk("IDAT", [0x78, 0x9c, 3, 0, 0, 0, 0, 1]),
    ...chunk("IEND", []),
  ]);
}

/** A WebP of the given kind; "anim" is an extended file with `frames` ANMF chunks. */
export function webpBytes(
  kind: "lossy" | "lossless" | "anim",
  width: number,
  height: number,
  frames = 1,
): Uint8Array<ArrayBuffer> {
  const chunk = (type: string, data: number[]) => [
    ...text(type),
    ...le32(data.length),
    ...data,
    ...(data.length & 1 ? [0] : []),
  ];
  let body: number[];
  if (kind === "lossy") {
    body = chunk("VP8 ", [0x30, 0x01, 0x00, 0x9d, 0x01, 0x2a, ...le16(width), ...le16(height), 0, 0]);
  } else if (kind === "lossless") {
    const bits = (width - 1) | ((height - 1) << 14);
    body = chunk("VP8L", [0x2f, ...le32(bits), 0, 0, 0, 0, 0]);
  } else {
    body = chunk("VP8X", [0x02, 0, 0, 0, ...le24(width - 1), ...le24(height - 1)]);
    body.push(...chunk("ANIM", [0, 0, 0, 0, 0, 0]));
    for (let i = 0; i < frames; i++) body.push(...chunk("ANMF", new Array(17).fill(0)));
  }
  return new Uint8Array([...text("RIFF"), ...le32(4 + body.length), ...text("WEBP"), ...body]);
}

/** A GIF with a global colour table and `frames` image descriptors of the screen's size. */
export function gifBytes(width: number, height: number, frames = 1): Uint8Array<ArrayBuffer> {
  const out = [...text("GIF89a"), ...le16(width), ...le16(height), 0x80, 0, 0, 0, 0, 0, 255, 255, 255];
  for (let i = 0; i < frames; i++) {
    out.push(0x21, 0xf9, 4, 0, 10, 0, 0, 0);
    out.push(0x2c, 0, 0, 0, 0, ...le16(width), ...le16(height), 0, 2, 2, 0x4c, 0x01, 0);
  }
  out.push(0x3b);
  return new Uint8Array(out);
}

/** A BMP header (BITMAPINFOHEADER); a negative height is a top-down picture. */
export function bmpBytes(width: number, height: number): Uint8Array<ArrayBuffer> {
  return new Uint8Array([
    ...text("BM"),
    ...le32(0),
    0,
    0,
    0,
    0,
    ...le32(54),
    ...le32(40),
    ...le32(width),
    ...le32(height),
    1,
    0,
    24,
    0,
    ...new Array(24).fill(0),
  ]);
}

/** A little-endian TIFF header with an empty first directory. */
export function tiffBytes(): Uint8Array<ArrayBuffer> {
  return new Uint8Array([0x49, 0x49, 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
}
