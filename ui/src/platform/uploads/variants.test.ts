// The variants' original: a JPEG is sent as given (a local file from disk, by the shell), other
// images as the full-size JPEG drawn from them; and the size a photo is decoded at for its
// variants. Drawing and encoding are stand-ins here.
import { afterEach, describe, expect, it, vi } from "vitest";
import { drawOriented } from "./orientation";
import { LocalFile } from "../files/localFile";
import { makeDeliveryVariants, makeSelectionVariants } from "./prepare";

vi.mock("./orientation", async (actual) => ({
  ...(await actual<typeof import("./orientation")>()),
  decodeOrientedBitmap: vi.fn(async () => ({ bitmap: { close() {} }, width: 5400, height: 3600, pending: 1 })),
  drawOriented: vi.fn(),
}));
vi.mock("./canvas", async (actual) => ({
  ...(await actual<typeof import("./canvas")>()),
  newCanvas: vi.fn((width: number, height: number) => ({ width, height })),
  context2d: vi.fn(() => ({ fillRect() {}, drawImage() {}, fillStyle: "" })),
  encodeJpeg: vi.fn(async (c: { width: number }) => new Blob([`jpeg ${c.width}`], { type: "image/jpeg" })),
  releaseCanvas: vi.fn(),
}));
vi.mock("../files/localFile", async (actual) => {
  const real = await actual<typeof import("../files/localFile")>();
  // the decoder's copy of a local file (the real one reads it through the asset protocol)
  const copy = (f: File) => (real.isLazyBlob(f) ? new File(["bytes"], f.name, { type: f.type }) : f);
  return {
    ...real,
    materializeFile: vi.fn(async (f: File) => copy(f)),
    materializeWithHead: vi.fn(async (f: File, n: number) => real.materializeWithHead(copy(f), n)),
  };
});

describe("variants' original", () => {
  const local = (name: string, type: string) => new LocalFile(`/fotos/${name}`, name, type, 8_000_000, 0);

  it.each([
    ["selection", (f: File) => makeSelectionVariants(f)],
    ["delivery", (f: File) => makeDeliveryVariants(f)],
  ])("%s: a local JPEG is the original itself, other images a full-size JPEG", async (_kind, make) => {
    const jpeg = local("IMG_0001.jpg", "image/jpeg");
    expect((await make(jpeg)).original).toBe(jpeg);
    const inMemory = new File(["x"], "a.jpg", { type: "image/jpeg" });
    expect((await make(inMemory)).original).toBe(inMemory);
    const png = local("scan.png", "image/png");
    const drawn = (await make(png)).original;
    expect(drawn).not.toBe(png);
    expect(await drawn.text()).toBe("jpeg 5400");
  });
});

describe("variants' decode size", () => {
  /** JPEG head: start marker, EXIF with the orientation (none for 1), frame header, scan. */
  const photo = (width: number, height: number, orientation: number, type = "image/jpeg") => {
    const exif = [0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0];
    exif.push(0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0);
    const app1 = orientation === 1 ? [] : [0xff, 0xe1, 0, exif.length + 2, ...exif];
    const sof = [0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3];
    sof.push(1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1);
    const bytes = new Uint8Array([0xff, 0xd8, ...app1, ...sof, 0xff, 0xda, 0, 2, 1, 2, 0xff, 0xd9]);
    return new File([bytes], "IMG.jpg", { type });
  };

  /** An engine decoding a stored width × height picture that never turns it by EXIF and scales
   *  while decoding when asked (and `scales`); answers the options asked for this photo. */
  const engine = (file: File, width: number, height: number, scales: boolean) => {
    const asked: ImageBitmapOptions[] = [];
    vi.stubGlobal("createImageBitmap", async (source: Blob, options: ImageBitmapOptions = {}) => {
      if (source === file) asked.push(options);
      const [w, h] =
        scales && options.resizeWidth && options.resizeHeight
          ? [options.resizeWidth, options.resizeHeight]
          : [width, height];
      return { width: w, height: h, close() {} };
    });
    return asked;
  };
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const resize = (w: number, h: number) => ({ resizeWidth: w, resizeHeight: h, resizeQuality: "medium" });
  // [name, kind, stored size, orientation, engine scales, options asked, drawn bitmap, variants' sides, reported size]
  const cases: [
    string,
    "selecao" | "entrega",
    [number, number],
    number,
    boolean,
    object[],
    [number, number],
    number[],
    [number, number],
  ][] = [
    [
      "large selection photo",
      "selecao",
      [5400, 3600],
      1,
      true,
      [resize(2000, 1333)],
      [2000, 1333],
      [2000, 450],
      [5400, 3600],
    ],
    [
      "engine ignoring the size",
      "selecao",
      [5400, 3600],
      1,
      false,
      [resize(2000, 1333), {}],
      [5400, 3600],
      [2000, 450],
      [5400, 3600],
    ],
    ["photo smaller than the medium", "selecao", [1800, 1200], 1, true, [{}], [1800, 1200], [1800, 450], [1800, 1200]],
    [
      "turned photo, engine ignoring EXIF",
      "selecao",
      [5400, 3600],
      6,
      true,
      [resize(2000, 1333)],
      [2000, 1333],
      [1333, 300],
      [3600, 5400],
    ],
    ["large delivery photo", "entrega", [5400, 3600], 1, true, [resize(400, 267)], [400, 267], [400], [5400, 3600]],
  ];
  it.each(cases)("%s", async (_name, kind, [w, h], orientation, scales, asked, drawn, sides, reported) => {
    vi.mocked(drawOriented).mockClear();
    const file = photo(w, h, orientation);
    const calls = engine(file, w, h, scales);
    if (kind === "selecao") {
      const v = await makeSelectionVariants(file);
      expect([await v.medium.text(), await v.thumb.text()]).toEqual(sides.map((s) => `jpeg ${s}`));
      expect([v.width, v.height]).toEqual(reported);
    } else {
      const v = await makeDeliveryVariants(file);
      expect(await v.thumb.text()).toBe(`jpeg ${sides[0]}`);
    }
    expect(calls).toEqual(asked);
    const [, bitmap] = vi.mocked(drawOriented).mock.calls[0];
    expect([(bitmap as ImageBitmap).width, (bitmap as ImageBitmap).height]).toEqual(drawn);
  });

  it("decodes an image other than JPEG at full size", async () => {
    const file = photo(5400, 3600, 1, "image/png");
    const calls = engine(file, 5400, 3600, true);
    const v = await makeSelectionVariants(file);
    expect(calls).toEqual([]);
    expect([v.width, v.height, await v.original.text()]).toEqual([5400, 3600, "jpeg 5400"]);
  });
});
