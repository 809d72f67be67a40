// The studio's backend calls: one thin function per route of the gallery, facial, delivery,
// selection, order and agenda screens. Every call goes through apiRequest and lets its ApiError
// through; a wrapper answers the parsed answer, or the one key of it that the screens read.
//
// The upload engine's own calls (gallery photo upload, the pre-signed upload pairs of selections
// and deliveries, photo-link preservation, face indexing of a new photo and the delete by storage
// provider) live with the upload engine and are re-exported at the end of this module.
import { ApiError, apiRequest } from "../platform/api";
import { dashboardBase } from "../platform/config";
import { resolveApiUrl } from "../platform/ui/format";

export type Id = number | string;
export type ApiRecord = Record<string, unknown>;

// ---- query strings -------------------------------------------------------------------------------

type QueryValue = string | number | boolean | null | undefined;

/** A value that a "sent when set" key carries: empty, zero, false or absent leave the key out. */
function isSet(v: QueryValue): boolean {
  return v !== undefined && v !== null && v !== "" && v !== 0 && v !== false;
}

/**
 * "?k=v&…" from pairs in the given order. A pair marked optional is left out when its value is
 * not set; the others are sent whenever their value is not absent. No pair left → "".
 */
export function buildQuery(pairs: Array<[key: string, value: QueryValue, optional?: boolean]>): string {
  const parts: string[] = [];
  for (const [key, value, optional] of pairs) {
    if (optional ? !isSet(value) : value === undefined || value === null) continue;
    parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return parts.length ? `?${parts.join("&")}` : "";
}

/** The list under `key` of an answer, or an empty list. */
function listOf<T>(answer: unknown, key: string): T[] {
  if (answer && typeof answer === "object") {
    const v = (answer as ApiRecord)[key];
    if (Array.isArray(v)) return v as T[];
  }
  return [];
}

function keyOf<T>(answer: unknown, key: string): T {
  return (answer && typeof answer === "object" ? (answer as ApiRecord)[key] : undefined) as T;
}

/**
 * Every page of a paged list: asks page 1, 2, … until a page is shorter than `limit` or brings no
 * item whose id was not seen before (a backend that ignores the page answers the first one again).
 * Pages are joined in order; an item whose id was already listed is not repeated.
 */
export async function readAllPages<T extends { id?: unknown }>(
  limit: number,
  fetchPage: (page: number) => Promise<T[]>,
): Promise<T[]> {
  const all: T[] = [];
  const seen = new Set<string>();
  for (let page = 1; page <= MAX_PAGES; page++) {
    const items = await fetchPage(page);
    let fresh = 0;
    for (const item of items) {
      const key = item && item.id !== undefined && item.id !== null ? String(item.id) : null;
      if (key !== null) {
        if (seen.has(key)) continue;
        seen.add(key);
      }
      all.push(item);
      fresh += 1;
    }
    if (items.length < limit || fresh === 0) break;
  }
  return all;
}
/** A backend that keeps answering full pages of new ids still ends somewhere. */
const MAX_PAGES = 1000;

// ---- galleries and photos -------------------------------------------------------------------------

const GA = "/api/galerias-admin";

export type GalleryCategory = "fotos" | "selecao-pedido" | "video" | "video-local" | "facial-formandos";

export interface Galeria {
  id: number;
  nome: string;
  descricao?: string | null;
  tipo?: string | null;
  categoria?: string | null;
  codigo_turma_id?: number | string | null;
  turma_nome?: string | null;
  usuario_nome?: string | null;
  foto_capa_url?: string | null;
  qtd_fotos?: number | null;
  qtd_faces?: number | null;
  created_at?: string | null;
  reconhecimento_facial_ativo?: boolean | number | string | null;
  restricao_plano_ativa?: boolean | number | string | null;
  restricao_extra_ativa?: boolean | number | string | null;
  is_publica?: boolean | number | string | null;
  planos?: unknown;
  extras?: unknown;
  [key: string]: unknown;
}

/** The record that creates or changes a gallery (keys in the order the forms send them). */
export interface GaleriaInput {
  nome: string;
  descricao: string | null;
  tipo: string;
  categoria?: string;
  codigo_turma_id: number;
  is_publica: boolean;
  reconhecimento_facial_ativo: boolean;
  restricao_plano_ativa: boolean;
  planos: number[];
  restricao_extra_ativa: boolean;
  extras: number[];
}

export interface Turma {
  id: number;
  nome?: string | null;
  curso?: string | null;
  codigo?: string | null;
  anoFormatura?: number | string | null;
  [key: string]: unknown;
}

export interface PlanoOuExtra {
  id: number;
  nome: string;
  [key: string]: unknown;
}

export const GALLERY_PAGE_LIMIT = 200;
export const CLASS_PAGE_LIMIT = 1000;

/** Every gallery of the tenant, page by page. */
export function listGalleries(): Promise<Galeria[]> {
  return readAllPages(GALLERY_PAGE_LIMIT, async (page) =>
    listOf<Galeria>(
      await apiRequest(
        `${GA}/galerias${buildQuery([
          ["page", page],
          ["limit", GALLERY_PAGE_LIMIT],
        ])}`,
      ),
      "galerias",
    ),
  );
}

export async function getGallery(id: Id): Promise<Galeria> {
  return keyOf<Galeria>(await apiRequest(`${GA}/galerias/${id}`), "galeria");
}

export async function createGallery(record: GaleriaInput): Promise<Galeria> {
  return keyOf<Galeria>(await apiRequest(`${GA}/galerias`, { method: "POST", body: record }), "galeria");
}

export async function updateGallery(id: Id, record: GaleriaInput): Promise<Galeria> {
  return keyOf<Galeria>(await apiRequest(`${GA}/galerias/${id}`, { method: "PUT", body: record }), "galeria");
}

export const deleteGallery = (id: Id) => apiRequest(`${GA}/galerias/${id}`, { method: "DELETE" });

export const deleteAllGalleryPhotos = (id: Id) => apiRequest(`${GA}/galerias/${id}/fotos`, { method: "DELETE" });

export async function listAvailablePlans(classId?: number | null): Promise<PlanoOuExtra[]> {
  return listOf(
    await apiRequest(`${GA}/planos-disponiveis${buildQuery([["codigo_turma_id", classId, true]])}`),
    "planos",
  );
}

export async function listAvailableExtras(classId?: number | null): Promise<PlanoOuExtra[]> {
  return listOf(
    await apiRequest(`${GA}/extras-disponiveis${buildQuery([["codigo_turma_id", classId, true]])}`),
    "extras",
  );
}

/** Every class of the tenant, page by page. */
export function listClasses(): Promise<Turma[]> {
  return readAllPages(CLASS_PAGE_LIMIT, async (page) =>
    listOf<Turma>(
      await apiRequest(
        `/api/membership/turmas${buildQuery([
          ["page", page],
          ["limit", CLASS_PAGE_LIMIT],
        ])}`,
      ),
      "data",
    ),
  );
}

export function listGalleryPhotos(
  id: Id,
  page = 1,
  limit = 40,
  order = "recent",
  signal?: AbortSignal,
): Promise<ApiRecord> {
  return apiRequest<ApiRecord>(
    `${GA}/galerias/${id}/fotos${buildQuery([
      ["page", page],
      ["limit", limit],
      ["order", order],
    ])}`,
    { signal },
  );
}

export async function getGalleryPhotoIndex(id: Id, signal?: AbortSignal): Promise<ApiRecord[]> {
  return listOf(await apiRequest(`${GA}/galerias/${id}/fotos-index`, { signal }), "fotos");
}

export async function findDuplicatePhotos(id: Id, signal?: AbortSignal): Promise<ApiRecord[]> {
  return listOf(await apiRequest(`${GA}/galerias/${id}/fotos-duplicadas`, { signal }), "grupos");
}

export const deleteGalleryAdminPhoto = (photoId: Id) => apiRequest(`${GA}/fotos/${photoId}`, { method: "DELETE" });

export const deleteStoredPhoto = (photoId: Id) => apiRequest(`/api/photos/${photoId}`, { method: "DELETE" });

export const setGalleryCover = (id: Id, photoId: Id) =>
  apiRequest(`${GA}/galerias/${id}/foto-capa/${photoId}`, { method: "PUT" });

export interface StorageStatus {
  activeProvider?: string | null;
  configuration?: {
    s3?: { bucket?: string | null; region?: string | null; hasCloudFront?: boolean | null } | null;
  } | null;
  [key: string]: unknown;
}

export const getStorageStatus = () => apiRequest<StorageStatus>("/api/galleries/storage/status");

// ---- facial recognition and per-graduate pre-selection ---------------------------------------------

const preselection = (id: Id) => `${GA}/galerias/${id}/pre-selecao`;
const facial = (id: Id) => `/api/admin/galerias-facial/${id}`;

export async function getGalleryFaceStatistics(id: Id): Promise<{ statistics: unknown; photosSemFacial: ApiRecord[] }> {
  const answer = await apiRequest(`/api/gallery-face/galleries/${id}/statistics`);
  return { statistics: keyOf(answer, "statistics"), photosSemFacial: listOf(answer, "photosSemFacial") };
}

export const getGalleryFacesStatus = (id: Id) => apiRequest<ApiRecord>(`/api/galleries/${id}/faces-status`);

export const getFacialQueueStatus = (id: Id) =>
  apiRequest<ApiRecord>(`/api/photos/facial-queue/status${buildQuery([["galeriaId", id]])}`);

export const enqueueFacial = (galeriaId: Id, fotoIds: Id[]) =>
  apiRequest<ApiRecord>("/api/photos/facial-queue/enqueue", { method: "POST", body: { galeriaId, fotoIds } });

export const listFaceIndexFailures = (galeriaId?: Id | null, status = "pendente") =>
  apiRequest<ApiRecord>(
    `/api/photos/face-index-failures${buildQuery([
      ["status", status],
      ["galeriaId", galeriaId, true],
    ])}`,
  );

export interface RetryPass {
  total: number;
  relidas: number;
  restantes: number;
}

export const retryFaceIndexFailuresOnce = (galeriaId: Id, incluirDesistidas = false, limite = 50) =>
  apiRequest<RetryPass>("/api/photos/face-index-failures/retry", {
    method: "POST",
    body: { galeriaId, incluirDesistidas, limite },
  });

export const RETRY_MAX_PASSES = 200;

/**
 * Re-reads a gallery's failed face indexings in passes of 50 until the server reports nothing
 * left, nothing re-read, or no failure at all; given-up failures come back only in the first pass.
 */
export async function retryAllFaceIndexFailures(
  galeriaId: Id,
  incluirDesistidas = false,
): Promise<{ relidas: number; restantes: number }> {
  let relidas = 0;
  let restantes = 0;
  for (let pass = 0; pass < RETRY_MAX_PASSES; pass++) {
    const r = await retryFaceIndexFailuresOnce(galeriaId, pass === 0 ? incluirDesistidas : false, 50);
    const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);
    relidas += n(r?.relidas);
    restantes = n(r?.restantes);
    if (n(r?.total) === 0 || n(r?.relidas) === 0 || restantes === 0) break;
  }
  return { relidas, restantes };
}

