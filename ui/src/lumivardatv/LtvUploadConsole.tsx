// The live console of one video upload: phase and step, overall progress with the time left, the
// ladder of renditions, eight figures, three small graphs and, once published, the links.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { copyToClipboard } from "../platform/files/nativeFiles";
import { openUrl } from "../platform/shell/opener";
import { startWindowDrag } from "../platform/windowing";
import {
  averageOf,
  elapsedSeconds,
  faseLabel,
  formatDuracao,
  formatTamanho,
  packageRatio,
  recentRate,
  timeLeft,
  type LadderRow,
  type LtvUploadTelemetry,
  type Sample,
} from "./telemetry";
import "./ltv.css";

export interface LtvUploadConsoleProps {
  telemetria: LtvUploadTelemetry;
  arquivo: string;
  onCancelar?: () => void;
  onFechar: () => void;
  janela?: boolean;
}

const BLANK = " ";
const fixed = (v: number | null | undefined, digits: number) =>
  v === null || v === undefined || !Number.isFinite(v) ? BLANK : v.toFixed(digits);

function LinkRow({ label, url }: { label: string; url: string | null }) {
  const [copiado, setCopiado] = useState(false);
  useEffect(() => {
    if (!copiado) return;
    const t = setTimeout(() => setCopiado(false), 1500);
    return () => clearTimeout(t);
  }, [copiado]);
  return (
    <div className="ltv-link">
      <span className="ltv-link__label">{label}</span>
      {url ? (
        <>
          <span className="ltv-link__url" title={url}>
            {url}
          </span>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() => {
              void copyToClipboard(url).then(() => setCopiado(true));
            }}
          >
            {copiado ? "Copiado" : "Copiar"}
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() => {
              void openUrl(url).catch(() => {});
            }}
          >
            Abrir
          </button>
        </>
      ) : (
        <span className="ltv-link__none">o servidor não devolveu esta URL</span>
      )}
    </div>
  );
}

function LadderLine({ row, upload, maxBytes }: { row: LadderRow; upload: boolean; maxBytes: number }) {
  let bar: number;
  let value: string;
  let tooltip: string | undefined;
  if (upload) {
    bar = row.bytes ? row.bytesEnviados / row.bytes : 0;
    value =
      row.estado === "pronta" ? formatTamanho(row.bytes) : row.bytesEnviados > 0 ? `${Math.round(bar * 100)}%` : "-";
    if (row.arquivos)
      tooltip = `${row.label}: ${row.arquivosEnviados} de ${row.arquivos} arquivos (${formatTamanho(row.bytesEnviados)} de ${formatTamanho(row.bytes)})`;
  } else {
    bar = row.estado === "pronta" && maxBytes > 0 ? row.bytes / maxBytes : row.progresso;
    value =
      row.estado === "pronta"
        ? row.bytes
          ? formatTamanho(row.bytes)
          : "pronta"
        : row.estado === "ativa"
          ? `${Math.round(row.progresso * 100)}%`
          : "-";
  }
  if (row.estado !== "pendente") bar = Math.max(0.02, bar);
  bar = Math.min(1, Math.max(0, bar));
  return (
    <div className={`ltv-ladder__row is-${row.estado}`} title={tooltip} data-label={row.label}>
      <span className="ltv-ladder__label">{row.label}</span>
      <span className="ltv-ladder__bar">
        <span className="ltv-ladder__fill" style={{ width: `${bar * 100}%` }} />
      </span>
      <span className="ltv-ladder__value">{value}</span>
    </div>
  );
}

/** The smallest of 1, 2, 2.5, 5, 10 × the power of ten at or below v that is not below v. */
export function niceCeiling(v: number): number {
  if (!(v > 0)) return 1;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * p >= v) return m * p;
  return 10 * p;
}

const M = { top: 10, bottom: 16, left: 34, right: 8 };
const GRAPH_H = 112;

