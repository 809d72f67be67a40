// Clients of the video product: the catalog (videos and categories) in the company's backend,
// reached with apiRequest, and the streaming service at its own base address, reached with
// streamingRequest (no time limit, no retry, no failover, no sign-out on 401).
import { ApiError, apiRequest } from "../platform/api";
import { streamingRequest } from "../platform/api/streaming";

// ---- records ----------------------------------------------------------------------------------

export type Flag = boolean | number | string | null | undefined;

export interface LtvVideo {
  id: number;
  titulo: string;
  subtitulo?: string | null;
  descricao?: string | null;
  classificacao_etaria?: string | null;
  data_evento?: string | null;
  tags?: string[];
  categoria_ids?: number[];
  codigo_turma_id?: number | null;
  turma_nome?: string | null;
  is_publica?: Flag;
  is_destaque?: Flag;
  provider?: string;
  provider_video_id?: string;
  video_url?: string | null;
  video_hls_url?: string | null;
  thumbnail_landscape_url?: string | null;
  duracao_segundos?: number;
  duracao_formatada?: string;
  qualidade?: string;
  status?: string;
  total_visualizacoes?: number;
  publicado_em?: string;
  created_at?: string;
}

export interface LtvCategoria {
  id: number;
  nome: string;
  slug?: string;
  descricao?: string | null;
  icon?: string | null;
  icon_name?: string | null;
  layout?: "landscape" | "portrait" | string;
  ativo?: Flag;
  gradient?: unknown;
  codigo_turma_id?: number | null;
  turma_nome?: string | null;
  ordem?: number;
  total_videos?: number;
}

export interface RenditionSpec {
  label: string;
  width: number;
  height: number;
  videoBitrateKbps: number;
  maxrateKbps: number;
  bufsizeKbps: number;
  audioBitrateKbps: number;
}

export interface PackageRecipe {
  codec: string;
  renditions: RenditionSpec[];
  segmentSeconds: number;
}

export interface LtvPackageRendition {
  label: string;
  sizeBytes: number;
}

export interface LtvPackageInit {
  videoId: string;
  storagePrefix?: string;
  recipe: PackageRecipe;
  maxFilesPerPresign?: number | null;
}

export interface PresignAnswer {
  uploads: Array<{ path: string; uploadUrl: string }>;
  headers?: Record<string, string>;
}

export interface CompleteRequest {
  renditions: LtvPackageRendition[];
  durationSeconds: number;
  width: number;
  height: number;
  fps: number;
}

export interface PublishedUrls {
  playbackUrl?: string | null;
  thumbnailUrl?: string | null;
}

export interface StreamingStatus extends PublishedUrls {
  status: string;
  progress?: number | null;
}

export interface StreamingVideo extends PublishedUrls {
  durationSeconds?: number;
  height?: number;
}

/** Backend flags: true exactly for true, 1, "1" and "true". */
export function isTruthyFlag(v: unknown): boolean {
  return v === true || v === 1 || v === "1" || v === "true";
}

// ---- catalog ----------------------------------------------------------------------------------

const CATALOG = "/api/lumivarda-tv/admin";

/** "?a=1&b=x" from the entries in their order; null, absent and "" are left out. */
export function toQueryString(params: Record<string, unknown>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v === null || v === undefined || v === "") continue;
    q.append(k, String(v));
  }
  const s = q.toString();
  return s ? `?${s}` : "";
}

export type LtvVideoFilters = Record<string, string | number | boolean | null | undefined>;

export function listLtvVideos(filters: LtvVideoFilters = {}): Promise<{ videos: LtvVideo[] }> {
  const params: Record<string, unknown> = { ...filters };
  delete params.is_live;
  params.is_live = 0;
  return apiRequest(`${CATALOG}/videos${toQueryString(params)}`) as Promise<{ videos: LtvVideo[] }>;
}

export function getLtvVideo(id: number | string): Promise<{ video: LtvVideo }> {
  return apiRequest(`${CATALOG}/videos/${encodeURIComponent(String(id))}`) as Promise<{ video: LtvVideo }>;
}

export function createLtvVideo(record: Partial<LtvVideo>): Promise<unknown> {
  return apiRequest(`${CATALOG}/videos`, { method: "POST", body: record });
}

export function updateLtvVideo(id: number | string, changes: Partial<LtvVideo>): Promise<unknown> {
  return apiRequest(`${CATALOG}/videos/${encodeURIComponent(String(id))}`, { method: "PUT", body: changes });
}

export function deleteLtvVideo(id: number | string): Promise<unknown> {
  return apiRequest(`${CATALOG}/videos/${encodeURIComponent(String(id))}`, { method: "DELETE" });
}

export function listLtvCategorias(): Promise<{ categorias?: LtvCategoria[] }> {
  return apiRequest(`${CATALOG}/categorias`) as Promise<{ categorias?: LtvCategoria[] }>;
}

export function createLtvCategoria(record: Partial<LtvCategoria>): Promise<unknown> {
  return apiRequest(`${CATALOG}/categorias`, { method: "POST", body: record });
}

export function updateLtvCategoria(id: number | string, changes: Partial<LtvCategoria>): Promise<unknown> {
  return apiRequest(`${CATALOG}/categorias/${encodeURIComponent(String(id))}`, { method: "PUT", body: changes });
}

export function deleteLtvCategoria(id: number | string): Promise<unknown> {
  return apiRequest(`${CATALOG}/categorias/${encodeURIComponent(String(id))}`, { method: "DELETE" });
}

// ---- streaming service ------------------------------------------------------------------------

export { STREAMING_NETWORK_MESSAGE, streamingRequest, type StreamingRequestOptions } from "../platform/api/streaming";

const vid = (id: string | number) => encodeURIComponent(String(id));

export { getStreamingStorageUsage, type StreamingStorageUsage } from "../platform/api/streaming";

export const getStreamingVideoStatus = (id: string | number) =>
  streamingRequest<StreamingStatus>(`/api/videos/${vid(id)}/status`);

export const getStreamingVideo = (id: string | number) => streamingRequest<StreamingVideo>(`/api/videos/${vid(id)}`);

/** Deletes the service's copy; a video it no longer has counts as deleted. */
export async function deleteStreamingVideo(id: string | number): Promise<void> {
  try {
    await streamingRequest(`/api/videos/${vid(id)}`, { method: "DELETE" });
  } catch (err) {
    if (err instanceof ApiError && err.status === 404) return;
    throw err;
  }
}

export const initVideoPackage = (args: { title: string; sourceHeight: number }) =>
  streamingRequest<LtvPackageInit>("/api/videos/package/init", {
    method: "POST",
    body: { title: args.title, sourceHeight: args.sourceHeight },
  });

export const presignVideoPackage = (videoId: string, files: string[], signal?: AbortSignal) =>
  streamingRequest<PresignAnswer>(`/api/videos/package/${vid(videoId)}/presign`, {
    method: "POST",
    body: { files },
    signal,
  });

export const completeVideoPackage = (videoId: string, body: CompleteRequest) =>
  streamingRequest<PublishedUrls | null>(`/api/videos/package/${vid(videoId)}/complete`, { method: "POST", body });
