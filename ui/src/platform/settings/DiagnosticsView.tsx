// The diagnostics section: the tier in use, a test of the four bases, their response times in a
// graph, and the support report with the diagnostics log.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { apiTierBases, getApiTierState, returnToPrimaryTier, subscribeApiTier, type ApiTierState } from "../api";
import { reloadDiagnostics, type DiagnosticEntry } from "../diagnostics";
import { emitApiTierForcePrimary } from "../events";
import { ActivityIcon, RefreshIcon } from "../ui/icons";
import {
  agoText,
  LATENCY_ROUNDS,
  latencyScaleTop,
  measureApiTierLatency,
  reportLogText,
  sendDiagnosticsReport,
  testAllApiTiers,
  type LatencyRound,
  type TierProbe,
} from "./tierDiagnostics";

const LOG_REFRESH_MS = 2000;

function useTierState(): ApiTierState {
  const [state, setState] = useState(getApiTierState);
  useEffect(() => subscribeApiTier(() => setState(getApiTierState())), []);
  return state;
}

function useNow(ms: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(t);
  }, [ms]);
  return now;
}

export function DiagnosticsView() {
  const [entries, setEntries] = useState<readonly DiagnosticEntry[]>(() => reloadDiagnostics());
  const tier = useTierState();
  const now = useNow(1000);
  const [testing, setTesting] = useState(false);
  const [results, setResults] = useState<TierProbe[] | null>(null);
  const [rounds, setRounds] = useState<LatencyRound[]>([]);
  const [measuring, setMeasuring] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [protocolo, setProtocolo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const t = setInterval(() => setEntries(reloadDiagnostics()), LOG_REFRESH_MS);
    return () => {
      live.current = false;
      clearInterval(t);
    };
  }, []);

  const ago = agoText(tier.desde, now);
  const tier1Ok = results?.find((r) => r.tier === 1)?.ok === true;

  const runTest = async () => {
    setTesting(true);
    try {
      const r = await testAllApiTiers();
      if (!live.current) return;
      setResults(r);
      setEntries(reloadDiagnostics());
    } finally {
      if (live.current) setTesting(false);
    }
  };

  const runMeasure = async () => {
    setRounds([]);
    setMeasuring(true);
    try {
      await measureApiTierLatency((round) => live.current && setRounds((prev) => [...prev, round]));
      if (live.current) setEntries(reloadDiagnostics());
    } finally {
      if (live.current) setMeasuring(false);
    }
  };

  const backToPrimary = () => {
    returnToPrimaryTier();
    void emitApiTierForcePrimary();
  };

  const send = async () => {
    setSending(true);
    setError(null);
    const log = reloadDiagnostics();
    try {
      const p = await sendDiagnosticsReport({
        observacao: text,
        resumo: `Tier ${tier.tier} em uso ${ago} · ${log.length} ocorrência(s), ${log.filter((e) => e.severidade === "erro").length} erro(s)`,
        log: reportLogText(log),
        logLinhas: log.length,
        contexto: {
          tierEmUso: tier.tier,
          tierDesde: new Date(tier.desde).toISOString(),
          ...(results
            ? {
                testeTiers: results.map((r) => ({
                  tier: r.tier,
                  ok: r.ok,
                  latenciaMs: r.latenciaMs,
                  status: r.status ?? null,
                  detalhe: r.detalhe,
                })),
              }
            : {}),
          ...(rounds.length
            ? { medicaoResposta: rounds.map((r) => ({ teste: r.rodada, latencias: r.latencias })) }
            : {}),
          navegador: navigator.userAgent,
          fuso: Intl.DateTimeFormat().resolvedOptions().timeZone,
        },
      });
      if (!live.current) return;
      setProtocolo(p);
      setText("");
      setFormOpen(false);
    } catch (err) {
      if (live.current) setError(err instanceof Error ? err.message : String(err));
    } finally {
      if (live.current) setSending(false);
    }
  };

  const count = entries.length;
  const reserve = tier.tier > 1;

  return (
    <div className="diag">
      <div className={`diag-tier ${reserve ? "is-reserva" : "is-primario"}`} data-testid="diag-tier">
        <div className="diag-tier__info">
          <span className="diag-tier__label">Tier em uso</span>
          <strong className="diag-tier__value">Tier {tier.tier}</strong>
          <span className="diag-tier__since">{reserve ? `em uso ${ago}` : `ativo ${ago}`}</span>
        </div>
        <div className="diag-tier__actions">
          <button type="button" className="btn btn--ghost btn--sm" disabled={testing} onClick={() => void runTest()}>
            <RefreshIcon size={14} /> {testing ? "Testando…" : "Testar tiers"}
          </button>
          {reserve && (
            <button
              type="button"
              className="btn btn--primary btn--sm"
              disabled={!tier1Ok}
              title={
                tier1Ok
                  ? "Volta ao tier 1 imediatamente"
                  : "Teste os tiers primeiro; o botão libera se o tier 1 responder"
              }
              onClick={backToPrimary}
            >
              Voltar ao tier 1
            </button>
          )}
        </div>
      </div>

      <ul className="diag-servers">
        {apiTierBases.map((base, i) => {
          const r = results?.find((x) => x.tier === i + 1);
          return (
            <li
              key={base}
              className={`diag-servers__row${tier.index === i ? " is-current" : ""}`}
              data-testid={`diag-server-${i + 1}`}
            >
              <span className="diag-servers__name">Tier {i + 1}</span>
              <span className="diag-servers__tag">{i === 0 ? "principal" : "REGIONAL"}</span>
              <span className={`diag-servers__state${r ? (r.ok ? " is-ok" : " is-erro") : ""}`}>
                {r ? r.detalhe : "Não testado nesta sessão"}
              </span>
            </li>
          );
        })}
      </ul>

      <LatencyGraph rounds={rounds} measuring={measuring} onMeasure={() => void runMeasure()} />

      <div className="diag-foot">
        <button
          type="button"
          className="btn btn--primary"
          disabled={sending || formOpen || count === 0}
          title={
            count === 0
              ? "Nada registrado ainda para enviar"
              : "Manda o histórico e o estado da rede para o suporte da Kestro Lumivarda"
          }
          onClick={() => {
            setProtocolo(null);
            setFormOpen(true);
          }}
        >
          {" Enviar Diagnostico para o suporte"}
        </button>
      </div>

      {formOpen && (
        <div className="diag-form" data-testid="diag-form">
          <h4 className="diag-form__title">Enviar ao suporte da Kestro Lumivarda</h4>
          <p className="diag-form__text">
            {`Vão junto: as ${count} ocorrência${count === 1 ? "" : "s"} desta aba, o tier em uso${rounds.length ? ", a medição de resposta dos tiers" : ""}, a versão do app e o sistema desta máquina. Nenhuma foto e nenhuma senha são enviadas.`}
          </p>
          <label className="diag-form__field">
            <span>O que aconteceu?</span>
            <textarea
              className="input"
              rows={3}
              maxLength={2000}
              autoFocus
              placeholder="Ex.: o envio trava e volta a cair para o tier 2 toda tarde"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </label>
          <div className="diag-form__actions">
            <button type="button" className="btn btn--ghost" disabled={sending} onClick={() => setFormOpen(false)}>
              Cancelar
            </button>
            <button type="button" className="btn btn--primary" disabled={sending} onClick={() => void send()}>
              {sending ? "Enviando…" : "✓ Enviar diagnóstico"}
            </button>
          </div>
        </div>
      )}
      {protocolo !== null && (
        <p className="diag-ok" data-testid="diag-protocolo">
          Diagnóstico enviado ao suporte. Protocolo <strong>{protocolo}</strong> informe esse número ao falar com a
          Kestro Lumivarda.
        </p>
      )}
      {error && (
        <p className="diag-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

// ---- response-time graph -------------------------------------------------------------------------

const G = { w: 680, h: 232, top: 12, right: 44, bottom: 46, left: 46 } as const;
const PLOT_W = G.w - G.left - G.right;
const PLOT_H = G.h - G.top - G.bottom;

const xOf = (round: number) => G.left + ((round - 1) / (LATENCY_ROUNDS - 1)) * PLOT_W;

/** Runs of consecutive answered rounds of one tier, as point lists. */
export function answeredRuns(
  rounds: readonly LatencyRound[],
  tier: number,
): Array<Array<{ rodada: number; ms: number }>> {
  const runs: Array<Array<{ rodada: number; ms: number }>> = [];
  let current: Array<{ rodada: number; ms: number }> = [];
  for (const r of rounds) {
    const v = r.latencias[tier];
    if (typeof v === "number") current.push({ rodada: r.rodada, ms: v });
    else if (current.length) {
      runs.push(current);
      current = [];
    }
  }
  if (current.length) runs.push(current);
  return runs;
}

function LatencyGraph({
  rounds,
  measuring,
  onMeasure,
}: {
  rounds: LatencyRound[];
  measuring: boolean;
  onMeasure: () => void;
}) {
  const [hover, setHover] = useState<number | null>(null);
  const max = useMemo(() => {
    const all = rounds.flatMap((r) => r.latencias.filter((v): v is number => typeof v === "number"));
    return all.length ? Math.max(...all) : null;
  }, [rounds]);
  const top = latencyScaleTop(max);
  const yOf = (ms: number) => G.top + PLOT_H - (Math.min(ms, top) / top) * PLOT_H;
  const tiers = apiTierBases.length;

  const onMove = (e: MouseEvent<SVGSVGElement>) => {
    if (!rounds.length) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const x = ((e.clientX - rect.left) / (rect.width || 1)) * G.w;
    let best = rounds[0].rodada;
    for (const r of rounds) if (Math.abs(xOf(r.rodada) - x) < Math.abs(xOf(best) - x)) best = r.rodada;
    setHover(best);
  };
  const hovered = hover !== null ? rounds.find((r) => r.rodada === hover) : undefined;

  return (
    <section className="diag-graph">
      <header className="diag-graph__head">
        <div>
          <h4 className="diag-graph__title">Tempo de resposta</h4>
          <span className="diag-graph__sub">
            {rounds.length
              ? `${rounds.length} de ${LATENCY_ROUNDS} testes por tier · milissegundos`
              : `${LATENCY_ROUNDS} testes seguidos em cada tier, para ver quem responde melhor`}
          </span>
        </div>
        <button type="button" className="btn btn--ghost btn--sm" disabled={measuring} onClick={onMeasure}>
          <ActivityIcon size={14} /> {measuring ? `Medindo… ${rounds.length}/${LATENCY_ROUNDS}` : "Medir resposta"}
        </button>
      </header>
      <svg
        className="diag-graph__svg"
        viewBox={`0 0 ${G.w} ${G.h}`}
        role="img"
        aria-label="Tempo de resposta"
        onMouseMove={onMove}
        onMouseLeave={() => setHover(null)}
        data-testid="diag-graph"
      >
        {[0, 0.25, 0.5, 0.75, 1].map((f) => {
          const y = G.top + PLOT_H - f * PLOT_H;
          return (
            <g key={f} className="diag-graph__grid">
              <line x1={G.left} x2={G.w - G.right} y1={y} y2={y} />
              <text x={G.left - 6} y={y + 4} textAnchor="end">
                {Math.round(f * top)}
              </text>
            </g>
          );
        })}
        {Array.from({ length: 8 }, (_, i) => 1 + i * 2).map((n) => (
          <text key={n} className="diag-graph__xlabel" x={xOf(n)} y={G.h - G.bottom + 30} textAnchor="middle">
            {n}
          </text>
        ))}
        <text className="diag-graph__axis" x={G.left + PLOT_W / 2} y={G.h - 4} textAnchor="middle">
          teste
        </text>
        <text className="diag-graph__axis" x={G.left - 6} y={G.top + PLOT_H + 17} textAnchor="end">
          falha
        </text>
        {Array.from({ length: tiers }, (_, t) => {
          const runs = answeredRuns(rounds, t);
          const last = rounds[rounds.length - 1];
          const lastValue = last?.latencias[t];
          return (
            <g key={t} className={`diag-graph__serie diag-graph__serie--${t + 1}`} data-testid={`diag-serie-${t + 1}`}>
              {runs.map((run, i) =>
                run.length > 1 ? (
                  <polyline key={i} fill="none" points={run.map((p) => `${xOf(p.rodada)},${yOf(p.ms)}`).join(" ")} />
                ) : null,
              )}
              {rounds.map((r) => {
                const v = r.latencias[t];
                return typeof v === "number" ? (
                  <circle key={r.rodada} className="diag-graph__dot" cx={xOf(r.rodada)} cy={yOf(v)} r={3} />
                ) : (
                  <rect
                    key={r.rodada}
                    className="diag-graph__fail"
                    x={xOf(r.rodada) + (t - 1.5) * 5.5 - 2.5}
                    y={G.top + PLOT_H + 13 - 2.5}
                    width={5}
                    height={5}
                  />
                );
              })}
              {typeof lastValue === "number" && (
                <text className="diag-graph__tag" x={G.w - G.right + 6} y={yOf(lastValue) + 4}>
                  T{t + 1}
                </text>
              )}
            </g>
          );
        })}
        {hovered && (
          <line
            className="diag-graph__guide"
            x1={xOf(hovered.rodada)}
            x2={xOf(hovered.rodada)}
            y1={G.top}
            y2={G.top + PLOT_H}
          />
        )}
      </svg>
      {hovered && (
        <div className="diag-graph__tip" role="tooltip">
          <strong>Teste {hovered.rodada}</strong>
          {hovered.latencias.map((v, t) => (
            <span key={t}>
              Tier {t + 1} {typeof v === "number" ? `${v} ms` : "sem resposta"}
            </span>
          ))}
        </div>
      )}
      <ul className="diag-graph__legend">
        {Array.from({ length: tiers }, (_, t) => {
          const values = rounds.map((r) => r.latencias[t]).filter((v): v is number => typeof v === "number");
          const failed = rounds.length - values.length;
          const mean = values.length ? `${Math.round(values.reduce((a, b) => a + b, 0) / values.length)} ms` : "-";
          return (
            <li key={t} className={`diag-graph__legend-item diag-graph__legend-item--${t + 1}`}>
              <span>Tier {t + 1}</span> <span>{mean}</span>
              {failed > 0 && (
                <span className="diag-graph__legend-fail">{`${failed} falha${failed > 1 ? "s" : ""}`}</span>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
