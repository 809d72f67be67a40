// The "Teste de Velocidade" pane: the image benchmark, then the upload speed test, a gauge, a live
// chart, the combined estimate of photos per minute and the figures.
import { useEffect, useRef, useState } from "react";
import {
  chartPoints,
  CHART,
  combinedEstimate,
  formatMbps,
  formatPhotosPerMin,
  formatStability,
  GAUGE,
  gaugeArc,
  gaugePoint,
  gaugeScaleMax,
  oneGbTime,
  runImageBenchmark,
  runUploadSpeedTest,
  smoothPath,
  speedClassOf,
  UNKNOWN,
  type BenchmarkProgress,
  type BenchmarkResult,
  type SpeedProgress,
  type SpeedResult,
} from "./speedTest";

type Step = { kind: "bench"; progress: BenchmarkProgress } | { kind: "speed"; phase: SpeedProgress["phase"] } | null;

export function stepLabel(step: Step): string {
  if (!step) return "";
  if (step.kind === "bench") {
    const p = step.progress;
    if (p.phase === "preparando") return "Preparando imagem de teste";
    if (p.phase === "aquecendo") return "Aquecendo o processamento";
    return `Processando foto ${Math.min(p.feitas + 1, p.total)} de ${p.total}`;
  }
  if (step.phase === "latency") return "Analisando latência";
  if (step.phase === "warmup") return "Preparando conexão";
  return "Medindo upload";
}

function isAbortError(err: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (err instanceof DOMException && err.name === "AbortError");
}

