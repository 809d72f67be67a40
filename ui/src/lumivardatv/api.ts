// Clients of the video product: the catalog (videos and categories) in the company's backend and
// the streaming service at its own base address, both reached with apiRequest (the streaming one
// with its streaming option: no time limit, no retry, no failover, no sign-out on 401).
import {
  ApiError,
  apiRequest,
  buildQuery,
  pathOf,
  queryPairs,
  ROUTES,
  STREAMING_ROUTES,
  type ApiRequestOptions,
} from "../platform/api";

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

/** "?a=1&b=x" from the entries in their order; null, absent and "" are left out. */
export const toQueryString = (params: Record<string, unknown>): string => buildQuery(queryPairs(params), "form");

export type LtvVideoFilters = Record<string, string | number | boolean | null | undefined>;

export function listLtvVideos(filters: LtvVideoFilters = {}): Promise<{ videos: LtvVideo[] }> {
  const params: Record<string, unknown> = { ...filters };
  delete params.is_live;
  params.is_live = 0;
  return apiRequest(`${pathOf(ROUTES.ltvVideos)}${toQueryString(params)}`) as Promise<{ videos: LtvVideo[] }>;
}

export function getLtvVideo(id: number | string): Promise<{ video: LtvVideo }> {
  return apiRequest(pathOf(ROUTES.ltvVideo, { id })) as Promise<{ video: LtvVideo }>;
}

export function createLtvVideo(record: Partial<LtvVideo>): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.createLtvVideo), { method: "POST", body: record });
}

export function updateLtvVideo(id: number | string, changes: Partial<LtvVideo>): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.updateLtvVideo, { id }), { method: "PUT", body: changes });
}

export function deleteLtvVideo(id: number | string): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.deleteLtvVideo, { id }), { method: "DELETE" });
}

export function listLtvCategorias(): Promise<{ categorias?: LtvCategoria[] }> {
  return apiRequest(pathOf(ROUTES.ltvCategorias)) as Promise<{ categorias?: LtvCategoria[] }>;
}

export function createLtvCategoria(record: Partial<LtvCategoria>): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.createLtvCategoria), { method: "POST", body: record });
}

export function updateLtvCategoria(id: number | string, changes: Partial<LtvCategoria>): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.updateLtvCategoria, { id }), { method: "PUT", body: changes });
}

export function deleteLtvCategoria(id: number | string): Promise<unknown> {
  return apiRequest(pathOf(ROUTES.deleteLtvCategoria, { id }), { method: "DELETE" });
}

// ---- streaming service ------------------------------------------------------------------------

export { getStreamingStorageUsage, STREAMING_NETWORK_MESSAGE, type StreamingStorageUsage } from "../platform/api";

export type StreamingRequestOptions = Pick<ApiRequestOptions, "method" | "body" | "signal">;

/** One call to the streaming service (apiRequest with its streaming option). */
export const streamingRequest = <T = unknown>(path: string, options: StreamingRequestOptions = {}) =>
  apiRequest<T>(path, { ...options, streaming: true });

const S = STREAMING_ROUTES;

export const getStreamingVideoStatus = (id: string | number) =>
  streamingRequest<StreamingStatus>(pathOf(S.videoStatus, { id }));

export const getStreamingVideo = (id: string | number) => streamingRequest<StreamingVideo>(pathOf(S.video, { id }));

/** Deletes the service's copy; a video it no longer has counts as deleted. */
export async function deleteStreamingVideo(id: string | number): Promise<void> {
  try {
    await streamingRequest(pathOf(S.deleteVideo, { id }), { method: "DELETE" });
  } catch (err) {
    if (err instanceof ApiError && err.status === 404) return;
    throw err;
  }
}

export const initVideoPackage = (args: { title: string; sourceHeight: number }) =>
  streamingRequest<LtvPackageInit>(pathOf(S.initPackage), {
    method: "POST",
    body: { title: args.title, sourceHeight: args.sourceHeight },
  });

export const presignVideoPackage = (videoId: string, files: string[], signal?: AbortSignal) =>
  streamingRequest<PresignAnswer>(pathOf(S.presignPackage, { id: videoId }), {
    method: "POST",
    body: { files },
    signal,
  });

export const completeVideoPackage = (videoId: string, body: CompleteRequest) =>
  streamingRequest<PublishedUrls | null>(pathOf(S.completePackage, { id: videoId }), { method: "POST", body });