export const getPreselectionValidation = (id: Id) => apiRequest<ApiRecord>(`${preselection(id)}/validacao`);
export const getPreselectionSummary = (id: Id) => apiRequest<ApiRecord>(`${preselection(id)}/resumo`);
export const updatePreselection = (id: Id, ativar: boolean) =>
  apiRequest<ApiRecord>(preselection(id), { method: "PATCH", body: { ativar } });

export const listGeneralPhotos = (id: Id, page = 1, limit = 60) =>
  apiRequest<ApiRecord>(
    `${preselection(id)}/gerais${buildQuery([
      ["page", page],
      ["limit", limit],
    ])}`,
  );

export const listGraduatePhotos = (id: Id, graduateId: Id, page = 1, limit = 40) =>
  apiRequest<ApiRecord>(
    `${preselection(id)}/formando/${graduateId}/fotos${buildQuery([
      ["page", page],
      ["limit", limit],
    ])}`,
  );

export const deleteGraduatePhotos = (id: Id, graduateId: Id) =>
  apiRequest<ApiRecord>(`${preselection(id)}/formando/${graduateId}/fotos`, { method: "DELETE" });

export const requestGraduateRereading = (id: Id, userId: Id) =>
  apiRequest<ApiRecord>(`${preselection(id)}/formando-usuario/${userId}/nova-leitura`, { method: "POST", body: {} });

