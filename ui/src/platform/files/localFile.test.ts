import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import {
  assetUrl,
  bodyParts,
  type BodyPart,
  composeBlob,
  isLazyBlob,
  LOCAL_READ_PIECE,
  LocalFile,
  LocalFileChangedError,
  materializeFile,
  readLocalFileAsFile,
  shellBodyParts,
} from "./localFile";

const realFetch = window.fetch;
afterEach(() => {
  window.fetch = realFetch;
});

/** An asset protocol over one in-memory file, answering ranges and recording them. */
function assetServer(path: string, data: Uint8Array, allowed: () => boolean) {
  const ranges: string[] = [];
  window.fetch = vi.fn(async (u: RequestInfo | URL, init?: RequestInit) => {
    if (String(u) !== assetUrl(path)) return new Response("", { status: 404 });
    if (!allowed()) return new Response("", { status: 403 });
    const range = new Headers(init?.headers).get("range") ?? "";
    ranges.push(range);
    const [a, b] = range.slice(6).split("-").map(Number);
    const piece = data.slice(a, b + 1);
    return new Response(piece, {
      status: 206,
      headers: { "content-type": "image/jpeg", "content-range": `bytes ${a}-${b}/${data.length}` },
    });
  }) as typeof window.fetch;
  return ranges;
}

