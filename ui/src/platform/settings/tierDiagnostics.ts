// Tests of the four backend bases, their response-time measurement and the support report of the
// diagnostics section. Every test writes one "teste" entry to the diagnostics log.
import { apiRequest, shellFetch } from "../api";
import { apiTierBases } from "../api/tiers";
import {
  clipResponseText,
  diagnosticKindLabels,
  logDiagnostic,
  type DiagnosticEntry,
  type DiagnosticSeverity,
} from "../diagnostics";
import { getVersion } from "../shell/app";
import { sleep } from "../async/sleep";

export const PROBE_TIMEOUT_MS = 8000;
export const LATENCY_ROUNDS = 15;
export const ROUND_PAUSE_MS = 400;
export const REPORT_TIMEOUT_MS = 120_000;
export const REPORT_MAX_ENTRIES = 200;

export interface TierProbe {
  tier: number;
  base: string;
  ok: boolean;
  latenciaMs: number | null;
  status: number | null;
  resposta?: string;
  detalhe: string;
}

export interface LatencyRound {
  rodada: number;
  /** One latency (ms) or null per tier, tier 1 first. */
  latencias: Array<number | null>;
}

/** GET {base}/api/health without credentials, stopped after 8 s. */
export async function probeApiTier(base: string, tier: number): Promise<TierProbe> {
  const started = performance.now();
  const ctl = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    ctl.abort();
  }, PROBE_TIMEOUT_MS);
  try {
    const res = await shellFetch(`${base}/api/health`, { method: "GET", signal: ctl.signal });
    const text = await res.text().catch(() => "");
    const ms = Math.round(performance.now() - started);
    const ok = res.status >= 200 && res.status <= 299;
    return {
      tier,
      base,
      ok,
      latenciaMs: ms,
      status: res.status,
      resposta: clipResponseText(text),
      detalhe: ok ? `Respondeu em ${ms} ms` : `Respondeu ${res.status} em ${ms} ms`,
    };
  } catch (err) {
    return {
      tier,
      base,
      ok: false,
      latenciaMs: null,
      status: null,
      resposta: err instanceof Error ? err.message : String(err),
      detalhe: timedOut ? `Não respondeu em ${PROBE_TIMEOUT_MS / 1000}s` : "Sem conexão",
    };
  } finally {
    clearTimeout(timer);
  }
}

const probeAll = () => Promise.all(apiTierBases.map((base, i) => probeApiTier(base, i + 1)));

export function severityOfTest(results: readonly TierProbe[]): DiagnosticSeverity {
  const ok = results.filter((r) => r.ok).length;
  return ok === results.length ? "ok" : ok > 0 ? "aviso" : "erro";
}

export function testSummary(results: readonly TierProbe[]): string {
  return results.map((r) => `tier ${r.tier} ${r.ok ? `ok (${r.latenciaMs} ms)` : "fora"}`).join(", ");
}

export async function testAllApiTiers(): Promise<TierProbe[]> {
  const results = await probeAll();
  logDiagnostic({
    tipo: "teste",
    severidade: severityOfTest(results),
    mensagem: `Teste manual: ${testSummary(results)}.`,
    resposta: results.map((r) => `tier ${r.tier}: ${r.detalhe}${r.resposta ? `\n${r.resposta}` : ""}`).join("\n\n"),
  });
  return results;
}

export function latencySummary(rounds: readonly LatencyRound[], tiers = apiTierBases.length): string {
  const parts: string[] = [];
  for (let t = 0; t < tiers; t++) {
    const values = rounds.map((r) => r.latencias[t]).filter((v): v is number => typeof v === "number");
    const failed = rounds.length - values.length;
    if (values.length === 0) parts.push(`tier ${t + 1} sem resposta em ${rounds.length} testes`);
    else {
      const mean = Math.round(values.reduce((a, b) => a + b, 0) / values.length);
      parts.push(`tier ${t + 1} média ${mean} ms${failed > 0 ? `, ${failed} falha(s)` : ""}`);
    }
  }
  return parts.join(", ");
}