export const listPhotoLinks = (id: Id, userId: Id, page = 1, limit = 40) =>
  apiRequest<ApiRecord>(
    `${preselection(id)}/formando-usuario/${userId}/vinculos${buildQuery([
      ["page", page],
      ["limit", limit],
    ])}`,
  );

export interface LinkableOptions {
  page?: number;
  limit?: number;
  q?: string | null;
  semFacial?: boolean;
}

export const listLinkablePhotos = (id: Id, userId: Id, opts: LinkableOptions = {}) =>
  apiRequest<ApiRecord>(
    `${preselection(id)}/formando-usuario/${userId}/vinculaveis${buildQuery([
      ["page", opts.page ?? 1],
      ["limit", opts.limit ?? 40],
      ["q", opts.q, true],
      ["semFacial", opts.semFacial ? "1" : undefined, true],
    ])}`,
  );

export const savePhotoLinks = (id: Id, userId: Id, body: unknown) =>
  apiRequest<ApiRecord>(`${preselection(id)}/formando-usuario/${userId}/vinculos`, { method: "POST", body });

export async function getSeparationStatus(id: Id): Promise<ApiRecord> {
  return keyOf<ApiRecord>(await apiRequest(`${facial(id)}/separacao/status`), "data");
}

export const startSeparation = (id: Id) =>
  apiRequest<ApiRecord>(`${facial(id)}/separacao/start`, { method: "POST", body: {} });
