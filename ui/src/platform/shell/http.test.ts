import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { fetch as shellFetch } from "./http";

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
});