export async function measureApiTierLatency(
  onRound: (round: LatencyRound) => void,
  rounds = LATENCY_ROUNDS,
): Promise<LatencyRound[]> {
  const done: LatencyRound[] = [];
  for (let i = 1; i <= rounds; i++) {
    const results = await probeAll();
    const round: LatencyRound = { rodada: i, latencias: results.map((r) => (r.ok ? r.latenciaMs : null)) };
    done.push(round);
    onRound(round);
    if (i < rounds) await sleep(ROUND_PAUSE_MS);
  }
  const anyFailed = done.some((r) => r.latencias.some((v) => v === null));
  logDiagnostic({
    tipo: "teste",
    severidade: anyFailed ? "aviso" : "ok",
    mensagem: `Teste de resposta (${rounds} rodadas): ${latencySummary(done)}.`,
  });
  return done;
}

// ---- the support report -------------------------------------------------------------------------

export function sistemaOf(userAgent: string): string {
  if (userAgent.includes("Mac OS X") || userAgent.includes("Macintosh")) return "macOS";
  if (userAgent.includes("Windows")) return "Windows";
  if (userAgent.includes("Linux")) return "Linux";
  return "desconhecido";
}

export function arquiteturaOf(userAgent: string): string {
  return userAgent.includes("arm64") || userAgent.includes("aarch64") ? "arm64" : "x86_64";
}

/** The newest 200 entries as the report's text, one block per entry. */
export function reportLogText(entries: readonly DiagnosticEntry[]): string {
  return entries
    .slice(0, REPORT_MAX_ENTRIES)
    .map((e) => {
      const label = diagnosticKindLabels[e.tipo as keyof typeof diagnosticKindLabels] ?? e.tipo;
      const fields = [
        new Date(e.em).toISOString(),
        e.severidade,
        e.status !== undefined ? `${label} ${e.status}` : label,
        e.mensagem,
      ];
      if (e.rota) fields.push(e.rota);
      const extra = [e.detalhe, e.resposta].filter((x): x is string => Boolean(x));
      return fields.join("\t") + (extra.length ? `\n${extra.join("\n")}` : "");
    })
    .join("\n\n");
}

export interface DiagnosticsReport {
  observacao: string;
  resumo: string | null;
  log: string;
  logLinhas: number;
  contexto: Record<string, unknown> | null;
}

/** Sends the report to support; answers the protocol the backend gives. */
export async function sendDiagnosticsReport(report: DiagnosticsReport): Promise<string> {
  let appVersao: string | null = null;
  try {
    appVersao = await getVersion();
  } catch {
    appVersao = null;
  }
  const ua = typeof navigator !== "undefined" ? navigator.userAgent : "";
  const answer = await apiRequest<{ protocolo?: unknown }>("/api/diagnosticos", {
    method: "POST",
    timeoutMs: REPORT_TIMEOUT_MS,
    body: {
      app: "uploader",
      observacao: report.observacao.trim() || null,
      resumo: report.resumo || null,
      log: report.log,
      logLinhas: report.logLinhas,
      appVersao,
      sistema: sistemaOf(ua),
      arquitetura: arquiteturaOf(ua),
      contexto: report.contexto ?? null,
    },
  });
  return String(answer?.protocolo ?? "");
}

// ---- figures of the section ---------------------------------------------------------------------

/** "há 5s", "há 3min", "há 2h", "há 4d". */
export function agoText(sinceMs: number, now = Date.now()): string {
  const s = Math.max(0, Math.floor((now - sinceMs) / 1000));
  if (s < 60) return `há ${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `há ${m}min`;
  const h = Math.floor(m / 60);
  if (h < 24) return `há ${h}h`;
  return `há ${Math.floor(h / 24)}d`;
}

/** Top of the graph's vertical scale for the largest latency shown. */
export function latencyScaleTop(max: number | null): number {
  if (max === null || !(max > 0)) return 100;
  const step = max <= 200 ? 50 : max <= 500 ? 100 : max <= 2000 ? 250 : 500;
  return Math.ceil(max / step) * step;
}
