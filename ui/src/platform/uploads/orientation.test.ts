import { describe, expect, it } from "vitest";
import { drawOriented, engineAppliesExifOrientation, readJpegOrientation, readJpegSize } from "./orientation";

type Order = "II" | "MM";

/** APP1 "Exif" segment with IFD0 holding a few filler tags and then the orientation tag. */
function exifSegment(
  order: Order,
  orientation: number,
  opts: { fillerTags?: number; ifdOffset?: number } = {},
): number[] {
  const little = order === "II";
  const u16 = (v: number) => (little ? [v & 0xff, v >> 8] : [v >> 8, v & 0xff]);
  const u32 = (v: number) =>
    little
      ? [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >>> 24]
      : [v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
  const fillers = opts.fillerTags ?? 0;
  const entries: number[] = [];
  for (let i = 0; i < fillers; i++) entries.push(...u16(0x010f), ...u16(3), ...u32(1), ...u16(1), 0, 0);
  entries.push(...u16(0x0112), ...u16(3), ...u32(1), ...u16(orientation), 0, 0);
  const tiff = [
    ...(little ? [0x49, 0x49] : [0x4d, 0x4d]),
    ...u16(42),
    ...u32(opts.ifdOffset ?? 8),
    ...u16(fillers + 1),
    ...entries,
    ...u32(0),
  ];
  const body = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
  return [0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
}

/** APPn segment of `size` payload bytes that holds nothing of interest. */
function padding(marker: number, size: number): number[] {
  const out = [0xff, marker, (size + 2) >> 8, (size + 2) & 0xff];
  for (let i = 0; i < size; i++) out.push(0);
  return out;
}

const sos = [0xff, 0xda, 0x00, 0x02];

function jpeg(...segments: number[][]): File {
  return new File([new Uint8Array([0xff, 0xd8, ...segments.flat(), ...sos, 1, 2, 3, 0xff, 0xd9])], "a.jpg", {
    type: "image/jpeg",
  });
}

describe("readJpegOrientation", () => {
  const bigPadding = () => {
    const chunks: number[][] = [];
    for (let i = 0; i < 5; i++) chunks.push(padding(0xe2, 60000));
    return chunks; // 300,020 bytes before the EXIF block
  };
  const full = exifSegment("II", 6);
  const cases: [string, File, number][] = [
    ["little-endian 6", jpeg(exifSegment("II", 6)), 6],
    ["big-endian 6", jpeg(exifSegment("MM", 6)), 6],
    ["big-endian 8 after other tags", jpeg(padding(0xe0, 14), exifSegment("MM", 8, { fillerTags: 3 })), 8],
    ["value 9 counts as 1", jpeg(exifSegment("MM", 9)), 1],
    ["value 0 counts as 1", jpeg(exifSegment("II", 0)), 1],
    ["EXIF past the first 256 KiB", jpeg(...bigPadding(), exifSegment("II", 6)), 1],
    ["EXIF within the first 256 KiB", jpeg(padding(0xe2, 60000), exifSegment("II", 3)), 3],
    ["no EXIF", jpeg(padding(0xe0, 14)), 1],
    ["IFD offset past the end", jpeg(exifSegment("II", 6, { ifdOffset: 0x7fff0000 })), 1],
    [
      "segment cut inside the IFD",
      new File([new Uint8Array([0xff, 0xd8, ...full.slice(0, full.length - 8)])], "a.jpg"),
      1,
    ],
    ["EXIF after start of scan is not read", jpeg(sos, exifSegment("II", 6)), 1],
    ["not a JPEG", new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0])], "a.png", { type: "" }), 1],
    ["fewer than 4 bytes", new File([new Uint8Array([0xff, 0xd8, 0xff])], "a.jpg", { type: "image/jpeg" }), 1],
    ["length below 2", new File([new Uint8Array([0xff, 0xd8, 0xff, 0xe1, 0x00, 0x01, ...full])], "a.jpg"), 1],
  ];
  it.each(cases)("%s", async (_name, file, expected) => {
    expect(await readJpegOrientation(file)).toBe(expected);
  });

  it("does not read files whose type says they are not JPEG", async () => {
    const bytes = new Uint8Array([0xff, 0xd8, ...exifSegment("II", 6), ...sos]);
    expect(await readJpegOrientation(new File([bytes], "a.png", { type: "image/png" }))).toBe(1);
    expect(await readJpegOrientation(new File([bytes], "a.jpg", { type: "image/jpg" }))).toBe(6);
  });

  it("reads 1 when the file cannot be read", async () => {
    const broken = { type: "image/jpeg", slice: () => ({ arrayBuffer: () => Promise.reject(new Error("gone")) }) };
    expect(await readJpegOrientation(broken as unknown as Blob)).toBe(1);
  });
});