export const retrySeparation = (id: Id) =>
  apiRequest<ApiRecord>(`${facial(id)}/separacao/retry`, { method: "POST", body: {} });
export const requestRereadingAll = (id: Id) =>
  apiRequest<ApiRecord>(`${facial(id)}/separacao/nova-leitura-todos`, { method: "POST", body: {} });
export const getSeparationGraduateProgress = (id: Id) =>
  apiRequest<ApiRecord>(`${facial(id)}/separacao/formandos-progresso`);

export async function listClassGraduates(id: Id): Promise<ApiRecord[]> {
  return listOf(await apiRequest(`${facial(id)}/formandos-turma`), "data");
}

export const assignPhotosManually = (id: Id, fotoIds: Id[], formandoUsuarioIds: Id[]) =>
  apiRequest<ApiRecord>(`${facial(id)}/separacao/manual-assign`, {
    method: "POST",
    body: { foto_ids: fotoIds, formando_usuario_ids: formandoUsuarioIds },
  });

// ---- deliveries -----------------------------------------------------------------------------------

const ES = "/api/admin/estudio";

export interface DeliveryListOptions {
  page?: number;
  pageSize?: number;
  status?: string | null;
  search?: string | null;
  orderBy?: string | null;
  selecao_id?: Id | null;
}

export const listDeliveries = (opts: DeliveryListOptions = {}) =>
  apiRequest<ApiRecord>(
    `${ES}/entregas${buildQuery([
      ["page", opts.page ?? 1],
      ["pageSize", opts.pageSize ?? 100],
      ["status", opts.status, true],
      ["search", opts.search, true],
      ["orderBy", opts.orderBy, true],
      ["selecao_id", opts.selecao_id, true],
    ])}`,
  );

export const getDelivery = (id: Id) => apiRequest<ApiRecord>(`${ES}/entregas/${id}`);
export const listDeliveryPhotos = (id: Id) => apiRequest<unknown>(`${ES}/entregas/${id}/fotos`);
export const createDelivery = (record: unknown) =>
  apiRequest<ApiRecord>(`${ES}/entregas`, { method: "POST", body: record });
export const updateDelivery = (id: Id, changes: unknown) =>
  apiRequest<ApiRecord>(`${ES}/entregas/${id}`, { method: "PUT", body: changes });
export const notifyDelivery = (id: Id) =>
  apiRequest<ApiRecord>(`${ES}/entregas/${id}/notificar`, { method: "POST", body: {} });

/** The public page of a delivery on the studio's site; a delivery without token has none. */
export function deliveryPublicLink(token: string | null | undefined): string {
  if (!token) throw new ApiError("Entrega sem token público.", 0);
  return `${dashboardBase}/entrega/${encodeURIComponent(token)}`;
}

// ---- selections -----------------------------------------------------------------------------------

export interface SelectionListOptions {
  status?: string | null;
  em_producao?: number | string | boolean | null;
  sem_entrega?: number | string | boolean | null;
}

/** status only when set; em_producao and sem_entrega whenever given, 0 included. */
export const listSelections = (opts: SelectionListOptions = {}) =>
  apiRequest<unknown>(
    `${ES}/selecoes${buildQuery([
      ["status", opts.status, true],
      ["em_producao", opts.em_producao],
      ["sem_entrega", opts.sem_entrega],
    ])}`,
  );

