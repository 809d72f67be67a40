import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import {
  getSystemInfo,
  isOriginalWithoutProcessing,
  originalWithoutProcessingEvent,
  ramTierIndex,
  recommendedConcurrencyForRam,
  setAutoConcurrency,
  setManualConcurrency,
  setOriginalWithoutProcessing,
  setRecommendedConcurrency,
  uploadConcurrency,
} from "./options";
import { jpgName, newUploadId, prepareGalleryUpload, uploadIdentity, validateUploadFile } from "./prepare";
import { answerVariantJob } from "./variantJobs";
import { jpegBytes, pngBytes, tiffBytes, webpBytes } from "./testImages";

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("validateUploadFile", () => {
  const GiB = 1024 ** 3;
  it.each([
    ["gallery", "foto.HEIC", 10, undefined],
    ["entrega", "foto.heic", 10, "formato não compatível com as variantes JPEG"],
    ["selecao", "foto.tiff", 10, "formato não compatível com as variantes JPEG"],
    ["gallery", "foto.tif", 10, undefined],
    ["gallery", "semextensao", 10, "formato de imagem não suportado"],
    ["selecao", "jpg", 10, undefined],
    ["entrega", "leia.txt", 10, "formato não compatível com as variantes JPEG"],
    ["gallery", "vazio.png", 0, "arquivo vazio"],
    ["gallery", "grande.jpg", GiB, undefined],
    ["gallery", "grande.jpg", GiB + 1, "arquivo maior que 1 GB"],
    ["selecao", "caminho.webp", undefined, undefined],
    ["gallery", "vazio.txt", 0, "formato de imagem não suportado"],
  ] as const)("%s %s (%s bytes)", (kind, name, size, reason) => {
    expect(validateUploadFile(kind, name, size)).toBe(reason);
  });
});

describe("names and identities", () => {
  it.each([
    ["foto.png", "foto.jpg"],
    ["  a.b.webp ", "a.b.jpg"],
    ["sem", "sem.jpg"],
    ["ponto.", "ponto..jpg"],
    ["", "imagem.jpg"],
    ["   ", "imagem.jpg"],
    [".hidden", ".jpg"],
  ])("jpgName(%j) = %j", (name, out) => {
    expect(jpgName(name)).toBe(out);
  });

  it("gives one identity to the same name and size without paths, and tells paths apart", () => {
    expect(uploadIdentity("gallery", 7, "IMG_01.JPG", 500)).toBe("gallery:7:img_01.jpg:500");
    expect(uploadIdentity("gallery", 7, "img_01.jpg", 500)).toBe(uploadIdentity("gallery", 7, "IMG_01.JPG", 500));
    expect(uploadIdentity("gallery", 7, "a.jpg", 5, "/x/a.jpg")).not.toBe(
      uploadIdentity("gallery", 7, "a.jpg", 5, "/y/a.jpg"),
    );
    expect(uploadIdentity("selecao", 7, "a.jpg", 5)).not.toBe(uploadIdentity("gallery", 7, "a.jpg", 5));
  });

  it("draws ids from the engine's UUIDs, else a time-based one", () => {
    expect(newUploadId()).toMatch(/^[0-9a-f-]{36}$/);
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(newUploadId()).toMatch(/^u\d+-[0-9a-z]+$/);
    } finally {
      delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
  });
});

