// What the page reads of an image before its decoder may see it: size, frames, a JPEG's scans and
// whether its data reaches the end of the picture; and which files are refused, with what text.
import { describe, expect, it } from "vitest";
import {
  checkDecodable,
  ImageFileError,
  isImageFileFault,
  MAX_JPEG_SCANS,
  readImageInfo,
  type ImageInfo,
} from "./imageHeader";
import { bmpBytes, gifBytes, jpegBytes, pngBytes, tiffBytes, webpBytes } from "./testImages";

describe("image header", () => {
  const full = jpegBytes(6000, 4000);
  // [name, bytes, what the header says]
  const cases: [string, Uint8Array, Partial<ImageInfo>][] = [
    ["baseline JPEG", full, { format: "jpeg", width: 6000, height: 4000, scans: 1, complete: true }],
    ["progressive JPEG", jpegBytes(800, 600, { scans: 10 }), { scans: 10, complete: true }],
    ["JPEG with bytes after its end", jpegBytes(80, 60, { trailer: [1, 2, 3, 0xff] }), { complete: true }],
    ["JPEG without its end marker", jpegBytes(80, 60, { noEnd: true }), { scans: 1, complete: false }],
    ["JPEG cut inside its scan", full.slice(0, full.length - 5), { width: 6000, scans: 1, complete: false }],
    ["JPEG cut inside its headers", full.slice(0, 100), { width: 6000, scans: 0, complete: false }],
    ["PNG", pngBytes(16384, 16384), { format: "png", width: 16384, height: 16384, frames: 1 }],
    ["animated PNG", pngBytes(640, 480, 24), { format: "png", frames: 24 }],
    ["lossy WebP", webpBytes("lossy", 1200, 900), { format: "webp", width: 1200, height: 900 }],
    ["lossless WebP", webpBytes("lossless", 16384, 3), { format: "webp", width: 16384, height: 3 }],
    ["animated WebP", webpBytes("anim", 4000, 3000, 12), { format: "webp", width: 4000, height: 3000, frames: 12 }],
    ["animated GIF", gifBytes(320, 200, 5), { format: "gif", width: 320, height: 200, frames: 5 }],
    ["top-down BMP", bmpBytes(1024, -768), { format: "bmp", width: 1024, height: 768 }],
    ["TIFF", tiffBytes(), { format: "tiff", width: 0 }],
  ];
  it.each(cases)("%s", (_name, bytes, expected) => {
    expect(readImageInfo(bytes)).toMatchObject(expected);
  });

  it("reads a scan's data past stuffed bytes and restart markers, not stopping at them", () => {
    // a scan whose data holds FF00 and FFD0..FFD7 only: the end marker is the first real marker
    const bytes = jpegBytes(8, 8);
    const info = readImageInfo(bytes);
    expect(info).toMatchObject({ scans: 1, complete: true });
    expect(readImageInfo(bytes.slice(0, bytes.length - 2))).toMatchObject({ complete: false });
  });
});

describe("what the decoder may be given", () => {
  const refused = (bytes: Uint8Array): ImageFileError => {
    try {
      checkDecodable(bytes);
    } catch (err) {
      expect(err).toBeInstanceOf(ImageFileError);
      return err as ImageFileError;
    }
    throw new Error("accepted");
  };

  it.each([
    ["100 MP photo", jpegBytes(11648, 8736)],
    ["progressive JPEG of ten scans", jpegBytes(6000, 4000, { scans: 10 })],
    ["JPEG with bytes after its end", jpegBytes(80, 60, { trailer: [0, 0, 0] })],
    ["short animation", webpBytes("anim", 800, 600, 30)],
    ["PNG", pngBytes(4000, 3000)],
  ])("accepts a %s", (_name, bytes) => {
    expect(() => checkDecodable(bytes)).not.toThrow();
  });

  const full = jpegBytes(320, 240);
  // [name, bytes, fault, message]
  const cases: [string, Uint8Array, string, RegExp][] = [
    [
      "780 KB-style PNG of 16384²",
      pngBytes(16384, 16384),
      "grande",
      /^Imagem grande demais para abrir: 16384 × 16384 pixels \(268,4 MP\); o limite é de 120 MP\.$/,
    ],
    ["lossless WebP of 12000 × 12000", webpBytes("lossless", 12000, 12000), "grande", /^Imagem grande demais/],
    [
      "animated WebP of 200 large frames",
      webpBytes("anim", 4000, 3000, 200),
      "grande",
      /^Imagem animada grande demais para abrir: 200 quadros de 4000 × 3000 pixels/,
    ],
    ["animated GIF of many frames", gifBytes(2000, 2000, 40), "grande", /^Imagem animada grande demais/],
    ["JPEG of 2,000 scans", jpegBytes(320, 240, { scans: 2000 }), "varreduras", /^JPEG com 2000 varreduras/],
    [
      "200-byte cut of a JPEG",
      jpegBytes(320, 240, { scans: 5 }).slice(0, 200),
      "incompleto",
      /^Arquivo JPEG incompleto: os dados terminam antes do fim da imagem\.$/,
    ],
    ["JPEG cut inside its headers", full.slice(0, 60), "incompleto", /^Arquivo JPEG incompleto/],
    ["JPEG cut before its last scan ends", full.slice(0, full.length - 4), "incompleto", /^Arquivo JPEG incompleto/],
    ["JPEG without its end marker", jpegBytes(320, 240, { noEnd: true }), "incompleto", /^Arquivo JPEG incompleto/],
    [
      "JPEG without a frame header",
      new Uint8Array([0xff, 0xd8, 0xff, 0xd9]),
      "danificado",
      /^Arquivo de imagem danificado/,
    ],
    ["TIFF", tiffBytes(), "formato", /^Formato de imagem não suportado para edição ou conversão \(TIFF\)\.$/],
    ["text named .jpg", new TextEncoder().encode("not an image"), "formato", /\(desconhecido\)/],
  ];
  it.each(cases)("refuses a %s", (_name, bytes, fault, message) => {
    const err = refused(bytes);
    expect(err.fault).toBe(fault);
    expect(err.message).toMatch(message);
    // the engine keeps only the text: it still tells a fault of the file
    expect(isImageFileFault(err.message)).toBe(true);
  });

  it("allows as many scans as the bound, not one more", () => {
    expect(() => checkDecodable(jpegBytes(64, 64, { scans: MAX_JPEG_SCANS }))).not.toThrow();
    expect(refused(jpegBytes(64, 64, { scans: MAX_JPEG_SCANS + 1 })).fault).toBe("varreduras");
  });

  it("tells connection failures apart from faults of the file", () => {
    expect(isImageFileFault("Falha de conexão ao enviar arquivo.")).toBe(false);
    expect(isImageFileFault(new Error("Falha no upload (503)"))).toBe(false);
    expect(isImageFileFault("O arquivo mudou durante o envio.")).toBe(true);
  });
});
