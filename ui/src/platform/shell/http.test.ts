import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { BODY_ATTACHED, BODY_PIECE, LocalFilePartError, SendChain, fetch as shellFetch } from "./http";

describe("shell fetch with bodyParts", () => {
  let shell: FakeShell;
  const realFetch = window.fetch;
  let posted: Uint8Array[];

  beforeEach(() => {
    shell = installFakeShell();
    posted = [];
    shell.commands.set("plugin:http|fetch", () => ({ rid: 7, bodyUrl: "app://localhost/__kestro/http/t/request" }));
    shell.commands.set("plugin:http|fetch_send", () => ({
      status: 201,
      statusText: "",
      url: "https://x.test/up",
      headers: [],
      rid: 7,
    }));
    shell.commands.set("plugin:http|fetch_read_body", () => ({ url: "app://localhost/__kestro/http/t/response" }));
    window.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      if (String(input).endsWith("/request")) {
        posted.push(new Uint8Array(await new Response(init?.body as BodyInit).arrayBuffer()));
        return new Response("");
      }
      return new Response("ok");
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  it("announces byte and file parts in order and posts only the bytes, together", async () => {
    const res = await shellFetch("https://x.test/up", {
      method: "POST",
      headers: { "content-type": "multipart/form-data; boundary=b" },
      bodyParts: ["head", { path: "/fotos/IMG_1.jpg" }, new Uint8Array([1, 2]), new Blob(["tail"])],
    });
    expect(res.status).toBe(201);
    expect(await res.text()).toBe("ok");
    const config = shell.calls.find((c) => c.cmd === "plugin:http|fetch")!.args.clientConfig as Record<string, unknown>;
    expect(config.bodyParts).toEqual([{ size: 4 }, { file: "/fotos/IMG_1.jpg" }, { size: 2 }, { size: 4 }]);
    expect(config.bodySize).toBeNull();
    expect(config.headers).toEqual([["content-type", "multipart/form-data; boundary=b"]]);
    expect(posted).toHaveLength(1);
    expect(new TextDecoder().decode(posted[0])).toBe("head\u0001\u0002tail");
  });

  it("refuses body and bodyParts together, and files without the desktop shell", async () => {
    await expect(shellFetch("https://x.test/up", { method: "POST", body: "x", bodyParts: ["y"] })).rejects.toThrow(
      TypeError,
    );
    shell.uninstall();
    await expect(
      shellFetch("https://x.test/up", { method: "POST", bodyParts: [{ path: "/fotos/a.jpg" }] }),
    ).rejects.toThrow("local files in a body need the desktop shell");
  });

  it.each([
    ["path not allowed on the asset scope: /fotos/a.jpg", [{ path: "/fotos/a.jpg" }], true],
    ["unable to read the body file: /fotos/a.jpg", ["--b\r\n", { path: "/fotos/a.jpg" }], true],
    ["the request body is larger than 1 GiB", [{ path: "/fotos/a.jpg" }], false],
    ["unable to read the body file: /fotos/a.jpg", ["only bytes"], false],
  ])("tells a file the shell cannot open (%s) from other refusals", async (refusal, parts, isFile) => {
    shell.commands.set("plugin:http|fetch", () => {
      throw refusal;
    });
    const sent = shellFetch("https://x.test/up", { method: "POST", bodyParts: parts });
    await expect(sent).rejects.toSatisfy((err: unknown) => err instanceof LocalFilePartError === isFile);
    await expect(sent).rejects.toSatisfy(
      (err: unknown) => String(err instanceof Error ? err.message : err) === refusal,
    );
  });

  const pattern = (n: number, seed = 0) => {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i++) out[i] = (i * 131 + seed) & 0xff;
    return out;
  };
  /** Where the bodies first differ ("length" when only their lengths do), or null. */
  const difference = (got: Uint8Array, want: Uint8Array) => {
    for (let i = 0; i < Math.min(got.byteLength, want.byteLength); i++) if (got[i] !== want[i]) return i;
    return got.byteLength === want.byteLength ? null : "length";
  };
  const joined = () => {
    const out = new Uint8Array(posted.reduce((n, p) => n + p.byteLength, 0));
    let at = 0;
    for (const p of posted) {
      out.set(p, at);
      at += p.byteLength;
    }
    return out;
  };

  it.each([
    ["text", () => "olá, mundo", new TextEncoder().encode("olá, mundo")],
    ["an ArrayBuffer", () => pattern(300).buffer, pattern(300)],
    ["a view into a larger buffer", () => pattern(1000).subarray(100, 400), pattern(1000).subarray(100, 400)],
    ["a DataView", () => new DataView(pattern(64).buffer, 8, 16), pattern(64).subarray(8, 24)],
    ["a Blob", () => new Blob([pattern(500)]), pattern(500)],
    ["bytes over two pieces", () => pattern(BODY_PIECE + 5, 3), pattern(BODY_PIECE + 5, 3)],
    ["a Blob over two pieces", () => new Blob([pattern(BODY_PIECE + 7, 9)]), pattern(BODY_PIECE + 7, 9)],
  ])("sends %s as its exact bytes, announced and posted in pieces", async (_, make, expected) => {
    await shellFetch("https://x.test/up", { method: "POST", body: make() as BodyInit });
    const config = shell.calls.find((c) => c.cmd === "plugin:http|fetch")!.args.clientConfig as Record<string, unknown>;
    expect(config.bodySize).toBe(expected.byteLength);
    expect(posted.every((p) => p.byteLength <= BODY_PIECE)).toBe(true);
    expect(posted).toHaveLength(Math.ceil(expected.byteLength / BODY_PIECE));
    expect(difference(joined(), expected)).toBeNull();
  });

  it("sends the bytes as they were when fetch was called, and byte parts in order across pieces", async () => {
    const bytes = pattern(BODY_PIECE);
    const sending = shellFetch("https://x.test/up", { method: "POST", body: bytes });
    bytes.fill(0); // the caller reuses its buffer at once
    await sending;
    expect(difference(joined(), pattern(BODY_PIECE))).toBeNull();

    posted = [];
    const head = new TextEncoder().encode("--b\r\n");
    const big = pattern(BODY_PIECE + 10, 1);
    const parts = ["--b\r\n", { path: "/fotos/a.jpg" }, big, new Blob(["--b--"])];
    await shellFetch("https://x.test/up", { method: "POST", bodyParts: parts });
    big.fill(0);
    expect(posted.map((p) => p.byteLength)).toEqual([BODY_PIECE, head.byteLength + 10 + 5]);
    const expected = new Uint8Array([...head, ...pattern(BODY_PIECE + 10, 1), ...new TextEncoder().encode("--b--")]);
    expect(difference(joined(), expected)).toBeNull();
  });
});

describe("shell fetch with a bridge that carries bytes beside a call", () => {
  let shell: FakeShell;
  const realFetch = window.fetch;
  let attached: Array<Uint8Array | null>;
  let posted: number;

  beforeEach(() => {
    shell = installFakeShell();
    attached = [];
    posted = 0;
    const plain = window.__KESTRO_IPC__!;
    window.__KESTRO_IPC__ = {
      ...plain,
      attachesBytes: true,
      invoke: (cmd: string, args: unknown, bytes?: ArrayBuffer) => {
        if (cmd === "plugin:http|fetch") attached.push(bytes ? new Uint8Array(bytes.slice(0)) : null);
        return plain.invoke(cmd, args);
      },
    } as typeof plain;
    // as the shell: no body endpoint once the bytes came with the call
    shell.commands.set("plugin:http|fetch", () => ({
      rid: 3,
      bodyUrl: attached[attached.length - 1] ? null : "app://localhost/__kestro/http/t/request",
      responseUrl: "app://localhost/__kestro/http/t/response",
    }));
    shell.commands.set("plugin:http|fetch_send", () => ({ status: 200, statusText: "", url: "", headers: [], rid: 3 }));
    window.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      if (String(input).endsWith("/request")) {
        posted += new Uint8Array(await new Response(init?.body as BodyInit).arrayBuffer()).byteLength;
        return new Response("");
      }
      return new Response(String(input).endsWith("/response") ? "answer" : "wrong address");
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  const pattern = (n: number, seed = 0) => {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i++) out[i] = (i * 131 + seed) & 0xff;
    return out;
  };
  const enc = (text: string) => new TextEncoder().encode(text);
  /** The attachments as plain arrays (the encoder's arrays come from another realm). */
  const attachedArrays = () => attached.map((a) => (a ? Array.from(a) : null));

  it.each([
    ["text", { body: "olá" }, enc("olá")],
    ["a view into a larger buffer", { body: pattern(1000).subarray(10, 20) }, pattern(1000).subarray(10, 20)],
    ["a Blob of the most bytes attached", { body: new Blob([pattern(BODY_ATTACHED, 2)]) }, pattern(BODY_ATTACHED, 2)],
    [
      "bytes around a file",
      { bodyParts: ["--b\r\n", { path: "/fotos/a.jpg" }, new Blob(["--b--"])] },
      enc("--b\r\n--b--"),
    ],
  ])("sends %s with the call, posts nothing and reads the answer at once", async (_, init, expected) => {
    const res = await shellFetch("https://x.test/up", { method: "PUT", ...(init as RequestInit) });
    expect(await res.text()).toBe("answer");
    expect(attachedArrays()).toEqual([Array.from(expected)]);
    expect(posted).toBe(0);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:http|fetch", "plugin:http|fetch_send"]);
  });

  it("attaches the bytes as they were when fetch was called", async () => {
    const bytes = pattern(64);
    const sending = shellFetch("https://x.test/up", { method: "POST", body: bytes });
    bytes.fill(0);
    await sending;
    expect(attachedArrays()).toEqual([Array.from(pattern(64))]);
  });

  it("posts a body larger than an attachment in pieces, and attaches nothing without page bytes", async () => {
    await shellFetch("https://x.test/up", { method: "POST", body: new Uint8Array(BODY_ATTACHED + 1) });
    expect(attached).toEqual([null]);
    expect(posted).toBe(BODY_ATTACHED + 1);
    await shellFetch("https://x.test/up", { method: "POST", bodyParts: [{ path: "/fotos/a.jpg" }] });
    await shellFetch("https://x.test/a");
    expect(attached).toEqual([null, null, null]);
  });

  it("holds a request ready until sendWhen settles, and cancels it when sendWhen throws", async () => {
    let go!: () => void;
    const ready = shellFetch("https://x.test/up", {
      method: "POST",
      body: "x",
      sendWhen: () => new Promise<void>((r) => (go = r)),
    });
    await vi.waitFor(() => expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:http|fetch"]));
    go();
    expect(await (await ready).text()).toBe("answer");
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:http|fetch", "plugin:http|fetch_send"]);

    shell.calls.length = 0;
    class NotNow extends Error {}
    await expect(
      shellFetch("https://x.test/up", { method: "POST", body: "x", sendWhen: () => Promise.reject(new NotNow()) }),
    ).rejects.toBeInstanceOf(NotNow);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:http|fetch", "plugin:http|fetch_cancel"]);
  });

  it.each([
    ["a piece of the body is refused", "body", "the request body is larger than announced"],
    ["the send is refused", "send", "unable to keep the request body"],
    ["the answer's body cannot be reached", "answer", "answer unreachable"],
  ])("lets the shell's request go when %s", async (_what, fails, message) => {
    shell.commands.set("plugin:http|fetch_cancel", () => null);
    if (fails === "send")
      shell.commands.set("plugin:http|fetch_send", () => {
        throw message;
      });
    window.fetch = vi.fn(async (input: RequestInfo | URL) => {
      if (String(input).endsWith("/request"))
        return fails === "body" ? new Response(message, { status: 413 }) : new Response("");
      if (fails === "answer") throw new TypeError(message);
      return new Response("ok");
    }) as typeof window.fetch;
    await expect(
      shellFetch("https://x.test/up", { method: "POST", body: "x".repeat(BODY_ATTACHED + 1) }),
    ).rejects.toThrow(message);
    expect(shell.calls.filter((c) => c.cmd === "plugin:http|fetch_cancel").map((c) => c.args)).toContainEqual({
      rid: 3,
    });
  });

  it("tells each request of a chain to follow the one before, and sends one that did not go at its turn", async () => {
    let next = 1;
    shell.commands.set("plugin:http|fetch", () => ({
      rid: next++,
      bodyUrl: null,
      responseUrl: "app://localhost/__kestro/http/t/response",
      chains: true,
    }));
    const head = (rid: number) => ({ status: 200, statusText: "", url: "", headers: [], rid });
    shell.commands.set("plugin:http|fetch_send", (a) => {
      const { rid, after } = a as { rid: number; after?: number };
      // the shell refuses to send 3 after 2 (as when 2 was answered with an error)
      if (after === 2) throw "the request was not sent: the earlier request was not answered with success";
      return head(rid);
    });
    shell.commands.set("plugin:http|fetch_cancel", () => null);
    window.fetch = vi.fn(async () => new Response("answer")) as typeof window.fetch;
    const chain = new SendChain();
    const chained: number[] = [];
    const turns = [1, 2, 3].map(() => {
      let go!: () => void;
      return { when: new Promise<void>((r) => (go = r)), go };
    });
    const sent = [0, 1, 2].map((i) =>
      shellFetch(`https://x.test/${i + 1}`, {
        method: "POST",
        body: "x",
        chain,
        sendWhen: () => turns[i].when,
        onChained: () => chained.push(i + 1),
      }),
    );
    await vi.waitFor(() => expect(shell.calls.filter((c) => c.cmd === "plugin:http|fetch_send")).toHaveLength(2));
    // before any turn: 2 waits on 1, 3 on 2; the first request of a chain waits for its turn
    const sends = () =>
      shell.calls.filter((c) => c.cmd === "plugin:http|fetch_send").map((c) => c.args as Record<string, number>);
    expect(sends()).toEqual([
      { rid: 2, after: 1 },
      { rid: 3, after: 2 },
    ]);
    expect(chained).toEqual([2, 3]);
    for (const t of turns) t.go();
    for (const r of sent) expect(await (await r).text()).toBe("answer");
    // 1 at its turn; 2 went in the shell; 3, refused there, at its turn
    expect(sends()).toEqual([{ rid: 2, after: 1 }, { rid: 3, after: 2 }, { rid: 1 }, { rid: 3 }]);

    // a request whose turn is refused is cancelled in the shell, also when it was to follow another
    shell.calls.length = 0;
    class NotNow extends Error {}
    await expect(
      shellFetch("https://x.test/4", {
        method: "POST",
        body: "x",
        chain,
        sendWhen: () => Promise.reject(new NotNow()),
      }),
    ).rejects.toBeInstanceOf(NotNow);
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:http|fetch", expect.anything()],
      ["plugin:http|fetch_send", { rid: 4, after: 3 }],
      ["plugin:http|fetch_cancel", { rid: 4 }],
    ]);
  });

  it.each([
    ["the shell has taken the send", false, 1],
    ["the ask came before the send (refused, asked again)", true, 2],
  ])("asks for the answer's body before its head comes: %s", async (_, refuseFirst, asks) => {
    const order: string[] = [];
    let refuse = refuseFirst;
    let head!: () => void;
    shell.commands.set(
      "plugin:http|fetch_send",
      () =>
        new Promise((resolve) => {
          order.push("send");
          head = () => resolve({ status: 200, statusText: "", url: "", headers: [], rid: 3 });
        }),
    );
    window.fetch = vi.fn(async (input: RequestInfo | URL) => {
      if (!String(input).endsWith("/response")) return new Response("wrong address");
      order.push("ask");
      if (refuse) {
        refuse = false;
        return new Response("the request was not sent", { status: 409 });
      }
      return new Response("answer");
    }) as typeof window.fetch;
    const res = shellFetch("https://x.test/up", { method: "POST", body: "x" });
    await vi.waitFor(() => expect(order).toEqual(["send", "ask"]));
    head();
    expect(await (await res).text()).toBe("answer");
    expect(order.filter((o) => o === "ask")).toHaveLength(asks);
  });
});

describe("shell fetch when the bridge hands bytes by message", () => {
  let shell: FakeShell;
  const realFetch = window.fetch;
  let handed: Array<{ url: string; bytes: Uint8Array }>;
  let refusal: { status: number; text: string } | null;
  let posts: number;

  beforeEach(() => {
    shell = installFakeShell();
    handed = [];
    refusal = null;
    posts = 0;
    shell.commands.set("plugin:http|fetch", () => ({
      rid: 7,
      bodyUrl: "app://localhost/__kestro/http/t/request",
      responseUrl: "app://localhost/__kestro/http/t/response",
    }));
    shell.commands.set("plugin:http|fetch_send", () => ({ status: 200, statusText: "", url: "", headers: [], rid: 7 }));
    shell.commands.set("plugin:http|fetch_cancel", () => null);
    Object.assign(window.__KESTRO_IPC__!, {
      putBytes: async (url: string, bytes: Uint8Array) => {
        handed.push({ url, bytes: bytes.slice() });
        return refusal ?? { status: 200, text: "" };
      },
    });
    window.fetch = vi.fn(async (_input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === "POST") posts++;
      return new Response("ok");
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  it("hands the body to bodyUrl in pieces, in order, and posts nothing", async () => {
    const body = new Uint8Array(BODY_PIECE + 5).map((_, i) => (i * 7) & 0xff);
    const res = await shellFetch("https://x.test/up", { method: "POST", body: new Blob([body]) });
    expect(await res.text()).toBe("ok");
    expect(handed.map((h) => [h.url, h.bytes.byteLength])).toEqual([
      ["app://localhost/__kestro/http/t/request", BODY_PIECE],
      ["app://localhost/__kestro/http/t/request", 5],
    ]);
    const joinedBytes = new Uint8Array(body.byteLength);
    joinedBytes.set(handed[0].bytes);
    joinedBytes.set(handed[1].bytes, BODY_PIECE);
    expect(joinedBytes.every((v, i) => v === body[i])).toBe(true);
    expect(posts).toBe(0);
  });

  it("keeps two pieces on their way at most, and sends once the last one is kept", async () => {
    let open = 0;
    const seen: Array<number | string> = [];
    Object.assign(window.__KESTRO_IPC__!, {
      putBytes: async (url: string, bytes: Uint8Array) => {
        handed.push({ url, bytes });
        seen.push(++open);
        await new Promise((resolve) => setTimeout(resolve, 0));
        open--;
        return { status: 200, text: "" };
      },
    });
    shell.commands.set("plugin:http|fetch_send", () => {
      seen.push(`send with ${open} on their way`);
      return { status: 200, statusText: "", url: "", headers: [], rid: 7 };
    });
    await shellFetch("https://x.test/up", { method: "POST", body: new Uint8Array(2 * BODY_PIECE + 1) });
    expect(seen).toEqual([1, 2, 2, "send with 0 on their way"]);
  });

  it("fails with the shell's text when a piece is refused, and lets the request go", async () => {
    refusal = { status: 413, text: "the request body is larger than announced" };
    await expect(
      shellFetch("https://x.test/up", { method: "POST", body: new Uint8Array(BODY_ATTACHED + 1) }),
    ).rejects.toThrow(new TypeError("the request body is larger than announced"));
    expect(shell.calls.filter((c) => c.cmd === "plugin:http|fetch_cancel").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(shell.calls.some((c) => c.cmd === "plugin:http|fetch_send")).toBe(false);
  });
});
