import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { savePrintFile } from "../files/nativeFiles";
import { BYTES_PIECE, BytesNotSentError, sendBytes } from "./bytes";

const HANDLE = "0123456789abcdef0123456789abcdef";

describe("bytes handed to the shell", () => {
  let shell: FakeShell;
  const realFetch = window.fetch;
  let posts: Array<{ url: string; body: Uint8Array; blob: boolean }>;
  let answer: (url: string) => Response;

  beforeEach(() => {
    shell = installFakeShell();
    posts = [];
    answer = (url) => new Response(url.includes("/new/") ? HANDLE : "0");
    window.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const body = init?.body;
      posts.push({
        url: String(input),
        body: new Uint8Array(await new Response(body as BodyInit).arrayBuffer()),
        blob: body instanceof Blob,
      });
      return answer(String(input));
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  it.each([
    [
      "a view into a larger buffer",
      (b: Uint8Array<ArrayBuffer>) => new Uint8Array([9, ...b, 9]).subarray(1, b.length + 1),
    ],
    ["a Blob", (b: Uint8Array<ArrayBuffer>) => new Blob([b])],
    ["an ArrayBuffer", (b: Uint8Array<ArrayBuffer>) => b.slice().buffer],
  ])("posts %s raw, in order, in pieces, never as a Blob", async (_name, make) => {
    const bytes = new Uint8Array([0x25, 0x50, 0, 0xff, 0x80, 10, 13, 0, 7, 0xfe, 1]);
    expect(await sendBytes(make(bytes), { piece: 4 })).toBe(HANDLE);
    expect(posts.map((p) => [p.url, p.body.byteLength])).toEqual([
      [`app://localhost/__kestro/body/new/${bytes.length}`, 4],
      [`app://localhost/__kestro/body/${HANDLE}`, 4],
      [`app://localhost/__kestro/body/${HANDLE}`, 3],
    ]);
    expect(posts.some((p) => p.blob)).toBe(false);
    const joined = new Uint8Array(bytes.length);
    let at = 0;
    for (const p of posts) {
      joined.set(p.body, at);
      at += p.body.byteLength;
    }
    expect(joined).toEqual(bytes);
  });

  it("posts a megabyte at a time by default; an empty body is one empty post", async () => {
    await sendBytes(new Uint8Array(BYTES_PIECE + 1));
    expect(posts.map((p) => p.body.byteLength)).toEqual([BYTES_PIECE, 1]);
    posts = [];
    expect(await sendBytes(new Uint8Array(0))).toBe(HANDLE);
    expect(posts.map((p) => [p.url, p.body.byteLength])).toEqual([["app://localhost/__kestro/body/new/0", 0]]);
  });

  it("tells the user, in Portuguese, why the shell refused the bytes", async () => {
    answer = () => new Response("too many bytes waiting in the shell", { status: 413 });
    await expect(sendBytes(new Uint8Array(5))).rejects.toThrow(
      new BytesNotSentError("too many bytes waiting in the shell"),
    );
    answer = () => new Response("<html>");
    await expect(sendBytes(new Uint8Array(5))).rejects.toThrow(BytesNotSentError);
    shell.uninstall();
    await expect(sendBytes(new Uint8Array(5))).rejects.toThrow(
      "Não foi possível entregar os dados do arquivo ao aplicativo: recurso disponível apenas no aplicativo desktop.",
    );
  });

  it("saves a print file from bytes by their handle, and from Base64 text as before", async () => {
    shell.commands.set("save_print_file", (a) => `${a.dir}/${a.filename}`);
    expect(await savePrintFile("/srv/p", "convites.pdf", new Uint8Array([37, 80, 68, 70]))).toBe("/srv/p/convites.pdf");
    await savePrintFile("/srv/p", "a.jpg", "data:image/jpeg;base64,QUJD");
    expect(shell.calls.filter((c) => c.cmd === "save_print_file").map((c) => c.args)).toEqual([
      { dir: "/srv/p", filename: "convites.pdf", dataHandle: HANDLE },
      { dir: "/srv/p", filename: "a.jpg", dataBase64: "QUJD" },
    ]);
    expect(posts[0].body).toEqual(new Uint8Array([37, 80, 68, 70]));
  });
});

describe("bytes handed to the shell by message", () => {
  let shell: FakeShell;
  const realFetch = window.fetch;
  let handed: Array<{ url: string; bytes: Uint8Array }>;
  let answer: (url: string) => { status: number; text: string } | Promise<never>;

  beforeEach(() => {
    shell = installFakeShell();
    handed = [];
    answer = (url) => ({ status: 200, text: url.includes("/new/") ? HANDLE : "0" });
    Object.assign(window.__KESTRO_IPC__!, {
      putBytes: async (url: string, bytes: Uint8Array) => {
        handed.push({ url, bytes: bytes.slice() });
        return answer(url);
      },
    });
    window.fetch = vi.fn(async () => {
      throw new Error("no request may carry the bytes");
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  it("hands a Blob's bytes over in order, as bytes, and answers the handle", async () => {
    const bytes = new Uint8Array([0x25, 0x50, 0, 0xff, 0x80, 10, 13, 0, 7]);
    expect(await sendBytes(new Blob([bytes]), { piece: 4 })).toBe(HANDLE);
    expect(handed.map((h) => [h.url, Array.from(h.bytes)])).toEqual([
      [`app://localhost/__kestro/body/new/${bytes.length}`, [0x25, 0x50, 0, 0xff]],
      [`app://localhost/__kestro/body/${HANDLE}`, [0x80, 10, 13, 0]],
      [`app://localhost/__kestro/body/${HANDLE}`, [7]],
    ]);
  });

  it("keeps two pieces on their way at most, the handle's first piece alone", async () => {
    let open = 0;
    const seen: number[] = [];
    Object.assign(window.__KESTRO_IPC__!, {
      putBytes: async (url: string, bytes: Uint8Array) => {
        handed.push({ url, bytes: bytes.slice() });
        seen.push(++open);
        await new Promise((resolve) => setTimeout(resolve, 0));
        open--;
        return answer(url);
      },
    });
    expect(await sendBytes(new Uint8Array(20), { piece: 4 })).toBe(HANDLE);
    expect(handed.map((h) => h.bytes.byteLength)).toEqual([4, 4, 4, 4, 4]);
    expect(seen).toEqual([1, 1, 2, 2, 2]);
  });

  it("tells the user why, and stops at a refusal, a lost bridge or an abort", async () => {
    answer = (url) =>
      url.includes("/new/") ? { status: 200, text: HANDLE } : { status: 413, text: "unable to keep the body" };
    // the first refusal is raised; no piece goes after the one in flight beside it
    await expect(sendBytes(new Uint8Array(17), { piece: 4 })).rejects.toThrow(
      new BytesNotSentError("unable to keep the body"),
    );
    expect(handed).toHaveLength(3);
    answer = () => Promise.reject(new Error("the call ended without an answer"));
    await expect(sendBytes(new Uint8Array(2))).rejects.toThrow(
      new BytesNotSentError("the call ended without an answer"),
    );
    handed = [];
    const abort = new AbortController();
    answer = (url) => {
      abort.abort();
      return { status: 200, text: url.includes("/new/") ? HANDLE : "0" };
    };
    await expect(sendBytes(new Uint8Array(9), { piece: 4, signal: abort.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(handed).toHaveLength(1);
  });
});
