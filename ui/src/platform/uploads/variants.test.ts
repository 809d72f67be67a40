// The variants' original: a JPEG is sent as given (a local file from disk, by the shell), other
// images as the full-size JPEG drawn from them. Decoding and drawing are stand-ins here; only
// which blob becomes the original is under test.
import { describe, expect, it, vi } from "vitest";
import { LocalFile } from "./localFile";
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
vi.mock("./localFile", async (actual) => {
  const real = await actual<typeof import("./localFile")>();
  // the decoder's copy of a local file (the real one reads it through the asset protocol)
  return { ...real, materializeFile: vi.fn(async (f: File) => new File(["bytes"], f.name, { type: f.type })) };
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
