import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { clearConviteImageCache, hasHighResPhoto, loadConviteImage, loadFirstSource, photoSources } from "./images";
import type { ConviteItem } from "./model";

// pictures whose address contains "bad" fail to load; every attempt is recorded
const attempts: { src: string; crossOrigin: string | null }[] = [];
class FakeImage {
  crossOrigin: string | null = null;
  decoding = "";
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  set src(v: string) {
    attempts.push({ src: v, crossOrigin: this.crossOrigin });
    queueMicrotask(() => (v.includes("bad") ? this.onerror?.() : this.onload?.()));
  }
}

beforeEach(() => {
  attempts.length = 0;
  clearConviteImageCache();
  vi.stubGlobal("Image", FakeImage);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KESTRO_IPC__;
});

describe("loadConviteImage", () => {
  it("loads a source once, and tries a failed one again", async () => {
    const a = await loadConviteImage("data:image/png;base64,AAAA");
    expect(await loadConviteImage("data:image/png;base64,AAAA")).toBe(a);
    await expect(loadConviteImage("https://bad.example/x.jpg")).rejects.toThrow("Não foi possível carregar a imagem.");
    await expect(loadConviteImage("https://bad.example/x.jpg")).rejects.toThrow();
    expect(attempts.map((t) => t.src)).toEqual([
      "data:image/png;base64,AAAA",
      "https://bad.example/x.jpg",
      "https://bad.example/x.jpg",
    ]);
    // outside the application a remote address loads directly with anonymous cross-origin access
    expect(attempts[1].crossOrigin).toBe("anonymous");
  });

  it("in the application downloads a remote image once and loads it from memory", async () => {
    const invoke = vi.fn(async (_cmd: string, _args: unknown) => ({ path: "/cache/p 1.jpg", bytes: 3 }));
    window.__KESTRO_IPC__ = { invoke, registerChannel: () => {}, unregisterChannel: () => {} };
    const fetched: string[] = [];
    vi.stubGlobal(
      "fetch",
      async (u: string) => (fetched.push(u), { ok: true, blob: async () => new Blob([new Uint8Array([1, 2, 3])]) }),
    );
    const created = vi.fn(() => "blob:app/1");
    const had = Object.getOwnPropertyDescriptor(URL, "createObjectURL");
    Object.defineProperty(URL, "createObjectURL", { value: created, configurable: true });
    onTestFinished(() => {
      if (had) Object.defineProperty(URL, "createObjectURL", had);
      else delete (URL as { createObjectURL?: unknown }).createObjectURL;
    });
    await loadConviteImage("https://s3.example/a.jpg");
    await loadConviteImage("https://s3.example/a.jpg");
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][0]).toBe("download_image");
    expect(invoke.mock.calls[0][1]).toMatchObject({ url: "https://s3.example/a.jpg" });
    expect(fetched).toEqual(["asset://localhost/%2Fcache%2Fp%201.jpg"]);
    expect(attempts).toEqual([{ src: "blob:app/1", crossOrigin: null }]);
  });

  it("reports a download that fails as a failed load", async () => {
    window.__KESTRO_IPC__ = {
      invoke: async () => Promise.reject("HTTP 404"),
      registerChannel: () => {},
      unregisterChannel: () => {},
    };
    await expect(loadConviteImage("https://s3.example/missing.jpg")).rejects.toThrow(
      "Não foi possível carregar a imagem.",
    );
  });
});

describe("loadFirstSource", () => {
  it("answers the first source that loads, logging each fallback", async () => {
    const img = await loadFirstSource(["", "bad:1", null, "ok:2", "ok:3"], "Foto 1");
    expect(attempts.map((t) => t.src)).toEqual(["bad:1", "ok:2"]);
    expect(img).toBeInstanceOf(FakeImage);
    expect(console.warn).toHaveBeenCalledWith(
      "[convite] fonte indisponível para",
      "Foto 1",
      "bad:1",
      "  tentando a próxima",
    );
  });

  it("rejects with the last error, or without sources with its own text", async () => {
    await expect(loadFirstSource(["bad:1", "bad:2"], "x")).rejects.toThrow("Não foi possível carregar a imagem.");
    await expect(loadFirstSource(["", null], "x")).rejects.toThrow("Sem foto para desenhar.");
  });
});

describe("photo sources", () => {
  const item = (foto: Partial<ConviteItem["fotos"][number]> | null) =>
    ({
      fotos: foto ? [{ fotoId: 1, nomeArquivo: "a.jpg", url: "", thumbUrl: "", origem: "local", ...foto }] : [],
    }) as unknown as ConviteItem;

  it("orders local file, then full size or thumbnail by the wanted quality", () => {
    const it1 = item({ localPath: "/fotos/a.jpg", url: "U", thumbUrl: "T" });
    expect(photoSources(it1, 0, false)).toEqual(["T", "U"]);
    window.__KESTRO_IPC__ = { invoke: async () => null, registerChannel: () => {}, unregisterChannel: () => {} };
    expect(photoSources(it1, 0, true)).toEqual(["asset://localhost/%2Ffotos%2Fa.jpg", "U", "T"]);
    expect(photoSources(it1, 1, true)).toEqual([]);
    expect(photoSources(null, 0, true)).toEqual([]);
  });

  it.each([
    [{ localPath: "/a.jpg" }, true],
    [{ url: "https://x/a.jpg" }, true],
    [{ thumbUrl: "https://x/t.jpg" }, false],
    [null, false],
  ])("hasHighResPhoto(%o) is %s", (foto, want) => {
    expect(hasHighResPhoto(item(foto))).toBe(want);
  });
});