/** Eases the shown value towards the target over 520 ms, unless the change is tiny or motion is reduced. */
function useEased(target: number): number {
  const [shown, setShown] = useState(target);
  const from = useRef(target);
  useEffect(() => {
    const start = from.current;
    const reduced =
      typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (Math.abs(target - start) < 0.05 || reduced || typeof requestAnimationFrame !== "function") {
      from.current = target;
      setShown(target);
      return;
    }
    let frame = 0;
    const t0 = performance.now();
    const tick = (t: number) => {
      const k = Math.min(1, (t - t0) / 520);
      const v = start + (target - start) * (1 - (1 - k) ** 3);
      from.current = v;
      setShown(v);
      if (k < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [target]);
  return shown;
}

export function SpeedTestPane() {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState(0);
  const [step, setStep] = useState<Step>(null);
  const [value, setValue] = useState(0);
  const [samples, setSamples] = useState<number[]>([]);
  const [result, setResult] = useState<SpeedResult | null>(null);
  const [bench, setBench] = useState<BenchmarkResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const ctl = useRef<AbortController | null>(null);

  useEffect(() => () => ctl.current?.abort(), []);

  const start = async () => {
    const abort = new AbortController();
    ctl.current = abort;
    const { signal } = abort;
    setRunning(true);
    setResult(null);
    setBench(null);
    setError(null);
    setSamples([]);
    setValue(0);
    setProgress(0);
    try {
      try {
        const b = await runImageBenchmark((p) => {
          setStep({ kind: "bench", progress: p });
          setProgress(p.ratio * 0.25);
        }, signal);
        setBench(b);
      } catch (err) {
        if (isAbortError(err, signal)) return;
        console.warn("[SpeedTest] Benchmark de imagem indisponível:", err);
      }
      setProgress(0.25);
      if (signal.aborted) return;
      const r = await runUploadSpeedTest((p) => {
        setStep({ kind: "speed", phase: p.phase });
        setProgress(0.25 + p.ratio * 0.75);
        const shown = p.avg ?? p.instant;
        if (shown !== undefined) setValue(shown);
        if (p.samples) setSamples(p.samples);
      }, signal);
      if (signal.aborted) return;
      setResult(r);
      setValue(r.mbps);
      setSamples(r.samples);
    } catch (err) {
      if (!isAbortError(err, signal)) setError(err instanceof Error && err.message ? err.message : "Falha no teste.");
    } finally {
      if (ctl.current === abort) {
        ctl.current = null;
        setRunning(false);
        setStep(null);
      }
    }
  };

  const stop = () => {
    ctl.current?.abort();
  };

  const shown = useEased(value);
  const peak = result?.peakMbps ?? (samples.length ? Math.max(...samples) : 0);
  const scale = gaugeScaleMax(peak, value);
  const cls = speedClassOf(result?.mbps ?? (running ? value : 0));
  const label = running ? stepLabel(step) : cls.label;
  const estimate = result ? combinedEstimate(bench, result.mbps) : null;
  const lastInstant = samples.length ? samples[samples.length - 1] : null;

  const status = running
    ? stepLabel(step)
    : result
      ? `Conexão ${cls.label.toLowerCase()}`
      : error
        ? error
        : "Pronto para medir sua velocidade de upload";

  const points = chartPoints(samples, scale);
  const peakIndex = samples.length ? samples.indexOf(Math.max(...samples)) : -1;

  return (
    <div className={`speed speed--${cls.key}`} data-testid="speed-pane">
      <div className="speed__top">
        <div className="speed__state">
          <span className="speed__state-label" data-testid="speed-state">
            {label}
          </span>
          <span className="speed__state-pct">{running ? `${Math.round(progress * 100)}%` : "UPLOAD"}</span>
        </div>
        <button
          type="button"
          className={`btn ${running ? "btn--ghost" : "btn--primary"}`}
          aria-label={running ? "Parar teste de velocidade" : "Iniciar teste de velocidade"}
          onClick={() => (running ? stop() : void start())}
        >
          {running ? "Parar teste" : result ? "Testar novamente" : "Iniciar teste"}
        </button>
      </div>

      <div className="speed__main">
        <svg className="speed__gauge" viewBox="0 0 220 138" role="img" aria-label="Velocidade de upload">
          <defs>
            <linearGradient id="speed-gauge-grad" x1="0" x2="1" y1="0" y2="0">
              <stop offset="0" stopColor="#22d3ee" />
              <stop offset="0.5" stopColor="var(--brand)" />
              <stop offset="1" stopColor="#2855f7" />
            </linearGradient>
            <filter id="speed-gauge-glow">
              <feGaussianBlur stdDeviation="2.5" />
            </filter>
          </defs>
          <path className="speed__track" d={gaugeArc(1)} fill="none" strokeWidth={15} strokeLinecap="round" />
          {shown > 0 && (
            <>
              <path
                d={gaugeArc(Math.min(1, shown / scale))}
                fill="none"
                stroke="url(#speed-gauge-grad)"
                strokeWidth={15}
                strokeLinecap="round"
                filter="url(#speed-gauge-glow)"
                opacity={0.5}
              />
              <path
                d={gaugeArc(Math.min(1, shown / scale))}
                fill="none"
                stroke="url(#speed-gauge-grad)"
                strokeWidth={15}
                strokeLinecap="round"
              />
            </>
          )}
          {Array.from({ length: 21 }, (_, i) => {
            const major = i % 5 === 0;
            const a = gaugePoint(i / 20, major ? 97 : 101);
            const b = gaugePoint(i / 20, 107);
            return (
              <line
                key={i}
                className={major ? "speed__tick speed__tick--major" : "speed__tick"}
                x1={a.x}
                y1={a.y}
                x2={b.x}
                y2={b.y}
              />
            );
          })}
          {(() => {
            const tip = gaugePoint(Math.min(1, shown / scale), 80);
            return (
              <line
                className="speed__needle"
                x1={GAUGE.cx}
                y1={GAUGE.cy}
                x2={tip.x}
                y2={tip.y}
                strokeWidth={3}
                strokeLinecap="round"
              />
            );
          })()}
          <circle className="speed__hub" cx={GAUGE.cx} cy={GAUGE.cy} r={10} />
          <circle className="speed__hub-in" cx={GAUGE.cx} cy={GAUGE.cy} r={5} />
          <text className="speed__scale" x={15} y={132} textAnchor="middle">
            0
          </text>
          {/* inside the arc, clear of the track and of the middle tick above it */}
          <text className="speed__scale" x={110} y={38} textAnchor="middle">
            {scale / 2}
          </text>
          <text className="speed__scale" x={205} y={132} textAnchor="middle">
            {scale}
          </text>
        </svg>
        <div className="speed__readout">
          <strong className="speed__value" data-testid="speed-value">
            {formatMbps(shown)}
          </strong>
          <span className="speed__unit">Mbps de upload</span>
        </div>
      </div>

      <section className="speed__chart">
        <header className="speed__chart-head">
          <span>Upload em tempo real</span>
          <span>{lastInstant !== null ? `${formatMbps(lastInstant)} Mbps` : ""}</span>
        </header>
        {samples.length < 2 ? (
          <p className="speed__chart-empty">{running ? stepLabel(step) : "O gráfico aparecerá durante o teste"}</p>
        ) : (
          <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} className="speed__chart-svg" data-testid="speed-chart">
            {[0.25, 0.5, 0.75].map((f) => (
              <line
                key={f}
                className="speed__chart-grid"
                x1={CHART.left}
                x2={CHART.right}
                y1={CHART.bottom - f * CHART.span}
                y2={CHART.bottom - f * CHART.span}
              />
            ))}
            <path
              className="speed__chart-area"
              d={`${smoothPath(points)} L ${points[points.length - 1].x} ${CHART.bottom} L ${points[0].x} ${CHART.bottom} Z`}
            />
            <path className="speed__chart-line" d={smoothPath(points)} fill="none" />
            {peakIndex >= 0 && (
              <circle className="speed__chart-peak" cx={points[peakIndex].x} cy={points[peakIndex].y} r={3} />
            )}
            <circle
              className="speed__chart-cursor"
              cx={points[points.length - 1].x}
              cy={points[points.length - 1].y}
              r={4}
            />
          </svg>
        )}
        <div className="speed__chart-axis">
          <span>Agora</span>
          <span>{scale} Mbps</span>
        </div>
      </section>

      {estimate && (
        <section className="speed__estimate" data-testid="speed-estimate">
          <header>
            <span>Envio estimado (processamento + upload)</span>
            <strong>{formatPhotosPerMin(estimate.efetivo)}</strong>
          </header>
          {(
            [
              ["Computador", estimate.computador, "computador"],
              ["Conexão", estimate.conexao, "conexão"],
            ] as const
          ).map(([name, rate, key]) => (
            <div key={key} className={`speed__bar${estimate.gargalo === key ? " is-gargalo" : ""}`}>
              <span className="speed__bar-name">{name}</span>
              <span className="speed__bar-track">
                <span
                  className="speed__bar-fill"
                  style={{ width: `${(rate / Math.max(estimate.computador, estimate.conexao)) * 100}%` }}
                />
              </span>
              <span className="speed__bar-value">{formatPhotosPerMin(rate)}</span>
            </div>
          ))}
        </section>
      )}

      <dl className="speed__figures">
        <div>
          <dt>Latência</dt>
          <dd>{result?.latencyMs != null ? `${Math.round(result.latencyMs)} ms` : UNKNOWN}</dd>
        </div>
        <div>
          <dt>Pico</dt>
          <dd>{result ? `${formatMbps(result.peakMbps)} Mbps` : UNKNOWN}</dd>
        </div>
        <div>
          <dt>Estabil.</dt>
          <dd>{formatStability(samples)}</dd>
        </div>
        <div>
          <dt>Por foto</dt>
          <dd>{bench ? `${Math.round(bench.msPorFoto)} ms` : UNKNOWN}</dd>
        </div>
        <div>
          <dt>Taxa</dt>
          <dd>{bench ? `${bench.megapixelsPorSeg.toFixed(1).replace(".", ",")} MP/s` : UNKNOWN}</dd>
        </div>
      </dl>

      <div className="speed__gb">
        <span>Tempo estimado para enviar 1 GB</span>
        <strong>{result ? oneGbTime(result.mbps) : UNKNOWN}</strong>
      </div>

      <p className={`speed__status${error && !running ? " is-error" : ""}`} data-testid="speed-status">
        {status}
      </p>
      <div className="speed__progress">
        <span
          className="speed__progress-fill"
          style={{ width: running ? `${Math.max(2, progress * 100)}%` : result ? "100%" : "0%" }}
        />
      </div>
    </div>
  );
}