describe("readJpegSize", () => {
  /** Start of frame n (C0 baseline, C2 progressive …) for width × height. */
  const sof = (n: number, width: number, height: number) => [
    0xff,
    n,
    0x00,
    0x11,
    8,
    height >> 8,
    height & 0xff,
    width >> 8,
    width & 0xff,
    3,
    1,
    0x22,
    0,
    2,
    0x11,
    1,
    3,
    0x11,
    1,
  ];
  const dht = [0xff, 0xc4, 0x00, 0x04, 0, 0];
  const cases: [string, File, { width: number; height: number } | null][] = [
    ["baseline", jpeg(padding(0xe0, 14), sof(0xc0, 6000, 4000)), { width: 6000, height: 4000 }],
    [
      "progressive after a Huffman table (C4 is no frame)",
      jpeg(dht, sof(0xc2, 12000, 8000)),
      { width: 12000, height: 8000 },
    ],
    [
      "turned by orientation 6: sides swapped",
      jpeg(exifSegment("II", 6), sof(0xc0, 6000, 4000)),
      { width: 4000, height: 6000 },
    ],
    ["orientation 3 keeps the sides", jpeg(exifSegment("MM", 3), sof(0xc0, 6000, 4000)), { width: 6000, height: 4000 }],
    [
      "frame header past the first 256 KiB",
      jpeg(...Array.from({ length: 5 }, () => padding(0xe2, 60000)), sof(0xc0, 10, 10)),
      null,
    ],
    ["no frame before the scan", jpeg(padding(0xe0, 14)), null],
    ["a zero side", jpeg(sof(0xc0, 0, 4000)), null],
    ["not a JPEG", new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0])], "a.png"), null],
  ];
  it.each(cases)("%s", async (_name, file, expected) => {
    expect(await readJpegSize(file)).toEqual(expected);
  });
});

describe("drawOriented", () => {
  function recorder() {
    const calls: unknown[][] = [];
    const ctx = {
      save: () => calls.push(["save"]),
      restore: () => calls.push(["restore"]),
      transform: (...a: number[]) => calls.push(["transform", ...a]),
      drawImage: (_b: unknown, ...a: number[]) => calls.push(["drawImage", ...a]),
    };
    return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
  }
  const bitmap = {} as CanvasImageSource;

  it.each([
    [1, null, [0, 0, 30, 20]],
    [2, [-1, 0, 0, 1, 30, 0], [0, 0, 30, 20]],
    [3, [-1, 0, 0, -1, 30, 20], [0, 0, 30, 20]],
    [4, [1, 0, 0, -1, 0, 20], [0, 0, 30, 20]],
    [5, [0, 1, 1, 0, 0, 0], [0, 0, 20, 30]],
    [6, [0, 1, -1, 0, 30, 0], [0, 0, 20, 30]],
    [7, [0, -1, -1, 0, 30, 20], [0, 0, 20, 30]],
    [8, [0, -1, 1, 0, 0, 20], [0, 0, 20, 30]],
    [42, null, [0, 0, 30, 20]],
  ] as [number, number[] | null, number[]][])("orientation %i into 30×20", (orientation, matrix, draw) => {
    const { ctx, calls } = recorder();
    drawOriented(ctx, bitmap, 30, 20, orientation);
    if (matrix) expect(calls).toEqual([["save"], ["transform", ...matrix], ["drawImage", ...draw], ["restore"]]);
    else expect(calls).toEqual([["drawImage", ...draw]]);
  });

  it("restores the context when drawing throws", () => {
    const { ctx, calls } = recorder();
    (ctx as unknown as { drawImage: () => void }).drawImage = () => {
      throw new Error("detached");
    };
    expect(() => drawOriented(ctx, bitmap, 10, 10, 6)).toThrow("detached");
    expect(calls[calls.length - 1]).toEqual(["restore"]);
  });
});

describe("engineAppliesExifOrientation", () => {
  it("is false where there is no canvas to probe with, and probes once", async () => {
    const first = engineAppliesExifOrientation();
    expect(engineAppliesExifOrientation()).toBe(first);
    expect(await first).toBe(false);
  });
});