describe("worker count", () => {
  function withNavigator(extra: Record<string, unknown>, run: () => void) {
    const keys = Object.keys(extra);
    for (const k of keys) Object.defineProperty(navigator, k, { value: extra[k], configurable: true });
    try {
      run();
    } finally {
      for (const k of keys) delete (navigator as unknown as Record<string, unknown>)[k];
    }
  }

  it.each([
    ["0", 8],
    ["abc", 8],
    [null, 8],
    ["12", 8],
    ["2.6", 3],
    ["-3", 8],
    ["1", 1],
  ])("manual count stored as %j gives %i", (stored, n) => {
    setAutoConcurrency(false);
    if (stored !== null) window.localStorage.setItem("kestro_uploader_upload_concurrency", stored);
    expect(uploadConcurrency()).toBe(n);
  });

  it("follows the memory tiers automatically, and the connection", () => {
    expect([2, 4, 4.1, 8, 15.9, 16, 64].map((g) => recommendedConcurrencyForRam(g))).toEqual([2, 2, 4, 4, 6, 6, 8]);
    expect(recommendedConcurrencyForRam(null)).toBe(4);
    expect(ramTierIndex(null)).toBe(-1);
    expect(ramTierIndex(15.9)).toBe(2);
    withNavigator({ deviceMemory: 8 }, () => expect(uploadConcurrency()).toBe(4));
    expect(uploadConcurrency()).toBe(4);
    setRecommendedConcurrency(12);
    expect(window.localStorage.getItem("kestro_uploader_upload_recommended")).toBe("8");
    withNavigator({ connection: { effectiveType: "3g" } }, () => expect(uploadConcurrency()).toBe(2));
    withNavigator({ connection: { saveData: true }, deviceMemory: 64 }, () => expect(uploadConcurrency()).toBe(1));
    withNavigator({ connection: { effectiveType: "slow-2g" } }, () => expect(uploadConcurrency()).toBe(1));
    setManualConcurrency(0.2);
    expect(window.localStorage.getItem("kestro_uploader_upload_concurrency")).toBe("1");
  });
});

describe("unprocessed originals and system information", () => {
  it("stores the option and tells the page", () => {
    const seen: unknown[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent<boolean>).detail);
    window.addEventListener(originalWithoutProcessingEvent, on);
    expect(isOriginalWithoutProcessing()).toBe(false);
    setOriginalWithoutProcessing(true);
    expect(isOriginalWithoutProcessing()).toBe(true);
    setOriginalWithoutProcessing(false);
    window.removeEventListener(originalWithoutProcessingEvent, on);
    expect(seen).toEqual([true, false]);
    expect(originalWithoutProcessingEvent).toBe("kestro:original-sem-processamento");
  });

  it("reads the shell's figures, falling back to the browser's", async () => {
    const shell = installFakeShell();
    try {
      shell.commands.set("system_info", () => ({ totalMemBytes: 16 * 1024 ** 3, cpuCount: 12 }));
      expect(await getSystemInfo()).toEqual({ ramGb: 16, cpuCount: 12 });
      shell.commands.set("system_info", () => ({ totalMemBytes: 0, cpuCount: 0 }));
      expect(await getSystemInfo()).toEqual({ ramGb: null, cpuCount: 0 });
      shell.commands.set("system_info", () => {
        throw "falhou";
      });
      expect((await getSystemInfo()).ramGb).toBeNull();
    } finally {
      shell.uninstall();
    }
  });
});

describe("prepareGalleryUpload", () => {
  it("sends what it cannot decode unchanged", async () => {
    const text = new File(["abc"], "a.txt", { type: "text/plain" });
    expect(await prepareGalleryUpload(text)).toEqual({ file: text, resized: false, originalSize: 3, finalSize: 3 });
    const broken = new File(["not a png"], "b.png", { type: "image/png" });
    expect(await prepareGalleryUpload(broken)).toEqual({ file: broken, resized: false, originalSize: 9, finalSize: 9 });
  });
});

