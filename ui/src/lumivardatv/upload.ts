// The road of one video upload: probe, package start on the streaming service, conversion into
// an HLS package on this machine, pre-signed PUTs of every package file (four at a time),
// completion, and clean-up of the work folder. Every step is reported as an LtvUploadEvent.
import { abortedError, ApiError } from "../platform/api";
import {
  completeVideoPackage,
  initVideoPackage,
  presignVideoPackage,
  type LtvPackageInit,
  type LtvPackageRendition,
} from "./api";
import { ltvLog } from "./catalog";
import { cleanupPackage, packageVideo, probeVideo, putPackageFile, type LtvProbe } from "./commands";
import { clockText } from "./videoForm";

// ---- events -----------------------------------------------------------------------------------

export type LtvFase = "analisando" | "convertendo" | "enviando" | "publicando" | "concluido" | "erro";

export interface LabelProgress {
  label: string;
  bytesEnviados: number;
  bytesTotais: number;
  arquivosEnviados: number;
  arquivosTotais: number;
}

export type LtvUploadEvent =
  | { tipo: "fase"; fase: LtvFase; etapa: string; progresso?: number | null }
  | { tipo: "escada"; labels: string[]; duracaoSegundos: number; origemBytes: number }
  | {
      tipo: "conversao";
      stage: string;
      stepIndex: number;
      stepTotal: number;
      percent: number;
      stagePercent: number;
      fps: number | null;
      speed: number | null;
      bitrateKbps: number | null;
    }
  | { tipo: "pacote"; renditions: LtvPackageRendition[]; totalBytes: number; arquivos: number; duracaoSegundos: number }
  | {
      tipo: "envio";
      bytesEnviados: number;
      bytesTotais: number;
      arquivosEnviados: number;
      arquivosTotais: number;
      porLabel: LabelProgress[];
    }
  | { tipo: "publicado"; videoId: string; playbackUrl: string | null; thumbnailUrl: string | null }
  | { tipo: "erro"; mensagem: string };

// ---- the delivery standard --------------------------------------------------------------------

const CONTAINERS = ["mp4", "mov", "m4v"];
const VIDEO_CODECS = ["h264", "avc1"];
const AUDIO_CODECS = ["aac", "mp4a"];
const MAX_HEIGHT = 2160;
const MAX_FPS = 60;
const FPS_TOLERANCE = 0.5;

export interface ProbeVerdict {
  ok: boolean;
  problemas: string[];
  resumo: string;
}

export function checkProbe(probe: LtvProbe): ProbeVerdict {
  const problemas: string[] = [];
  const formats = (probe.formatName ?? "")
    .split(",")
    .map((p) => p.trim().toLowerCase())
    .filter(Boolean);
  if (formats.length > 0 && !formats.some((f) => CONTAINERS.includes(f))) {
    problemas.push(`container ${formats[0]} (o esperado é MP4)`);
  }
  const video = probe.videoCodec ? probe.videoCodec.toLowerCase() : "";
  if (video && !VIDEO_CODECS.includes(video)) problemas.push(`vídeo em ${video.toUpperCase()} (o esperado é H.264)`);
  const audio = probe.audioCodec ? probe.audioCodec.toLowerCase() : "";
  if (audio && !AUDIO_CODECS.includes(audio)) problemas.push(`áudio em ${audio.toUpperCase()} (o esperado é AAC)`);
  if (probe.height > MAX_HEIGHT) problemas.push(`${probe.height}p acima do máximo entregue (2160p)`);
  if (probe.fps > MAX_FPS + FPS_TOLERANCE) problemas.push(`${Math.round(probe.fps)} fps acima do máximo (60 fps)`);

  const resumo: string[] = [];
  if (probe.width && probe.height) resumo.push(`${probe.width}×${probe.height}`);
  if (probe.videoCodec) resumo.push(probe.videoCodec.toUpperCase());
  resumo.push(probe.audioCodec ? probe.audioCodec.toUpperCase() : "sem áudio");
  if (probe.fps) resumo.push(`${Math.round(probe.fps)} fps`);
  if (probe.durationSeconds) resumo.push(clockText(probe.durationSeconds));
  return { ok: problemas.length === 0, problemas, resumo: resumo.join(" · ") };
}

// ---- package files ----------------------------------------------------------------------------

const CONTENT_TYPES: Record<string, string> = {
  m3u8: "application/vnd.apple.mpegurl",
  ts: "video/mp2t",
  m4s: "video/iso.segment",
  mp4: "video/mp4",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  vtt: "text/vtt",
};