export interface PipelineSelectionOptions {
  search?: string | null;
  page?: number;
  page_size?: number;
}

export const listSelectionsForPipeline = (opts: PipelineSelectionOptions = {}) =>
  apiRequest<ApiRecord>(
    `${ES}/selecoes-esteira${buildQuery([
      ["search", opts.search, true],
      ["page", opts.page ?? 1],
      ["page_size", opts.page_size ?? 24],
    ])}`,
  );

/** A selection photo with its addresses made absolute against the API. */
export function withAbsolutePhotoUrls<T extends ApiRecord>(photo: T): T {
  if (!photo || typeof photo !== "object") return photo;
  const original = photo.url_original as string | null | undefined;
  const thumb = photo.url_thumbnail as string | null | undefined;
  return {
    ...photo,
    url_original: resolveApiUrl(original) ?? original,
    url_thumbnail: thumb ? resolveApiUrl(thumb) : thumb,
  };
}

export async function getSelection(id: Id): Promise<ApiRecord> {
  const answer = await apiRequest<ApiRecord>(`${ES}/selecoes/${id}`);
  if (answer && typeof answer === "object" && Array.isArray(answer.fotos)) {
    return { ...answer, fotos: (answer.fotos as ApiRecord[]).map(withAbsolutePhotoUrls) };
  }
  return answer;
}

export async function listSelectionPhotos(id: Id): Promise<ApiRecord[]> {
  const answer = await apiRequest<unknown>(`${ES}/selecoes/${id}/fotos`);
  return Array.isArray(answer) ? (answer as ApiRecord[]).map(withAbsolutePhotoUrls) : (answer as ApiRecord[]);
}

/** Creates a selection and answers its id. */
export async function createSelection(record: unknown): Promise<number | string> {
  const answer = await apiRequest<ApiRecord | null>(`${ES}/selecoes`, { method: "POST", body: record });
  const id = answer?.Id ?? answer?.id;
  if (id === undefined || id === null || id === "") throw new Error("Resposta inválida ao criar seleção");
  return id as number | string;
}