describe("readLocalFileAsFile", () => {
  const path = "/fotos/turma 3/IMG 1#.jpg";
  const size = 2 * LOCAL_READ_PIECE + 5;
  const data = new Uint8Array(size).map((_, i) => (i * 7) & 0xff);

  it("is refused until the path is allowed, then reads by ranges without a whole read", async () => {
    const shell = installFakeShell();
    let allowed = false;
    shell.commands.set("authorize_asset_paths", (a) => {
      expect(a).toEqual({ paths: [path] });
      allowed = true;
      return null;
    });
    shell.commands.set("ltv_file_size", () => size);
    const ranges = assetServer(path, data, () => allowed);
    try {
      window.fetch = ((orig) =>
        (async (u: RequestInfo | URL, init?: RequestInit) => orig(u, init)) as typeof window.fetch)(window.fetch);
      const file = await readLocalFileAsFile(path, "");
      expect(file).toMatchObject({ name: "IMG 1#.jpg", type: "image/jpeg", size });
      expect(isLazyBlob(file)).toBe(true);
      expect(ranges).toEqual(["bytes=0-0"]);
      const mid = new Uint8Array(await file.slice(LOCAL_READ_PIECE - 2, LOCAL_READ_PIECE + 3).arrayBuffer());
      expect([...mid]).toEqual([...data.slice(LOCAL_READ_PIECE - 2, LOCAL_READ_PIECE + 3)]);
      ranges.length = 0;
      const whole = new Uint8Array(await (await materializeFile(file)).arrayBuffer());
      expect(Buffer.from(whole).equals(Buffer.from(data))).toBe(true);
      expect(ranges).toEqual([
        `bytes=0-${LOCAL_READ_PIECE - 1}`,
        `bytes=${LOCAL_READ_PIECE}-${2 * LOCAL_READ_PIECE - 1}`,
        `bytes=${2 * LOCAL_READ_PIECE}-${size - 1}`,
      ]);
    } finally {
      shell.uninstall();
    }
  });

  it("fails with the asset answer's status, and passes the allow-list's refusal on", async () => {
    assetServer(path, data, () => false);
    await expect(readLocalFileAsFile(path, "x.jpg")).rejects.toThrow("Falha ao ler o arquivo (403)");
    const shell = installFakeShell();
    shell.commands.set("authorize_asset_paths", () => {
      throw "caminho não permitido";
    });
    try {
      await expect(readLocalFileAsFile(path, "x.jpg")).rejects.toBe("caminho não permitido");
    } finally {
      shell.uninstall();
    }
  });

  it.each([
    ["/fotos/IMG_1.JPG", "image/jpeg"],
    ["/fotos/a.jpeg", "image/jpeg"],
    ["/fotos/b.png", "image/png"],
    ["/fotos/c.tiff", "image/tiff"],
    ["/fotos/d.heic", "image/heic"],
    ["/fotos/e.raw", "application/octet-stream"],
    ["/fotos/semextensao", "application/octet-stream"],
  ])("knows %s as %s when the asset answer's type is hidden from the page", async (file, type) => {
    // the real window shows the page no header of the asset answer (another origin)
    window.fetch = vi.fn(
      async () => new Response(new Uint8Array([0xff]), { status: 206 }),
    ) as unknown as typeof window.fetch;
    const shell = installFakeShell();
    shell.commands.set("authorize_asset_paths", () => null);
    shell.commands.set("ltv_file_size", () => 10);
    try {
      const read = await readLocalFileAsFile(file, "foto");
      expect(read.type).toBe(type);
      expect(isLazyBlob(read)).toBe(true);
    } finally {
      shell.uninstall();
    }
  });

  it.each([
    ["/fotos/IMG_1.JPG", 10, [], "image/jpeg"],
    ["/fotos/b.png", 10, [], "image/png"],
    // the name tells no image type, or the file is empty: the first byte is still asked for
    ["/fotos/e.raw", 10, ["bytes=0-0"], null],
    ["/fotos/vazio.jpg", 0, ["bytes=0-0"], null],
  ])(
    "for a file the shell sends itself, %s (%i bytes) is probed only when needed",
    async (file, bytes, probes, type) => {
      const ranges = assetServer(file, new Uint8Array(bytes), () => true);
      const shell = installFakeShell();
      const asked: string[] = [];
      shell.commands.set("authorize_asset_paths", () => void asked.push("authorize"));
      shell.commands.set("ltv_file_size", () => bytes);
      try {
        const read = await readLocalFileAsFile(file, "", { sentByShell: true });
        expect(ranges).toEqual(probes);
        expect(asked).toEqual(["authorize"]);
        expect(read.size).toBe(bytes);
        if (type) expect(read).toMatchObject({ type, name: file.slice(7) });
        if (bytes) expect(isLazyBlob(read)).toBe(true);
      } finally {
        shell.uninstall();
      }
    },
  );

  it("composes a multipart body whose slices cross its parts", async () => {
    assetServer(path, data, () => true);
    const file = await readLocalFileAsFile(path, "a.jpg");
    const body = composeBlob(["head|", file.slice(0, 10), "|tail"], "multipart/form-data");
    expect(body.size).toBe(20);
    const text = new Uint8Array(await body.slice(3, 17).arrayBuffer());
    const expected = new Uint8Array(
      [..."d|"]
        .map((c) => c.charCodeAt(0))
        .concat(
          [...data.slice(0, 10)],
          [..."|t"].map((c) => c.charCodeAt(0)),
        ),
    );
    expect(text).toEqual(expected);
    expect(isLazyBlob(composeBlob(["a", new Blob(["b"])], ""))).toBe(false);
    // what a sender reading files itself gets: the bytes around, the file range in between
    const parts = bodyParts(body.slice(3, 17));
    const shape = (p: BodyPart) =>
      p.kind === "file"
        ? { kind: p.kind, path: p.path, offset: p.offset, size: p.size, whole: p.whole }
        : { kind: p.kind, size: p.blob.size };
    expect(parts.map(shape)).toEqual([
      { kind: "bytes", size: 2 },
      { kind: "file", path, offset: 0, size: 10, whole: false },
      { kind: "bytes", size: 2 },
    ]);
    // the shell reads a whole file from disk by its path; a stretch of one comes as bytes, and so
    // does the text around it, without reading a Blob back
    const whole = await shellBodyParts(composeBlob(["head|", file, "|tail"], ""));
    expect(
      whole.map((p) => (p instanceof Blob ? p.size : ArrayBuffer.isView(p) ? new TextDecoder().decode(p) : p)),
    ).toEqual(["head|", { path }, "|tail"]);
    const stretch = await shellBodyParts(body);
    expect(stretch[1]).toEqual(new Uint8Array(data.slice(0, 10)));
  });
});