describe("decoding before a photo is sent", () => {
  /** An engine decoder answering bitmaps of the given size; records what it was asked. */
  const decoder = (width: number, height: number, fails = false) => {
    const asked: [Blob, ImageBitmapOptions | undefined][] = [];
    vi.stubGlobal("createImageBitmap", async (source: Blob, options?: ImageBitmapOptions) => {
      asked.push([source, options]);
      if (fails) throw new DOMException("Cannot decode the data in the argument to createImageBitmap");
      return { width, height, close() {} };
    });
    return asked;
  };
  afterEach(() => vi.unstubAllGlobals());

  it("decodes a gallery JPEG whole to learn its size, and sends its bytes untouched", async () => {
    const asked = decoder(6000, 4000);
    const file = new File([jpegBytes(6000, 4000)], "IMG_0001.jpg", { type: "image/jpeg" });
    const out = await prepareGalleryUpload(file);
    expect(out).toEqual({
      file,
      resized: false,
      originalSize: file.size,
      finalSize: file.size,
      width: 6000,
      height: 4000,
    });
    // one full decode: no resize that would let the engine skip the picture's data
    expect(asked).toHaveLength(1);
    expect(asked[0][1]?.resizeWidth).toBeUndefined();
  });

  // [name, file, message] — refused before the decoder is asked anything
  const refused: [string, File, RegExp][] = [
    [
      "truncated JPEG",
      new File([jpegBytes(320, 240, { scans: 5 }).slice(0, 200)], "cortada.jpg", { type: "image/jpeg" }),
      /^Arquivo JPEG incompleto/,
    ],
    ["PNG of 16384²", new File([pngBytes(16384, 16384)], "enorme.png", { type: "image/png" }), /^Imagem grande demais/],
    [
      "animated WebP",
      new File([webpBytes("anim", 4000, 3000, 200)], "anim.webp", { type: "image/webp" }),
      /^Imagem animada grande demais/,
    ],
    [
      "JPEG of 2,000 scans",
      new File([jpegBytes(320, 240, { scans: 2000 })], "scans.jpg", { type: "image/jpeg" }),
      /^JPEG com 2000 varreduras/,
    ],
  ];
  it.each(refused)("refuses a %s for a gallery without decoding it", async (_name, file, message) => {
    const asked = decoder(1, 1);
    await expect(prepareGalleryUpload(file)).rejects.toThrow(message);
    expect(asked).toHaveLength(0);
  });

  it.each(refused)(
    "refuses a %s for a selection, a delivery or a gallery in the variants' worker, keeping its fault",
    async (_name, file, message) => {
      const asked = decoder(1, 1);
      for (const kind of ["selecao", "entrega", "galeria"] as const) {
        const bytes = await file.arrayBuffer();
        const reply = await answerVariantJob({ id: 1, kind, bytes, name: file.name, type: file.type, lastModified: 0 });
        expect(reply).toEqual({ id: 1, ok: false, error: expect.stringMatching(message), fault: expect.any(String) });
      }
      expect(asked).toHaveLength(0);
    },
  );

  it("sends a TIFF or a photo the decoder rejects to a gallery unchanged, and tells variants why in Portuguese", async () => {
    const asked = decoder(1, 1, true);
    const tiff = new File([tiffBytes()], "scan.tif", { type: "image/tiff" });
    expect(await prepareGalleryUpload(tiff)).toMatchObject({ file: tiff, resized: false });
    expect(asked).toHaveLength(0);
    const png = new File([pngBytes(800, 600)], "quebrada.png", { type: "image/png" });
    expect(await prepareGalleryUpload(png)).toMatchObject({ file: png, resized: false });
    const reply = await answerVariantJob({
      id: 2,
      kind: "entrega",
      bytes: await png.arrayBuffer(),
      name: png.name,
      type: png.type,
      lastModified: 0,
    });
    expect(reply).toEqual({
      id: 2,
      ok: false,
      error: expect.stringMatching(/^Não foi possível decodificar a imagem/),
      fault: "decodificacao",
    });
    // a gallery's JPEG the decoder rejects goes unchanged: the worker answers no size
    const jpeg = new File([jpegBytes(320, 240)], "rejeitada.jpg", { type: "image/jpeg" });
    const forGallery = await answerVariantJob({
      id: 3,
      kind: "galeria",
      bytes: await jpeg.arrayBuffer(),
      name: jpeg.name,
      type: jpeg.type,
      lastModified: 0,
    });
    expect(forGallery).toMatchObject({ id: 3, ok: true, width: 0, height: 0, original: null, thumb: null });
  });
});