function Graph({
  title,
  unit,
  series,
  digits,
  empty,
}: {
  title: string;
  unit: string;
  series: Sample[];
  digits: (v: number) => number;
  empty: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(320);
  const [hover, setHover] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    if (typeof ResizeObserver === "undefined") return;
    // the observer reports the first size as soon as it observes
    const ro = new ResizeObserver(() => {
      if (el.clientWidth > 0) setWidth(Math.max(160, el.clientWidth));
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const fmt = (v: number) => v.toFixed(digits(v));
  if (series.length < 2) {
    return (
      <div className="ltv-graph" ref={box}>
        <div className="ltv-graph__caption">
          <span>{title}</span>
        </div>
        <div className="ltv-graph__empty">{empty}</div>
      </div>
    );
  }
  const top = niceCeiling(Math.max(...series.map((s) => s.v)));
  const t0 = series[0].t;
  const t1 = series[series.length - 1].t;
  const span = t1 - t0 || 1;
  const w = width - M.left - M.right;
  const h = GRAPH_H - M.top - M.bottom;
  const x = (t: number) => M.left + ((t - t0) / span) * w;
  const y = (v: number) => M.top + h - (Math.max(0, v) / top) * h;
  const line = series.map((s, i) => `${i ? "L" : "M"}${x(s.t).toFixed(1)},${y(s.v).toFixed(1)}`).join(" ");
  const area = `${line} L${x(t1).toFixed(1)},${y(0)} L${x(t0).toFixed(1)},${y(0)} Z`;
  const shown = hover === null ? series[series.length - 1] : series[hover];
  const onMove = (e: MouseEvent<SVGSVGElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    const px = e.clientX - rect.left;
    let best = 0;
    for (let i = 1; i < series.length; i++)
      if (Math.abs(x(series[i].t) - px) < Math.abs(x(series[best].t) - px)) best = i;
    setHover(best);
  };
  return (
    <div className="ltv-graph" ref={box}>
      <div className="ltv-graph__caption">
        <span>{title}</span>
        <strong>
          {fmt(shown.v)} {unit}
        </strong>
      </div>
      <svg
        width={width}
        height={GRAPH_H}
        onMouseMove={onMove}
        onMouseLeave={() => setHover(null)}
        role="img"
        aria-label={title}
      >
        <line x1={M.left} x2={width - M.right} y1={M.top} y2={M.top} className="ltv-graph__grid" />
        <text x={M.left - 4} y={M.top + 4} textAnchor="end" className="ltv-graph__tick">
          {fmt(top)}
        </text>
        <line x1={M.left} x2={width - M.right} y1={y(0)} y2={y(0)} className="ltv-graph__axis" />
        <text x={M.left - 4} y={y(0) + 4} textAnchor="end" className="ltv-graph__tick">
          0
        </text>
        <path d={area} className="ltv-graph__area" />
        <path d={line} className="ltv-graph__line" />
        {hover !== null && (
          <>
            <line x1={x(shown.t)} x2={x(shown.t)} y1={M.top} y2={y(0)} className="ltv-graph__cursor" />
            <circle cx={x(shown.t)} cy={y(shown.v)} r={3} className="ltv-graph__dot" />
          </>
        )}
      </svg>
      <div className="ltv-graph__foot">
        <span>{hover === null ? "início" : `${Math.round(shown.t)}s`}</span>
        <span>{`${Math.round(t1)}s`}</span>
      </div>
    </div>
  );
}

function Figure({ label, value, detail }: { label: string; value: string; detail: string }) {
  return (
    <div className="ltv-figure">
      <span className="ltv-figure__label">{label}</span>
      <strong className="ltv-figure__value">{value}</strong>
      <span className="ltv-figure__detail">{detail}</span>
    </div>
  );
}

export function LtvUploadConsole({ telemetria: s, arquivo, onCancelar, onFechar, janela }: LtvUploadConsoleProps) {
  const terminado = s.fase === "concluido" || s.fase === "erro";
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (terminado) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [terminado]);

  const enviando = s.envioIniciadoEm !== null;
  const restante = timeLeft(s);
  const taxa = recentRate(s);
  const ratio = packageRatio(s);
  const maxBytes = Math.max(0, ...s.renditions.map((r) => r.bytes));
  const fpsMedia = averageOf(s.serieFps);
  const velMedia = averageOf(s.serieVelocidade);
  const taxaMedia = averageOf(s.serieTaxa);
  const tempoEnvio =
    s.envioIniciadoEm === null ? null : Math.max(0, ((s.encerradoEm ?? now) - s.envioIniciadoEm) / 1000);
  const percent = s.progresso === null ? "···" : `${Math.round(s.progresso * 100)}%`;

  return (
    <div className="ltv-console">
      <div className="ltv-console__head" onMouseDown={janela ? startWindowDrag : undefined}>
        <span className={`ltv-console__fase ltv-console__fase--${s.fase}`}>{faseLabel(s.fase)}</span>
        <span className="ltv-console__file">{arquivo}</span>
        <span className="ltv-console__elapsed">{formatDuracao(Math.max(0, elapsedSeconds(s, now)))} decorrido</span>
      </div>

      <div className="ltv-console__hero">
        <strong className="ltv-console__percent">{percent}</strong>
        <span className="ltv-console__step">{s.erro ?? (s.etapa || "Preparando")}</span>
        <div className={`ltv-console__bar${s.progresso === null ? " is-indeterminate" : ""}`}>
          <span style={{ width: s.progresso === null ? undefined : `${Math.min(100, s.progresso * 100)}%` }} />
        </div>
        <span className="ltv-console__left">
          {terminado
            ? ""
            : restante !== null
              ? `restam cerca de ${formatDuracao(restante)}`
              : "calculando o tempo restante"}
        </span>
      </div>

      <div className="ltv-console__ladder">
        <h3>{enviando ? "Envio por qualidade" : "Escada de qualidades"}</h3>
        <p className="ltv-console__note">
          {enviando
            ? `${s.arquivosEnviados} de ${s.arquivosTotais} arquivos no bucket.`
            : s.pacoteBytes
              ? "Tamanho de cada qualidade no pacote."
              : "Cada qualidade é uma passada do ffmpeg nesta máquina."}
        </p>
        {s.renditions.map((r) => (
          <LadderLine key={r.label} row={r} upload={enviando} maxBytes={maxBytes} />
        ))}
      </div>

      <div className="ltv-console__figures">
        <Figure label="Quadros" value={fixed(s.fps, 0)} detail={`média ${fixed(fpsMedia, 0)}`} />
        <Figure
          label="Velocidade"
          value={s.velocidade === null ? BLANK : `${s.velocidade.toFixed(1)}×`}
          detail={`média ${velMedia === null ? BLANK : `${velMedia.toFixed(1)}×`}`}
        />
        <Figure
          label="Taxa"
          value={taxa === null ? BLANK : `${taxa.toFixed(1)} MB/s`}
          detail={
            s.bytesTotais > 0
              ? `${s.bytesEnviados > 0 ? formatTamanho(s.bytesEnviados) : "0 KB"} de ${formatTamanho(s.bytesTotais)}`
              : BLANK
          }
        />
        <Figure label="Arquivos" value={`${s.arquivosEnviados}/${s.arquivosTotais}`} detail="segmentos e playlists" />
        <Figure
          label="Tempo"
          value={tempoEnvio === null ? BLANK : formatDuracao(tempoEnvio)}
          detail={`média ${taxaMedia === null ? BLANK : `${taxaMedia.toFixed(1)} MB/s`}`}
        />
        <Figure
          label="Qualidades"
          value={String(s.renditions.length)}
          detail={
            s.renditions.length ? `${s.renditions[0].label} a ${s.renditions[s.renditions.length - 1].label}` : BLANK
          }
        />
        <Figure label="Pacote" value={formatTamanho(s.pacoteBytes)} detail={`origem ${formatTamanho(s.origemBytes)}`} />
        <Figure
          label="Tamanho"
          value={ratio === null ? BLANK : `${Math.round(ratio * 100)}%`}
          detail={ratio === null ? BLANK : ratio < 1 ? "do arquivo original" : "maior que o original"}
        />
      </div>

      <div className="ltv-console__graphs">
        <Graph
          title="Velocidade de conversão"
          unit="× tempo real"
          series={s.serieVelocidade}
          digits={() => 1}
          empty="A medida aparece quando o ffmpeg começa a primeira qualidade."
        />
        <Graph
          title="Envio ao storage"
          unit="MB/s"
          series={s.serieTaxa}
          digits={(v) => (v >= 10 ? 0 : 1)}
          empty="Começa quando o pacote sobe para o bucket."
        />
        <Graph
          title="Pacote no bucket"
          unit="MB"
          series={s.serieEnviado}
          digits={(v) => (v >= 100 ? 0 : 1)}
          empty="O acumulado aparece com o primeiro segmento enviado."
        />
      </div>

      {s.videoId && (
        <div className="ltv-console__published">
          <h3>Vídeo publicado</h3>
          <div className="ltv-link">
            <span className="ltv-link__label">ID</span>
            <span className="ltv-link__url">{s.videoId}</span>
          </div>
          <LinkRow label="HLS" url={s.playbackUrl} />
          <LinkRow label="Capa" url={s.thumbnailUrl} />
          {!s.playbackUrl && (
            <p className="ltv-console__warn">
              Sem a URL do HLS o player não tem o que abrir: confira o storage do servidor de streaming e o vínculo no
              catálogo.
            </p>
          )}
        </div>
      )}

      <div className="ltv-console__foot">
        {terminado ? (
          <button type="button" className="btn btn--primary" onClick={onFechar}>
            {s.fase === "erro" ? "Fechar" : "Concluir"}
          </button>
        ) : (
          onCancelar && (
            <button type="button" className="btn btn--danger-ghost" onClick={onCancelar}>
              Cancelar envio
            </button>
          )
        )}
      </div>
    </div>
  );
}