describe("LocalFile read by the shell's file reader", () => {
  const path = "/fotos/turma 3/IMG 2#.jpg";
  const size = 2 * LOCAL_READ_PIECE + 5;
  const data = new Uint8Array(size).map((_, i) => (i * 13 + 1) & 0xff);
  type Answer = { status: number; text: string; bytes: Uint8Array<ArrayBuffer> | null };

  /** The fake shell with a stand-in of the web process's reader; records what it is asked. */
  function withReader(answer: (p: string, start: number, end: number) => Promise<Answer>) {
    const shell = installFakeShell();
    const asked: Array<[string, number, number]> = [];
    (window.__KESTRO_IPC__ as unknown as { readFile: typeof answer }).readFile = (p, start, end) => {
      asked.push([p, start, end]);
      return answer(p, start, end);
    };
    return { shell, asked };
  }

  it("reads every piece by the reader, by the file's own path, and never by the asset protocol", async () => {
    const ranges = assetServer(path, data, () => true);
    const { shell, asked } = withReader(async (p, start, end) => ({
      status: 200,
      text: "",
      bytes: p === path ? data.slice(start, end) : null,
    }));
    try {
      const file = new LocalFile(path, "IMG 2#.jpg", "image/jpeg", size, 0);
      const whole = new Uint8Array(await (await materializeFile(file)).arrayBuffer());
      expect(Buffer.from(whole).equals(Buffer.from(data))).toBe(true);
      const mid = new Uint8Array(await file.slice(LOCAL_READ_PIECE - 2, LOCAL_READ_PIECE + 3).arrayBuffer());
      expect([...mid]).toEqual([...data.slice(LOCAL_READ_PIECE - 2, LOCAL_READ_PIECE + 3)]);
      expect(await file.slice(7, 7).arrayBuffer()).toHaveProperty("byteLength", 0);
      expect(asked).toEqual([
        [path, 0, LOCAL_READ_PIECE],
        [path, LOCAL_READ_PIECE, 2 * LOCAL_READ_PIECE],
        [path, 2 * LOCAL_READ_PIECE, size],
        [path, LOCAL_READ_PIECE - 2, LOCAL_READ_PIECE + 3],
      ]);
      expect(ranges).toEqual([]);
    } finally {
      shell.uninstall();
    }
  });

  // The same refusal or change, met by the reader and by the asset protocol, is the same error.
  it.each([
    ["outside the asset scope", 403, "Falha ao ler o arquivo (403)"],
    ["missing", 404, "Falha ao ler o arquivo (404)"],
    ["unreadable", 500, "Falha ao ler o arquivo (500)"],
    ["shrunk under the read", 200, "O arquivo mudou durante o envio."],
  ])("a file %s fails the same by the reader and by the asset protocol", async (_, status, message) => {
    const file = new LocalFile(path, "a.jpg", "image/jpeg", 10, 0).slice(2, 8);
    // the asset protocol's answer: the status, or two bytes short
    window.fetch = vi.fn(
      async () => new Response(status === 200 ? data.slice(2, 6) : "", { status: status === 200 ? 206 : status }),
    ) as unknown as typeof window.fetch;
    const byAsset = await file.arrayBuffer().catch((e: unknown) => e);
    const { shell } = withReader(async () =>
      status === 200 ? { status, text: "", bytes: data.slice(2, 6) } : { status, text: "refused", bytes: null },
    );
    try {
      const byReader = await file.arrayBuffer().catch((e: unknown) => e);
      for (const err of [byAsset, byReader]) {
        expect(err).toBeInstanceOf(Error);
        expect((err as Error).message).toBe(message);
        expect(err instanceof LocalFileChangedError).toBe(status === 200);
      }
      expect(window.fetch).toHaveBeenCalledTimes(1); // the asset read only, never the reader's
    } finally {
      shell.uninstall();
    }
  });

  it("reads by the asset protocol where the window has no reader, or the reader does not take the call", async () => {
    const ranges = assetServer(path, data, () => true);
    const file = new LocalFile(path, "a.jpg", "image/jpeg", 10, 0);
    expect([...new Uint8Array(await file.arrayBuffer())]).toEqual([...data.slice(0, 10)]);
    const { shell, asked } = withReader(() => Promise.reject("the file could not be asked of the shell"));
    try {
      expect([...new Uint8Array(await file.slice(3).arrayBuffer())]).toEqual([...data.slice(3, 10)]);
      expect(asked).toEqual([[path, 3, 10]]);
      expect(ranges).toEqual(["bytes=0-9", "bytes=3-9"]);
    } finally {
      shell.uninstall();
    }
  });
});