export const updateSelection = (id: Id, changes: unknown) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}`, { method: "PUT", body: changes });
export const deleteSelection = (id: Id) => apiRequest<ApiRecord>(`${ES}/selecoes/${id}`, { method: "DELETE" });
export const deleteSelectionPhoto = (id: Id, photoId: Id) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/fotos/${photoId}`, { method: "DELETE" });
export const listSelectionProducts = (id: Id) => apiRequest<unknown>(`${ES}/selecoes/${id}/produtos`);
export const listAvailableProducts = (id: Id) => apiRequest<unknown>(`${ES}/selecoes/${id}/produtos-disponiveis`);
export const addSelectionProduct = (id: Id, item: unknown) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/produtos`, { method: "POST", body: item });
export const removeSelectionProduct = (id: Id, itemId: Id) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/produtos/${itemId}`, { method: "DELETE" });
export const listSelectionPayments = (id: Id) => apiRequest<unknown>(`${ES}/selecoes/${id}/pagamentos`);
export const addSelectionPayment = (id: Id, payment: unknown) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/pagamentos`, { method: "POST", body: payment });
export const removeSelectionPayment = (id: Id, paymentId: Id) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/pagamentos/${paymentId}`, { method: "DELETE" });
export const generateInstallments = (id: Id, plan: unknown) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/gerar-parcelas`, { method: "POST", body: plan });
export const previewToga = (id: Id, photoId: Id) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/fotos/${photoId}/preview-toga`, { method: "POST" });
export const confirmToga = (id: Id, s3Key: string) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/confirmar-toga`, { method: "POST", body: { s3_key: s3Key } });
export const discardToga = (id: Id, s3Key: string) =>
  apiRequest<ApiRecord>(`${ES}/selecoes/${id}/descartar-toga`, { method: "POST", body: { s3_key: s3Key } });

// ---- appointments and people ----------------------------------------------------------------------

export const listAppointments = (opts: { data_inicio?: string | null; data_fim?: string | null } = {}) =>
  apiRequest<unknown>(
    `${ES}/agendamentos${buildQuery([
      ["data_inicio", opts.data_inicio, true],
      ["data_fim", opts.data_fim, true],
    ])}`,
  );
export const countAppointmentsByPeriod = () => apiRequest<unknown>(`${ES}/agendamentos/contagem-periodos`);
export const listActivePhotographers = () => apiRequest<unknown>(`${ES}/fotografos?ativo=1`);
export const listActiveSellers = () => apiRequest<unknown>(`${ES}/vendedores?ativo=1`);

// ---- orders ---------------------------------------------------------------------------------------

export type OrderStatus = "pendente" | "confirmado" | "em_producao" | "entregue" | "cancelado";

export interface SelecaoPedido {
  id: number;
  numero_pedido?: string | null;
  status?: string | null;
  formando_nome?: string | null;
  formando_email?: string | null;
  galeria_nome?: string | null;
  total_fotos?: number | null;
  fotos_inclusas?: number | null;
  fotos_extras?: number | null;
  valor_total?: number | string | null;
  observacoes?: string | null;
  created_at?: string | null;
  [key: string]: unknown;
}

export interface PedidoFoto {
  id: number;
  nome_arquivo?: string | null;
  nome_original?: string | null;
  url_thumbnail?: string | null;
  url_medium?: string | null;
  url_original?: string | null;
  url_download?: string | null;
  galeria_id?: number | null;
  storage_provider?: string | null;
  face_count?: number | null;
  is_extra?: boolean | number | null;
  [key: string]: unknown;
}

export interface OrderFilters {
  status?: string | null;
  galeria_id?: Id | null;
  search?: string | null;
}

export const ORDER_PAGE_LIMIT = 200;

/** Every order that passes the filters, page by page. */
export function listOrders(filters: OrderFilters = {}): Promise<SelecaoPedido[]> {
  return readAllPages(ORDER_PAGE_LIMIT, async (page) =>
    listOf<SelecaoPedido>(
      await apiRequest(
        `${GA}/selecao-pedidos${buildQuery([
          ["limit", ORDER_PAGE_LIMIT],
          ["page", page],
          ["status", filters.status, true],
          ["galeria_id", filters.galeria_id, true],
          ["search", filters.search, true],
        ])}`,
      ),
      "pedidos",
    ),
  );
}

export async function getOrder(id: Id): Promise<{ pedido: SelecaoPedido; fotos: PedidoFoto[] }> {
  const answer = await apiRequest(`${GA}/selecao-pedidos/${id}`);
  return { pedido: keyOf<SelecaoPedido>(answer, "pedido"), fotos: listOf<PedidoFoto>(answer, "fotos") };
}

export const updateOrderStatus = (id: Id, status: string) =>
  apiRequest<ApiRecord>(`${GA}/selecao-pedidos/${id}/status`, { method: "PUT", body: { status } });

// ---- labels -----------------------------------------------------------------------------------------

export const galleryCategoryLabels: Readonly<Record<GalleryCategory, string>> = Object.freeze({
  fotos: "Fotos",
  "selecao-pedido": "Seleção + Pedido",
  video: "Vídeo",
  "video-local": "Vídeo Local",
  "facial-formandos": "Separação Facial",
});

export function galleryCategoryLabel(category: string | null | undefined): string {
  if (!category) return "Fotos";
  return (galleryCategoryLabels as Record<string, string>)[category] ?? category;
}

export function isVideoCategory(category: string | null | undefined): boolean {
  return !!category && category.toLowerCase().startsWith("video");
}

/** Where a gallery's files are kept: {short, detail} from the storage status. */
export function storageProviderLabel(status: StorageStatus | null | undefined): { short: string; detail: string } {
  const provider = String(status?.activeProvider ?? "").toLowerCase();
  if (provider === "s3") {
    const s3 = status?.configuration?.s3 ?? {};
    let detail = s3.bucket ?? "";
    if (s3.region) detail += ` (${s3.region})`;
    if (s3.hasCloudFront === true) detail += " • CDN";
    return { short: "", detail: detail.trim() };
  }
  if (provider === "local") return { short: "Local", detail: "Servidor" };
  if (provider) return { short: provider.toUpperCase(), detail: "" };
  return { short: " ", detail: "" };
}

// ---- the upload engine's calls ------------------------------------------------------------------------
// They keep their one definition beside the upload engine (platform/uploads).
export {
  confirmDeliveryUpload,
  confirmSelectionUpload,
  getDeliveryPresignedUrls,
  getSelectionPresignedUrls,
  uploadGalleryPhotos,
} from "../platform/uploads/transfer";
export { deletePhotoByProvider, indexPhotoFaces, preservePhotoLinks } from "../platform/uploads/gallery";
