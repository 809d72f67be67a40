import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { getDiagnostics, reloadDiagnostics, type DiagnosticEntry } from "../diagnostics";
import { LocalFilePartError } from "../shell/http";
import { ApiError } from "./errors";
import { apiRequest, setApiCredentials, setUnauthorizedHandler } from "./request";
import {
  apiTierBases,
  getApiTierState,
  installTierListeners,
  maskTierHosts,
  resetApiTierForTests,
  subscribeApiTier,
  switchApiTier,
} from "./tiers";
import { classifyFailureText, NATIVE_ROUTE_KEY, resetProbesForTests } from "./transport";

// ---- a scripted backend behind window.fetch -----------------------------------------------------

type Reply = { status?: number; body?: string; statusText?: string } | Error | "hang";
type Script = (tier: number, path: string, init: RequestInit) => Reply;
interface Sent {
  tier: number;
  path: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  at: number;
}

const tierOf = (url: string) => apiTierBases.findIndex((b) => url.startsWith(`${b}/`)) + 1;

function backend(script: Script): Sent[] {
  const sent: Sent[] = [];
  window.fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const tier = tierOf(url);
    const path = url.slice(apiTierBases[tier - 1].length);
    sent.push({
      tier,
      path,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
      at: Date.now(),
    });
    const reply = script(tier, path, init);
    if (reply instanceof Error) throw reply;
    if (reply === "hang") {
      return new Promise<Response>((_, reject) => {
        if (init.signal?.aborted) reject(new DOMException("The operation was aborted.", "AbortError"));
        init.signal?.addEventListener("abort", () =>
          reject(new DOMException("The operation was aborted.", "AbortError")),
        );
      });
    }
    const body = reply.body ?? "";
    return {
      ok: (reply.status ?? 200) < 300,
      status: reply.status ?? 200,
      statusText: reply.statusText ?? "",
      text: async () => body,
    } as Response;
  }) as typeof window.fetch;
  return sent;
}

const refused = () => new TypeError("Failed to fetch");
const json = (v: unknown, status = 200) => ({ status, body: JSON.stringify(v) });
const log = (): DiagnosticEntry[] => [...getDiagnostics()].reverse();
const kinds = () => log().map((e) => e.tipo);
const newest = (): DiagnosticEntry | undefined => getDiagnostics()[0];

/** Runs a call while the fake clock moves on, and settles it. */
async function settle<T>(p: Promise<T>, ms = 1000): Promise<{ value?: T; error?: ApiError }> {
  const out: { value?: T; error?: ApiError } = {};
  const done = p.then(
    (v) => (out.value = v),
    (e) => (out.error = e),
  );
  await vi.advanceTimersByTimeAsync(ms);
  await done;
  return out;
}

