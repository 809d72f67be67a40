// The diagnostics section's tests of the bases, its report and its figures, over a scripted fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiTierBases } from "../api/tiers";
import { setApiCredentials } from "../api";
import { getDiagnostics, logDiagnostic, reloadDiagnostics, type DiagnosticEntry } from "../diagnostics";
import {
  agoText,
  arquiteturaOf,
  latencyScaleTop,
  latencySummary,
  measureApiTierLatency,
  probeApiTier,
  reportLogText,
  sendDiagnosticsReport,
  severityOfTest,
  sistemaOf,
  testAllApiTiers,
  testSummary,
  type TierProbe,
} from "./tierDiagnostics";

const probe = (tier: number, ok: boolean, ms: number | null = 10): TierProbe => ({
  tier,
  base: apiTierBases[tier - 1],
  ok,
  latenciaMs: ok ? ms : null,
  status: ok ? 200 : null,
  detalhe: ok ? `Respondeu em ${ms} ms` : "Sem conexão",
});

describe("figures", () => {
  it.each<[number, string]>([
    [0, "há 0s"],
    [59_999, "há 59s"],
    [60_000, "há 1min"],
    [3_599_000, "há 59min"],
    [3_600_000, "há 1h"],
    [86_399_000, "há 23h"],
    [86_400_000, "há 1d"],
  ])("%d ms ago reads %s", (ms, text) => expect(agoText(1_000_000_000 - ms, 1_000_000_000)).toBe(text));

  it.each<[number | null, number]>([
    [null, 100],
    [0, 100],
    [1, 50],
    [50, 50],
    [51, 100],
    [200, 200],
    [201, 300],
    [500, 500],
    [501, 750],
    [2000, 2000],
    [2001, 2500],
    [2501, 3000],
  ])("largest latency %s puts the scale's top at %d", (max, top) => expect(latencyScaleTop(max)).toBe(top));

  it.each<[boolean[], string, string]>([
    [[true, true, true, true], "ok", "tier 1 ok (10 ms), tier 2 ok (10 ms), tier 3 ok (10 ms), tier 4 ok (10 ms)"],
    [[true, false, true, true], "aviso", "tier 1 ok (10 ms), tier 2 fora, tier 3 ok (10 ms), tier 4 ok (10 ms)"],
    [[false, false, false, false], "erro", "tier 1 fora, tier 2 fora, tier 3 fora, tier 4 fora"],
  ])("test %j: severity %s", (oks, severity, summary) => {
    const results = oks.map((ok, i) => probe(i + 1, ok));
    expect(severityOfTest(results)).toBe(severity);
    expect(testSummary(results)).toBe(summary);
  });

  it("latency summary: means, failures and tiers without any answer", () => {
    const rounds = [
      { rodada: 1, latencias: [10, null, null, 40] },
      { rodada: 2, latencias: [21, 30, null, 40] },
    ];
    expect(latencySummary(rounds)).toBe(
      "tier 1 média 16 ms, tier 2 média 30 ms, 1 falha(s), tier 3 sem resposta em 2 testes, tier 4 média 40 ms",
    );
  });

  it.each<[string, string, string]>([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macOS", "x86_64"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows", "x86_64"],
    ["Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15", "Linux", "arm64"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux", "x86_64"],
    ["curl/8.0 arm64", "desconhecido", "arm64"],
  ])("%s → %s / %s", (ua, sistema, arch) => {
    expect(sistemaOf(ua)).toBe(sistema);
    expect(arquiteturaOf(ua)).toBe(arch);
  });

  it("the report's log text: the 200 newest of 250 entries, with their fields", () => {
    const entries: DiagnosticEntry[] = Array.from({ length: 250 }, (_, i) => ({
      tipo: i === 0 ? "http" : "teste",
      severidade: i === 0 ? "erro" : "ok",
      mensagem: `m${i}`,
      em: Date.UTC(2026, 0, 1, 12, 0, 0) - i * 1000,
      ...(i === 0 ? { status: 502, rota: "GET /api/galerias", detalhe: "Bad Gateway", resposta: "<html>" } : {}),
    }));
    const text = reportLogText(entries);
    const blocks = text.split("\n\n");
    expect(blocks).toHaveLength(200);
    expect(blocks[0]).toBe(
      "2026-01-01T12:00:00.000Z\terro\tErro da API 502\tm0\tGET /api/galerias\nBad Gateway\n<html>",
    );
    expect(blocks[1]).toBe("2026-01-01T11:59:59.000Z\tok\tTeste manual\tm1");
    expect(blocks[199]).toContain("\tm199");
  });
});