export function packageContentType(relativePath: string): string {
  const dot = relativePath.lastIndexOf(".");
  const ext = dot >= 0 ? relativePath.slice(dot + 1).toLowerCase() : "";
  return CONTENT_TYPES[ext] ?? "application/octet-stream";
}

/** The local path of a package file; Windows-style folders keep their backslashes. */
export function joinPackagePath(dir: string, relativePath: string): string {
  const sep = dir.includes("\\") && !dir.includes("/") ? "\\" : "/";
  const rel = sep === "\\" ? relativePath.replace(/\//g, "\\") : relativePath;
  const base = dir.endsWith(sep) ? dir.slice(0, -1) : dir;
  return `${base}${sep}${rel}`;
}

const firstSegment = (path: string) => {
  const slash = path.indexOf("/");
  return slash >= 0 ? path.slice(0, slash) : null;
};

export const DEFAULT_PRESIGN_BATCH = 500;
export const UPLOAD_WORKERS = 4;
export const INVALID_PRESIGN_MESSAGE = "Resposta inválida do serviço de streaming.";

/** Files per presign call: the service's limit when given and non-zero, at most 500, at least 1. */
export function presignBatchSize(maxFilesPerPresign: number | null | undefined): number {
  const n = Number(maxFilesPerPresign);
  const size = Number.isFinite(n) && n !== 0 ? Math.floor(n) : DEFAULT_PRESIGN_BATCH;
  return Math.max(1, Math.min(DEFAULT_PRESIGN_BATCH, size));
}

/**
 * The uploads of a presign answer, each a file of the asked batch: an address for any other path
 * would send a local file from outside the package.
 */
function checkedUploads(answer: unknown, batch: string[]): Array<{ path: string; uploadUrl: string }> {
  const uploads = answer && typeof answer === "object" ? (answer as { uploads?: unknown }).uploads : undefined;
  if (!Array.isArray(uploads)) throw new ApiError(INVALID_PRESIGN_MESSAGE, 0, "invalid");
  const asked = new Set(batch);
  return uploads.map((u: unknown) => {
    const e = (u ?? {}) as { path?: unknown; uploadUrl?: unknown };
    if (typeof e.path !== "string" || typeof e.uploadUrl !== "string" || !asked.has(e.path)) {
      throw new ApiError(INVALID_PRESIGN_MESSAGE, 0, "invalid");
    }
    return { path: e.path, uploadUrl: e.uploadUrl };
  });
}

function checkedHeaders(answer: unknown): Record<string, string> {
  const h = answer && typeof answer === "object" ? (answer as { headers?: unknown }).headers : undefined;
  if (!h || typeof h !== "object" || Array.isArray(h)) return {};
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(h as Record<string, unknown>))
    if (v !== null && v !== undefined) out[k] = String(v);
  return out;
}

export interface UploadOptions {
  signal?: AbortSignal;
  onEvento: (e: LtvUploadEvent) => void;
}

export async function uploadPackageFiles(
  init: Pick<LtvPackageInit, "videoId" | "maxFilesPerPresign">,
  dir: string,
  files: string[],
  totalBytes: number,
  renditions: LtvPackageRendition[],
  { signal, onEvento }: UploadOptions,
): Promise<void> {
  const batchSize = presignBatchSize(init.maxFilesPerPresign);
  const porLabel: LabelProgress[] = renditions.map((r) => ({
    label: r.label,
    bytesEnviados: 0,
    bytesTotais: r.sizeBytes,
    arquivosEnviados: 0,
    arquivosTotais: files.filter((f) => firstSegment(f) === r.label).length,
  }));
  const byLabel = new Map(porLabel.map((e) => [e.label, e]));
  let bytesEnviados = 0;
  let arquivosEnviados = 0;
  const report = () =>
    onEvento({
      tipo: "envio",
      bytesEnviados,
      bytesTotais: totalBytes,
      arquivosEnviados,
      arquivosTotais: files.length,
      porLabel: porLabel.map((e) => ({ ...e })),
    });

  let failed = false;
  for (let start = 0; start < files.length; start += batchSize) {
    if (signal?.aborted) throw abortedError();
    const batch = files.slice(start, start + batchSize);
    const answer = await presignVideoPackage(init.videoId, batch, signal);
    const uploads = checkedUploads(answer, batch);
    const headers = checkedHeaders(answer);
    let next = 0;
    const worker = async () => {
      while (!failed && next < uploads.length) {
        if (signal?.aborted) throw abortedError();
        const u = uploads[next++];
        const label = firstSegment(u.path);
        const entry = label === null ? undefined : byLabel.get(label);
        let lastSent = 0;
        await putPackageFile(u.uploadUrl, joinPackagePath(dir, u.path), packageContentType(u.path), headers, (sent) => {
          const growth = sent - lastSent;
          lastSent = sent;
          if (growth > 0) {
            bytesEnviados += growth;
            if (entry) entry.bytesEnviados += growth;
          }
          report();
        });
        arquivosEnviados += 1;
        if (entry) entry.arquivosEnviados += 1;
        report();
      }
    };
    const workers = Math.min(UPLOAD_WORKERS, uploads.length);
    await Promise.all(
      Array.from({ length: workers }, () =>
        worker().catch((err: unknown) => {
          failed = true;
          throw err;
        }),
      ),
    );
  }
}

