import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, setApiCredentials } from "../platform/api";
import { apiTierBases } from "../platform/api/tiers";
import { streamingBase } from "../platform/config";
import {
  deleteStreamingVideo,
  isTruthyFlag,
  listLtvVideos,
  presignVideoPackage,
  streamingRequest,
  toQueryString,
} from "./api";

type Reply = { status: number; body: string } | Error | "hang";

function serve(reply: (url: string, init: RequestInit) => Reply) {
  const sent: Array<{ url: string; init: RequestInit }> = [];
  window.fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    sent.push({ url, init });
    const r = reply(url, init);
    if (r instanceof Error) throw r;
    if (r === "hang") {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener("abort", () =>
          reject(Object.assign(new Error("aborted"), { name: "AbortError" })),
        );
      });
    }
    return new Response(r.body, { status: r.status });
  }) as typeof fetch;
  return sent;
}

const failureOf = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error("resolved");
    },
    (e: unknown) => e as ApiError,
  );

describe("streamingRequest", () => {
  beforeEach(() => setApiCredentials({ token: "tok-1", tenantId: 7 }));
  afterEach(() => setApiCredentials(null));

  it("sends the token and tenant to the streaming base, with the JSON body", async () => {
    const sent = serve(() => ({ status: 200, body: '{"videoId":"v1"}' }));
    const r = await streamingRequest<{ videoId: string }>("/api/videos/package/init", {
      method: "POST",
      body: { title: "A" },
    });
    expect(r).toEqual({ videoId: "v1" });
    expect(sent[0].url).toBe(`${streamingBase}/api/videos/package/init`);
    expect(sent[0].init.headers).toEqual({
      Accept: "application/json",
      Authorization: "Bearer tok-1",
      "x-tenant-id": "7",
      "Content-Type": "application/json",
    });
    expect(sent[0].init.body).toBe('{"title":"A"}');
  });

  it.each([
    [
      "500 with a JSON error",
      { status: 500, body: '{"error":"disco cheio","code":"FULL"}' },
      "disco cheio",
      500,
      "FULL",
    ],
    [
      "500 with a message and an error",
      { status: 500, body: '{"message":"primeiro","error":"segundo"}' },
      "primeiro",
      500,
      undefined,
    ],
    ["empty 500", { status: 500, body: "" }, "Erro 500 no streaming", 500, undefined],
    ["403 with HTML", { status: 403, body: "<html>" }, "Erro 403 no streaming", 403, undefined],
    ["network failure", new TypeError("Failed to fetch"), "Falha de conexão com o serviço de streaming.", 0, "network"],
  ] as const)("%s", async (_name, reply, message, status, code) => {
    serve(() => reply as Reply);
    const e = await failureOf(streamingRequest("/api/videos/x/status"));
    expect(e).toBeInstanceOf(ApiError);
    expect([e.message, e.status, e.code]).toEqual([message, status, code]);
  });

  it("answers null for an empty 200 and sends no credentials when signed out", async () => {
    setApiCredentials(null);
    const sent = serve(() => ({ status: 200, body: "" }));
    expect(await streamingRequest("/api/admin/storage/usage")).toBeNull();
    expect(sent[0].init.headers).toEqual({ Accept: "application/json" });
  });

  it("a cancelled presign fails as aborted", async () => {
    serve(() => "hang");
    const ctrl = new AbortController();
    const p = failureOf(presignVideoPackage("v1", ["720p/playlist.m3u8"], ctrl.signal));
    ctrl.abort();
    const e = await p;
    expect([e.message, e.status, e.code]).toEqual(["Envio cancelado", 0, "aborted"]);
  });

  it("deleting a video the service no longer has counts as done; other failures pass", async () => {
    serve(() => ({ status: 404, body: '{"message":"não existe"}' }));
    await expect(deleteStreamingVideo("gone")).resolves.toBeUndefined();
    serve(() => ({ status: 500, body: "" }));
    await expect(deleteStreamingVideo("x")).rejects.toMatchObject({ status: 500 });
  });
});

describe("catalog queries", () => {
  it("toQueryString keeps the order and drops null, absent and empty values", () => {
    expect(toQueryString({ q: "", status: null, limit: 100, x: undefined, flag: true, nome: "a b" })).toBe(
      "?limit=100&flag=true&nome=a+b",
    );
    expect(toQueryString({ q: "" })).toBe("");
  });

  it("listLtvVideos puts is_live=0 after the filters, replacing a given one", async () => {
    setApiCredentials({ token: "t", tenantId: 1 });
    const sent = serve(() => ({ status: 200, body: '{"videos":[]}' }));
    await listLtvVideos({ q: "", status: null, limit: 100 });
    await listLtvVideos({ is_live: 1, q: "baile" });
    setApiCredentials(null);
    expect(sent.map((s) => s.url)).toEqual([
      `${apiTierBases[0]}/api/lumivarda-tv/admin/videos?limit=100&is_live=0`,
      `${apiTierBases[0]}/api/lumivarda-tv/admin/videos?q=baile&is_live=0`,
    ]);
  });

  it("isTruthyFlag accepts exactly true, 1, '1' and 'true'", () => {
    expect([true, 1, "1", "true"].map(isTruthyFlag)).toEqual([true, true, true, true]);
    expect([false, 0, "0", "TRUE", "yes", null, undefined, 2].map(isTruthyFlag).some(Boolean)).toBe(false);
  });
});
