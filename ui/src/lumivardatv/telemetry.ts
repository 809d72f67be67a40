// The state behind the upload console: every LtvUploadEvent of a run folded into one record with
// the ladder of renditions, counters, small time series and the publication result.
import type { LtvUploadEvent } from "./upload";

export type TelemetriaFase = "ocioso" | "analisando" | "convertendo" | "enviando" | "publicando" | "concluido" | "erro";

export interface Sample {
  t: number;
  v: number;
}

export interface LadderRow {
  label: string;
  estado: "pendente" | "ativa" | "pronta";
  progresso: number;
  bytes: number;
  bytesEnviados: number;
  arquivos: number;
  arquivosEnviados: number;
}

export interface LtvUploadTelemetry {
  fase: TelemetriaFase | string;
  etapa: string;
  progresso: number | null;
  iniciadoEm: number;
  encerradoEm: number | null;
  erro: string | null;
  renditions: LadderRow[];
  serieVelocidade: Sample[];
  serieFps: Sample[];
  serieTaxa: Sample[];
  serieEnviado: Sample[];
  fps: number | null;
  velocidade: number | null;
  bitrateKbps: number | null;
  duracaoVideo: number;
  origemBytes: number;
  bytesEnviados: number;
  bytesTotais: number;
  arquivosEnviados: number;
  arquivosTotais: number;
  pacoteBytes: number;
  envioIniciadoEm: number | null;
  /** Bytes sent at the time of the last `serieTaxa` sample: the rate is measured from there. */
  taxaBytes: number;
  videoId: string | null;
  playbackUrl: string | null;
  thumbnailUrl: string | null;
}

export const MIN_SAMPLE_GAP_S = 0.4;
export const MAX_SAMPLES = 240;
const MIB = 1_048_576;

export const FASE_LABELS: Record<string, string> = {
  ocioso: "Aguardando",
  analisando: "Lendo o vídeo",
  convertendo: "Convertendo",
  enviando: "Enviando",
  publicando: "Publicando",
  concluido: "Publicado",
  erro: "Falhou",
};

export const faseLabel = (fase: string) => FASE_LABELS[fase] ?? fase;

export function newTelemetry(sourceBytes: number): LtvUploadTelemetry {
  return {
    fase: "ocioso",
    etapa: "",
    progresso: null,
    iniciadoEm: Date.now(),
    encerradoEm: null,
    erro: null,
    renditions: [],
    serieVelocidade: [],
    serieFps: [],
    serieTaxa: [],
    serieEnviado: [],
    fps: null,
    velocidade: null,
    bitrateKbps: null,
    duracaoVideo: 0,
    origemBytes: sourceBytes || 0,
    bytesEnviados: 0,
    bytesTotais: 0,
    arquivosEnviados: 0,
    arquivosTotais: 0,
    pacoteBytes: 0,
    envioIniciadoEm: null,
    taxaBytes: 0,
    videoId: null,
    playbackUrl: null,
    thumbnailUrl: null,
  };
}

/** The series with v at t, unless its last sample is under 0.4 s old; halved beyond 240 samples. */
export function appendSample(series: Sample[], t: number, v: number): Sample[] {
  const last = series[series.length - 1];
  // (a tolerance of a nanosecond keeps 2.4 − 2 from reading as less than 0.4)
  if (last && t - last.t < MIN_SAMPLE_GAP_S - 1e-9) return series;
  const out = [...series, { t, v }];
  return out.length > MAX_SAMPLES ? out.filter((_, i) => i % 2 === 0) : out;
}

const freshRow = (label: string): LadderRow => ({
  label,
  estado: "pendente",
  progresso: 0,
  bytes: 0,
  bytesEnviados: 0,
  arquivos: 0,
  arquivosEnviados: 0,
});