// ---- the whole run ----------------------------------------------------------------------------

export const NO_APP_MESSAGE =
  "O envio de vídeo exige o aplicativo instalado: a conversão roda nesta máquina, sobre o arquivo em disco.";
export const NO_HEIGHT_MESSAGE = "Não consegui ler a resolução do vídeo.";
export const LOCAL_STORAGE_MESSAGE =
  "O servidor de streaming está com o storage em disco (STORAGE_DRIVER=local) e não aceita o pacote convertido. Configure o storage em nuvem lá antes de enviar.";

export interface LtvUploadResult {
  providerVideoId: string;
  playbackUrl: string | null;
  thumbnailUrl: string | null;
}

export async function runLtvUpload({
  sourcePath,
  title,
  signal,
  onEvento,
}: {
  sourcePath: string | null | undefined;
  title: string;
  signal?: AbortSignal;
  onEvento: (e: LtvUploadEvent) => void;
}): Promise<LtvUploadResult> {
  if (!sourcePath) throw new Error(NO_APP_MESSAGE);
  onEvento({ tipo: "fase", fase: "analisando", etapa: "Lendo o vídeo", progresso: null });
  const probe = await probeVideo(sourcePath);
  if (!probe.height) throw new Error(NO_HEIGHT_MESSAGE);

  let init: LtvPackageInit;
  try {
    init = await initVideoPackage({ title, sourceHeight: probe.height });
  } catch (err) {
    if (err instanceof ApiError && err.status === 400) throw new ApiError(LOCAL_STORAGE_MESSAGE, 400, err.code);
    throw err;
  }
  if (signal?.aborted) throw abortedError();
  onEvento({
    tipo: "escada",
    labels: init.recipe.renditions.map((r) => r.label),
    duracaoSegundos: probe.durationSeconds,
    origemBytes: probe.sizeBytes,
  });
  onEvento({ tipo: "fase", fase: "convertendo", etapa: "Preparando a conversão", progresso: 0 });

  const pkg = await packageVideo(sourcePath, init.videoId, init.recipe, (p) =>
    onEvento({
      tipo: "conversao",
      stage: p.stage,
      stepIndex: p.stepIndex,
      stepTotal: p.stepTotal,
      percent: p.percent,
      stagePercent: p.stagePercent,
      fps: p.fps,
      speed: p.speed,
      bitrateKbps: p.bitrateKbps,
    }),
  );
  onEvento({
    tipo: "pacote",
    renditions: pkg.renditions,
    totalBytes: pkg.totalBytes,
    arquivos: pkg.files.length,
    duracaoSegundos: pkg.durationSeconds,
  });

  try {
    if (signal?.aborted) throw abortedError();
    await uploadPackageFiles(init, pkg.dir, pkg.files, pkg.totalBytes, pkg.renditions, { signal, onEvento });
    onEvento({ tipo: "fase", fase: "publicando", etapa: "Publicando no catálogo", progresso: 0.97 });
    const done = await completeVideoPackage(init.videoId, {
      renditions: pkg.renditions,
      durationSeconds: pkg.durationSeconds,
      width: pkg.width,
      height: pkg.height,
      fps: pkg.fps,
    });
    const playbackUrl = done?.playbackUrl || null;
    const thumbnailUrl = done?.thumbnailUrl || null;
    ltvLog("ltv:publicado", { videoId: init.videoId, storagePrefix: init.storagePrefix, playbackUrl, thumbnailUrl });
    onEvento({ tipo: "publicado", videoId: init.videoId, playbackUrl, thumbnailUrl });
    return { providerVideoId: init.videoId, playbackUrl, thumbnailUrl };
  } finally {
    void cleanupPackage(pkg.dir);
  }
}