const realFetch = window.fetch;
let shell: FakeShell | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2024, 2, 5, 12, 0, 0));
  localStorage.clear();
  reloadDiagnostics();
  resetApiTierForTests();
  resetProbesForTests();
  setApiCredentials(null);
  setUnauthorizedHandler(null);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  shell?.uninstall();
  shell = null;
  window.fetch = realFetch;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("failover", () => {
  it("a GET that fails to connect once is retried 150 ms later on the same base", async () => {
    let n = 0;
    const sent = backend(() => (n++ === 0 ? refused() : json({ ok: 1 })));
    const r = await settle(apiRequest("/api/x?y=1"));
    expect(r.value).toEqual({ ok: 1 });
    expect(sent.map((s) => s.tier)).toEqual([1, 1]);
    expect(sent[1].at - sent[0].at).toBe(150);
    expect(getApiTierState().tier).toBe(1);
    expect(kinds()).toEqual(["reconexao"]);
    expect(log()[0]).toMatchObject({
      severidade: "aviso",
      base: apiTierBases[0],
      rota: "GET /api/x",
      mensagem: "Falha momentânea ao conectar no tier 1; deu certo na segunda tentativa, sem trocar de tier.",
    });
  });

  // [method, what tier 1 does, tiers asked in order, result]
  const table: Array<[string, Reply, number[], "ok" | { status: number; code?: string; message: string }]> = [
    // a write moves on only after tier 1's health check could not connect either (the second 1)
    ["POST", refused(), [1, 1, 2], "ok"],
    ["PATCH", refused(), [1, 1, 2], "ok"],
    ["PUT", refused(), [1, 2], "ok"],
    ["DELETE", refused(), [1, 2], "ok"],
    ["GET", refused(), [1, 1, 2], "ok"],
    ["HEAD", refused(), [1, 1, 2], "ok"],
    ["GET", { status: 503, body: "" }, [1, 2], "ok"],
    ["GET", { status: 502, body: "" }, [1, 2], "ok"],
    ["DELETE", { status: 504, body: "" }, [1, 2], "ok"],
    [
      "GET",
      json({ message: "Falhou feio", code: "BOOM" }, 500),
      [1],
      { status: 500, code: "BOOM", message: "Falhou feio" },
    ],
    ["GET", json({ error: "Proibido" }, 403), [1], { status: 403, message: "Proibido" }],
    ["GET", { status: 404, body: "<html>" }, [1], { status: 404, message: "Erro 404 ao chamar a API" }],
    // a write that reached the server is never sent to a second base
    ["POST", { status: 503, body: "" }, [1], { status: 503, message: "Erro 503 ao chamar a API" }],
    ["PATCH", { status: 502, body: "" }, [1], { status: 502, message: "Erro 502 ao chamar a API" }],
  ];
  it.each(table)("%s with tier 1 answering %o asks tiers %j", async (method, first, asked, result) => {
    const sent = backend((tier) => (tier === 1 ? first : json({ tier })));
    const r = await settle(
      apiRequest("/api/coisa", { method, body: method === "GET" || method === "HEAD" ? undefined : { a: 1 } }),
    );
    expect(sent.map((s) => s.tier)).toEqual(asked);
    if (result === "ok") {
      expect(r.value).toEqual({ tier: 2 });
      expect(getApiTierState()).toMatchObject({ tier: 2, index: 1, base: apiTierBases[1] });
      expect(log().find((e) => e.tipo === "tier-queda")).toMatchObject({
        severidade: "aviso",
        base: apiTierBases[1],
        mensagem: "Tier 1 indisponível, passou para o tier 2.",
      });
    } else {
      expect(r.error).toBeInstanceOf(ApiError);
      expect(r.error).toMatchObject(result);
      expect(r.error?.code).toBe(result.code);
      expect(getApiTierState().tier).toBe(1);
    }
  });

  it("a POST that cannot connect logs the failed tier and moves on without a same-base retry", async () => {
    const sent = backend((tier) => (tier === 1 ? refused() : json({ id: 5 })));
    const r = await settle(apiRequest("/api/galerias", { method: "POST", body: { nome: "x" } }));
    expect(r.value).toEqual({ id: 5 });
    // the health check of tier 1 cannot connect either, so the write was never sent there
    expect(sent.map((s) => `${s.tier} ${s.method} ${s.path}`)).toEqual([
      "1 POST /api/galerias",
      "1 GET /api/health",
      "2 POST /api/galerias",
    ]);
    expect(kinds()).toEqual(["conexao", "tier-queda"]);
    expect(log()[0]).toMatchObject({
      severidade: "erro",
      base: apiTierBases[0],
      rota: "POST /api/galerias",
      mensagem: "Sem resposta do tier 1.",
      detalhe: "Failed to fetch",
    });
  });

  it.each([
    ["answers", (): Reply => json({ status: "ok" })],
    ["times out", (): Reply => "hang"],
  ])("a write whose connection broke is not sent again when the base's health check %s", async (_case, health) => {
    const sent = backend((tier, path) =>
      tier === 1 && path === "/api/health" ? health() : tier === 1 ? refused() : json({ id: 5 }),
    );
    const r = await settle(apiRequest("/api/diagnosticos", { method: "POST", body: { log: "x" } }), 5000);
    expect(r.error).toMatchObject({
      code: "network",
      notSent: false,
      message: "Falha de conexão com o servidor. Verifique sua internet.",
    });
    expect(sent.filter((s) => s.method === "POST").map((s) => s.tier)).toEqual([1]);
    expect(getApiTierState().tier).toBe(1);
  });

  it("HTTP 503 on tier 2 moves to tier 3; HTTP 500 stays and reaches the caller", async () => {
    switchApiTier(1);
    let sent = backend((tier) => (tier === 2 ? { status: 503, body: "" } : json({ tier })));
    expect((await settle(apiRequest("/api/a"))).value).toEqual({ tier: 3 });
    expect(sent.map((s) => s.tier)).toEqual([2, 3]);
    expect(newest()?.mensagem).toBe("Tier 2 indisponível, passou para o tier 3.");
    sent = backend(() => json({ message: "Erro interno" }, 500));
    const r = await settle(apiRequest("/api/a"));
    expect(r.error).toMatchObject({ message: "Erro interno", status: 500 });
    expect(sent.map((s) => s.tier)).toEqual([3]);
    expect(newest()).toMatchObject({
      tipo: "http",
      severidade: "erro",
      status: 500,
      rota: "GET /api/a",
      resposta: '{"message":"Erro interno"}',
    });
  });

  it("every base down ends with the error of tier 4, with no wrap-around", async () => {
    const sent = backend(() => refused());
    const r = await settle(apiRequest("/api/x"));
    expect(r.error).toMatchObject({
      message: "Falha de conexão com o servidor. Verifique sua internet.",
      status: 0,
      code: "network",
    });
    expect(sent.map((s) => s.tier)).toEqual([1, 1, 2, 2, 3, 3, 4, 4]);
    expect(getApiTierState().tier).toBe(4);
    expect(
      log()
        .filter((e) => e.tipo === "conexao")
        .map((e) => e.mensagem),
    ).toEqual([1, 2, 3, 4].map((n) => `Sem resposta do tier ${n}, mesmo repetindo.`));
    // starting on tier 3 tries 3 and 4 only
    switchApiTier(2);
    const again = backend(() => refused());
    await settle(apiRequest("/api/x", { method: "PUT", body: {} }));
    expect(again.map((s) => s.tier)).toEqual([3, 4]);
  });

  it("61 s after a fall to tier 2 the next call returns to tier 1 first", async () => {
    backend((tier) => (tier === 1 ? refused() : json({ tier })));
    await settle(apiRequest("/api/x", { method: "POST", body: {} }));
    expect(getApiTierState().tier).toBe(2);
    await vi.advanceTimersByTimeAsync(59_000);
    let sent = backend((tier) => json({ tier }));
    expect((await settle(apiRequest("/api/x"), 0)).value).toEqual({ tier: 2 });
    expect(sent.map((s) => s.tier)).toEqual([2]);
    await vi.advanceTimersByTimeAsync(2_000);
    sent = backend((tier) => json({ tier }));
    expect((await settle(apiRequest("/api/x"), 0)).value).toEqual({ tier: 1 });
    expect(sent.map((s) => s.tier)).toEqual([1]);
    expect(newest()).toMatchObject({
      tipo: "tier-volta",
      severidade: "ok",
      base: apiTierBases[0],
      mensagem: "Tier 1 respondeu de novo, o app voltou para ele.",
    });
  });

  it("a timeout is logged with the tier and its seconds and moves a read on", async () => {
    const sent = backend((tier) => (tier === 1 ? "hang" : json({ tier })));
    const r = await settle(apiRequest("/api/lento"), 61_000);
    expect(r.value).toEqual({ tier: 2 });
    expect(sent.map((s) => s.tier)).toEqual([1, 2]);
    expect(log()[0]).toMatchObject({
      tipo: "conexao",
      severidade: "erro",
      base: apiTierBases[0],
      mensagem: "O tier 1 não respondeu em 60s.",
    });
  });

  it("a write that times out is not sent again", async () => {
    const sent = backend(() => "hang");
    const r = await settle(apiRequest("/api/x", { method: "POST", body: {}, timeoutMs: 2500 }), 10_000);
    expect(r.error).toMatchObject({ message: "A solicitação excedeu o tempo limite.", status: 0, code: "timeout" });
    expect(sent.map((s) => s.tier)).toEqual([1]);
    expect(log()[0].mensagem).toBe("O tier 1 não respondeu em 3s.");
  });

  it("a cancelled call answers 'Envio cancelado' and logs nothing", async () => {
    backend(() => "hang");
    const ctl = new AbortController();
    const p = apiRequest("/api/x", { signal: ctl.signal });
    await vi.advanceTimersByTimeAsync(10);
    ctl.abort();
    const r = await settle(p, 10);
    expect(r.error).toMatchObject({ message: "Envio cancelado", status: 0, code: "aborted" });
    expect(log()).toEqual([]);
    const before = new AbortController();
    before.abort();
    expect((await settle(apiRequest("/api/x", { signal: before.signal }), 10)).error?.code).toBe("aborted");
  });

  it("a request held until sendWhen settles gets its whole time limit after it; what sendWhen throws comes out as it is", async () => {
    const sent = backend(() => json({ ok: true }));
    const wait = (ms: number) => () => new Promise<void>((r) => setTimeout(r, ms));
    const held = apiRequest("/api/x", { method: "POST", body: {}, timeoutMs: 2500, sendWhen: wait(4000) });
    const r = await settle(held, 5000);
    expect(r.value).toEqual({ ok: true });
    expect(sent.map((s) => s.at - Date.UTC(2024, 2, 5, 12, 0, 0))).toEqual([4000]);

    class NotNow extends Error {}
    const refusedTurn = await settle(
      apiRequest("/api/x", { method: "POST", body: {}, sendWhen: () => Promise.reject(new NotNow("não")) }),
      10,
    );
    expect(refusedTurn.error).toBeInstanceOf(NotNow);
    expect(sent).toHaveLength(1);
    expect(log()).toEqual([]);
  });

  it("a local file the shell cannot open comes out as it is: no connection failure is logged, no other base tried", async () => {
    const sent = backend(() => new LocalFilePartError("unable to read the body file: /fotos/a.jpg"));
    const r = await settle(apiRequest("/api/galleries/1/photos", { method: "POST", body: {} }), 10);
    expect(r.error).toBeInstanceOf(LocalFilePartError);
    expect(sent.map((s) => s.tier)).toEqual([1]);
    expect(log()).toEqual([]);
  });
});