describe("against the bases", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    localStorage.clear();
    reloadDiagnostics();
    fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    setApiCredentials(null);
  });

  it("a probe reads the health route and tells answers from failures", async () => {
    fetchMock.mockResolvedValueOnce(new Response("  fora do ar  ", { status: 503 }));
    const down = await probeApiTier("http://b2", 2);
    expect(fetchMock.mock.calls[0][0]).toBe("http://b2/api/health");
    expect(down).toMatchObject({ tier: 2, ok: false, status: 503, resposta: "fora do ar" });
    expect(down.detalhe).toMatch(/^Respondeu 503 em \d+ ms$/);

    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    expect(await probeApiTier("http://b3", 3)).toMatchObject({
      ok: false,
      latenciaMs: null,
      status: null,
      detalhe: "Sem conexão",
      resposta: "Failed to fetch",
    });
  });

  it("a probe that hangs gives up after 8 s", async () => {
    vi.useFakeTimers();
    fetchMock.mockImplementation(
      (_url: string, init: RequestInit) =>
        new Promise((_, reject) =>
          init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        ),
    );
    const pending = probeApiTier("http://b1", 1);
    await vi.advanceTimersByTimeAsync(8000);
    expect(await pending).toMatchObject({ ok: false, latenciaMs: null, detalhe: "Não respondeu em 8s" });
  });

  it("the manual test probes the four bases and logs one entry", async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.startsWith(apiTierBases[1]) ? Promise.reject(new TypeError("Failed to fetch")) : new Response("ok"),
    );
    const results = await testAllApiTiers();
    expect(results.map((r) => r.ok)).toEqual([true, false, true, true]);
    const [entry] = getDiagnostics();
    expect(entry).toMatchObject({ tipo: "teste", severidade: "aviso" });
    expect(entry.mensagem).toMatch(/^Teste manual: tier 1 ok \(\d+ ms\), tier 2 fora, tier 3 ok/);
    expect(entry.resposta).toContain("tier 2: Sem conexão\nFailed to fetch\n\ntier 3: Respondeu em");
  });

  it("the measurement runs its rounds one after another and reports each", async () => {
    vi.useFakeTimers();
    fetchMock.mockImplementation(async (url: string) =>
      url.startsWith(apiTierBases[3]) ? new Response("", { status: 500 }) : new Response("ok"),
    );
    const seen: number[] = [];
    const run = measureApiTierLatency((r) => seen.push(r.rodada), 3);
    await vi.advanceTimersByTimeAsync(1000);
    const rounds = await run;
    expect(seen).toEqual([1, 2, 3]);
    expect(rounds.every((r) => r.latencias[3] === null && typeof r.latencias[0] === "number")).toBe(true);
    expect(fetchMock).toHaveBeenCalledTimes(12);
    const [entry] = getDiagnostics();
    expect(entry.severidade).toBe("aviso");
    expect(entry.mensagem).toMatch(/^Teste de resposta \(3 rodadas\): .*tier 4 sem resposta em 3 testes\.$/);
  });

  it("the report posts its fields and answers the protocol", async () => {
    setApiCredentials({ token: "tok", tenantId: 7 });
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ protocolo: "DG-2026-0042" }), { status: 201 }));
    logDiagnostic({ tipo: "teste", severidade: "ok", mensagem: "x" });
    const protocolo = await sendDiagnosticsReport({
      observacao: "  cai toda tarde  ",
      resumo: "Tier 1",
      log: "L",
      logLinhas: 250,
      contexto: { tierEmUso: 1 },
    });
    expect(protocolo).toBe("DG-2026-0042");
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${apiTierBases[0]}/api/diagnosticos`);
    expect(init.method).toBe("POST");
    const body = JSON.parse(String(init.body));
    expect(body).toMatchObject({
      app: "uploader",
      observacao: "cai toda tarde",
      resumo: "Tier 1",
      log: "L",
      logLinhas: 250,
      appVersao: null,
      contexto: { tierEmUso: 1 },
    });
    expect(["macOS", "Windows", "Linux", "desconhecido"]).toContain(body.sistema);
    expect(["arm64", "x86_64"]).toContain(body.arquitetura);
  });
});