export function reduceTelemetry(state: LtvUploadTelemetry, event: LtvUploadEvent): LtvUploadTelemetry {
  const now = Date.now();
  const t = (now - state.iniciadoEm) / 1000;
  switch (event.tipo) {
    case "fase": {
      const next = { ...state, fase: event.fase, etapa: event.etapa };
      if (event.progresso !== undefined) next.progresso = event.progresso;
      if (event.fase === "concluido" || event.fase === "erro") next.encerradoEm = now;
      return next;
    }
    case "escada":
      return {
        ...state,
        renditions: event.labels.map(freshRow),
        duracaoVideo: event.duracaoSegundos || state.duracaoVideo,
        origemBytes: event.origemBytes || state.origemBytes,
      };
    case "conversao": {
      const idx = state.renditions.findIndex((r) => r.label === event.stage);
      const renditions =
        idx < 0
          ? state.renditions
          : state.renditions.map((r, i) =>
              i === idx
                ? { ...r, estado: "ativa" as const, progresso: event.stagePercent / 100 }
                : i < event.stepIndex
                  ? { ...r, estado: "pronta" as const, progresso: 1 }
                  : r,
            );
      const etapa =
        idx >= 0 ? `Convertendo ${event.stage}` : event.stage === "poster" ? "Gerando a capa" : "Lendo o vídeo";
      return {
        ...state,
        renditions,
        fase: "convertendo",
        etapa,
        progresso: (event.percent / 100) * 0.7,
        fps: event.fps ?? state.fps,
        velocidade: event.speed ?? state.velocidade,
        bitrateKbps: event.bitrateKbps ?? state.bitrateKbps,
        serieVelocidade: event.speed ? appendSample(state.serieVelocidade, t, event.speed) : state.serieVelocidade,
        serieFps: event.fps ? appendSample(state.serieFps, t, event.fps) : state.serieFps,
      };
    }
    case "pacote":
      return {
        ...state,
        renditions: state.renditions.map((r) => {
          const pkg = event.renditions.find((p) => p.label === r.label);
          return { ...r, estado: "pronta", progresso: 1, bytes: pkg ? pkg.sizeBytes : r.bytes };
        }),
        pacoteBytes: event.totalBytes,
        arquivosTotais: event.arquivos,
        duracaoVideo: event.duracaoSegundos || state.duracaoVideo,
      };
    case "envio": {
      const delta = event.bytesEnviados - state.bytesEnviados;
      // The rate covers the whole window since the last sample, not only the last event.
      const lastRate = state.serieTaxa[state.serieTaxa.length - 1];
      const dt = lastRate ? t - lastRate.t : t;
      const rate = dt > 0 ? (event.bytesEnviados - state.taxaBytes) / dt / MIB : 0;
      const serieTaxa = delta > 0 ? appendSample(state.serieTaxa, t, Math.max(0, rate)) : state.serieTaxa;
      const renditions = state.renditions.map((r) => {
        const e = event.porLabel.find((p) => p.label === r.label);
        if (!e) return r;
        const estado: LadderRow["estado"] =
          e.arquivosTotais > 0 && e.arquivosEnviados >= e.arquivosTotais
            ? "pronta"
            : e.bytesEnviados > 0
              ? "ativa"
              : "pendente";
        return {
          ...r,
          bytes: e.bytesTotais || r.bytes,
          bytesEnviados: e.bytesEnviados,
          arquivos: e.arquivosTotais,
          arquivosEnviados: e.arquivosEnviados,
          estado,
        };
      });
      return {
        ...state,
        renditions,
        fase: "enviando",
        etapa: `Enviando o pacote (${event.arquivosEnviados} de ${event.arquivosTotais} arquivos)`,
        progresso: event.bytesTotais > 0 ? 0.7 + (event.bytesEnviados / event.bytesTotais) * 0.27 : 0.7,
        bytesEnviados: event.bytesEnviados,
        bytesTotais: event.bytesTotais,
        arquivosEnviados: event.arquivosEnviados,
        arquivosTotais: event.arquivosTotais,
        envioIniciadoEm: state.envioIniciadoEm ?? now,
        serieTaxa,
        taxaBytes: serieTaxa !== state.serieTaxa ? event.bytesEnviados : state.taxaBytes,
        serieEnviado: delta > 0 ? appendSample(state.serieEnviado, t, event.bytesEnviados / MIB) : state.serieEnviado,
      };
    }
    case "publicado":
      return {
        ...state,
        videoId: event.videoId,
        playbackUrl: event.playbackUrl ?? state.playbackUrl,
        thumbnailUrl: event.thumbnailUrl ?? state.thumbnailUrl,
      };
    case "erro":
      return { ...state, fase: "erro", erro: event.mensagem, encerradoEm: now };
    default:
      return state;
  }
}

// ---- derived figures --------------------------------------------------------------------------

const mean = (xs: Sample[]) => (xs.length ? xs.reduce((s, x) => s + x.v, 0) / xs.length : null);

export function elapsedSeconds(s: LtvUploadTelemetry, now = Date.now()): number {
  return ((s.encerradoEm ?? now) - s.iniciadoEm) / 1000;
}

/** Mean of the last 8 rate samples, MB/s. */
export function recentRate(s: LtvUploadTelemetry): number | null {
  return mean(s.serieTaxa.slice(-8));
}

/** Seconds left, or null when no estimate can be made. */
export function timeLeft(s: LtvUploadTelemetry): number | null {
  if (s.fase === "convertendo" && s.velocidade && s.duracaoVideo) {
    const rows = s.renditions.length || 1;
    const done = s.renditions.reduce((sum, r) => sum + r.progresso, 0);
    return ((rows - done) * s.duracaoVideo) / s.velocidade;
  }
  if (s.fase === "enviando" && s.bytesTotais) {
    if (s.serieTaxa.length < 3) return null;
    const rate = recentRate(s);
    if (!rate) return null;
    return (s.bytesTotais - s.bytesEnviados) / MIB / rate;
  }
  return null;
}

export function packageRatio(s: LtvUploadTelemetry): number | null {
  return s.pacoteBytes && s.origemBytes ? s.pacoteBytes / s.origemBytes : null;
}

export const averageOf = mean;

// ---- formats ----------------------------------------------------------------------------------

/** "{s}s", "{m}min {ss}s", "{h}h {mm}min"; " " for a negative or not finite value. */
export function formatDuracao(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return " ";
  const total = Math.round(seconds);
  const two = (n: number) => String(n).padStart(2, "0");
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}min ${two(total % 60)}s`;
  return `${Math.floor(total / 3600)}h ${two(Math.floor((total % 3600) / 60))}min`;
}

/** "{n} KB" below 1 MiB, "{n} MB" (one decimal) below 1 GiB, else "{n} GB" (two); " " for 0. */
export function formatTamanho(bytes: number | null | undefined): string {
  if (!bytes) return " ";
  if (bytes < MIB) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 * MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / (1024 * MIB)).toFixed(2)} GB`;
}