describe("answers", () => {
  it.each([
    ["an empty 204", { status: 204, body: "" }],
    ["a non-JSON 200", { status: 200, body: "<html>ok</html>" }],
    ["a blank 200", { status: 200, body: "" }],
  ])("%s gives null", async (_name, reply) => {
    backend(() => reply);
    expect((await settle(apiRequest("/api/x"), 0)).value).toBeNull();
  });

  it("a 401 signs out only an authenticated call, and is never logged", async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    setApiCredentials({ token: "tok", tenantId: 7 });
    backend(() => json({ message: "E-mail ou senha inválidos.", code: "INVALID_CREDENTIALS" }, 401));
    const login = await settle(apiRequest("/api/membership/auth/login", { method: "POST", body: {}, auth: false }), 0);
    expect(login.error).toMatchObject({
      message: "E-mail ou senha inválidos.",
      status: 401,
      code: "INVALID_CREDENTIALS",
    });
    expect(handler).not.toHaveBeenCalled();
    const me = await settle(apiRequest("/api/membership/auth/me"), 0);
    expect(me.error?.status).toBe(401);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(log()).toEqual([]);
  });

  it("sends the token, the tenant and JSON; extra headers go over the defaults", async () => {
    setApiCredentials({ token: "tok-1", tenantId: 42 });
    const sent = backend(() => json({}));
    await settle(
      apiRequest("/api/a", {
        method: "POST",
        body: { x: 1 },
        headers: { "content-type": "text/plain", "X-Extra": "1" },
      }),
      0,
    );
    expect(sent[0].headers).toEqual({
      Accept: "application/json",
      Authorization: "Bearer tok-1",
      "X-Tenant-Id": "42",
      "X-Extra": "1",
      "Content-Type": "application/json",
    });
    expect(sent[0].body).toBe('{"x":1}');
    const form = new FormData();
    form.append("file", "abc");
    await settle(apiRequest("/api/b", { method: "POST", formData: form, auth: false }), 0);
    expect(sent[1].headers).toEqual({ Accept: "application/json" });
    expect(sent[1].body).toBe(form);
  });

  it("hosts are masked in what the log keeps", async () => {
    backend(() => ({
      status: 502,
      body: `upstream ${apiTierBases[0]}/api and ${apiTierBases[1].replace("http://", "")} down`,
    }));
    switchApiTier(3);
    await settle(apiRequest("/api/x"), 0);
    expect(newest()?.resposta).toBe("upstream tier 1/api and tier 2 down");
    expect(maskTierHosts(`${apiTierBases[3]}/x ${apiTierBases[2]}`)).toBe("tier 4/x tier 3");
  });
});

describe("inside the desktop shell", () => {
  beforeEach(() => {
    shell = installFakeShell();
  });

  it("probes a failing base at most once per 15 s and logs the cause", async () => {
    shell!.commands.set("net_probe", () => ({
      url: "",
      ok: false,
      status: null,
      elapsedMs: 12,
      errorChain: [`error sending request for url (${apiTierBases[0]}/api/health)`, "connection refused"],
      kind: "recusada",
    }));
    backend((tier) => (tier === 1 ? refused() : json({})));
    await settle(apiRequest("/api/x", { method: "POST", body: {} }), 0);
    switchApiTier(0);
    await vi.advanceTimersByTimeAsync(14_000);
    await settle(apiRequest("/api/x", { method: "POST", body: {} }), 0);
    expect(shell!.calls.filter((c) => c.cmd === "net_probe")).toEqual([
      { cmd: "net_probe", args: { url: `${apiTierBases[0]}/api/health`, timeoutMs: 10000 } },
    ]);
    switchApiTier(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await settle(apiRequest("/api/x", { method: "POST", body: {} }), 0);
    expect(shell!.calls.filter((c) => c.cmd === "net_probe")).toHaveLength(2);
    expect(log().find((e) => e.tipo === "sondagem")).toEqual({
      tipo: "sondagem",
      severidade: "erro",
      base: apiTierBases[0],
      mensagem: "Sondagem no tier 1: a porta recusou a conexão.",
      resposta: "error sending request for url (tier 1/api/health)\n  ↳ connection refused",
      detalhe: "tipo: recusada · 12 ms",
      em: expect.any(Number),
    });
  });

  it("a probe that answers says the fall was momentary", async () => {
    shell!.commands.set("net_probe", () => ({ ok: true, status: 200, elapsedMs: 31, errorChain: [], kind: "ok" }));
    backend((tier) => (tier === 1 ? refused() : json({})));
    await settle(apiRequest("/api/x", { method: "DELETE" }), 0);
    expect(log().find((e) => e.tipo === "sondagem")?.mensagem).toBe(
      "Logo após a falha, o tier 1 respondeu normalmente em 31 ms. A queda foi instantânea e passageira, não o servidor fora do ar.",
    );
  });

  it("the native route sends through api_fetch and moves a write on only when nothing was sent", async () => {
    localStorage.setItem(NATIVE_ROUTE_KEY, "on");
    window.fetch = vi.fn(() => Promise.reject(new Error("fetch must not be used"))) as typeof window.fetch;
    const chains: Record<number, string> = {
      1: "error sending request for url (x) ↳ error trying to connect: connection refused | com proxy do sistema: error sending request for url (x) ↳ error trying to connect: connection refused",
      2: "error sending request for url (x) ↳ connection closed before message completed",
    };
    shell!.commands.set("api_fetch", (a) => {
      const tier = tierOf(String(a.url));
      if (chains[tier]) throw chains[tier];
      return { status: 200, body: '{"ok":true}', viaProxy: false, headerBytes: 10 };
    });
    setApiCredentials({ token: "t", tenantId: 1 });
    const r = await settle(apiRequest("/api/x", { method: "POST", body: { a: 1 } }), 0);
    expect(r.error).toMatchObject({ code: "network" });
    const calls = shell!.calls.filter((c) => c.cmd === "api_fetch");
    expect(calls.map((c) => tierOf(String(c.args.url)))).toEqual([1, 2]);
    expect(calls[0].args).toEqual({
      method: "POST",
      url: `${apiTierBases[0]}/api/x`,
      headers: {
        Accept: "application/json",
        Authorization: "Bearer t",
        "X-Tenant-Id": "1",
        "Content-Type": "application/json",
      },
      body: '{"a":1}',
      timeoutMs: 60000,
    });
    // a read on the native route follows the plain rules
    switchApiTier(2);
    expect((await settle(apiRequest("/api/y"), 0)).value).toEqual({ ok: true });
  });

  it("an oversized header answer of api_fetch is logged with its size", async () => {
    localStorage.setItem(NATIVE_ROUTE_KEY, "on");
    shell!.commands.set("api_fetch", () => ({
      status: 400,
      body: "<h1>400 Request Header Or Cookie Too Large</h1>",
      viaProxy: false,
      headerBytes: 9216,
    }));
    const r = await settle(apiRequest("/api/x"), 0);
    expect(r.error?.status).toBe(400);
    expect(log()[0]).toMatchObject({
      tipo: "http",
      severidade: "erro",
      status: 400,
      mensagem:
        "O servidor recusou a requisição por cabeçalho grande demais: 9.0 KB. O token de acesso carrega a lista de permissões do usuário, e em HTTP/1.1 ele viaja sem compressão.",
      detalhe: "headers: 9216 bytes",
    });
  });

  it("follows other windows' switches silently and broadcasts its own", async () => {
    resetApiTierForTests();
    installTierListeners();
    await vi.advanceTimersByTimeAsync(0);
    const seen = vi.fn();
    const stop = subscribeApiTier(seen);
    shell!.deliver("uploader:api-tier-changed", { tier: 3, base: apiTierBases[2] });
    expect(getApiTierState()).toMatchObject({ tier: 3, index: 2 });
    shell!.deliver("uploader:api-tier-changed", { tier: 9 });
    expect(getApiTierState().tier).toBe(3);
    shell!.deliver("uploader:api-tier-force-primary", {});
    expect(getApiTierState().tier).toBe(1);
    expect(seen).toHaveBeenCalledTimes(2);
    expect(shell!.emitted).toEqual([]);
    expect(log()).toEqual([]);
    switchApiTier(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell!.emitted).toEqual([
      { event: "uploader:api-tier-changed", payload: { tier: 2, base: apiTierBases[1] } },
    ]);
    // its own broadcast comes back and changes nothing
    expect(getApiTierState().tier).toBe(2);
    expect(kinds()).toEqual(["tier-queda"]);
    stop();
  });
});

describe("failure kinds of the native route", () => {
  it.each([
    ["error sending request ↳ operation timed out", "timeout"],
    ["error sending request ↳ dns error: failed to lookup address information for x", "dns"],
    ["error sending request ↳ tls handshake failed", "tls"],
    ["error sending request ↳ error trying to connect: connection refused", "recusada"],
    ["error trying to connect: no route to host", "sem-rota"],
    ["connection reset by peer", "conexao-cortada"],
    ["error sending request ↳ error trying to connect", "conexao"],
    ["error reading from the connection", "outro"],
  ])("%s → %s", (text, kind) => {
    expect(classifyFailureText(text)).toBe(kind);
  });
});
