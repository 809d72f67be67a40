// The studio's backend calls: one thin function per route of the gallery, facial, delivery,
// selection, order and agenda screens. Every call goes through apiRequest and lets its ApiError
// through; a wrapper answers the parsed answer, or the one key of it that the screens read.
//
// The calls other features make as well (classes, a new gallery, plans, a selection and its
// photos, deliveries) are defined in platform/api and passed on here for the studio's screens, as
// are the upload engine's own calls (at the end of this module).
import {
  ApiError,
  apiRequest,
  buildQuery,
  keyOf,
  listOf,
  pathOf,
  readAllPages,
  ROUTES,
  type ApiRecord,
  type Galeria,
  type GaleriaInput,
  type Id,
  type PlanoOuExtra,
} from "../platform/api";
import { dashboardBase } from "../platform/config";

export {
  buildQuery,
  CLASS_PAGE_LIMIT,
  createDelivery,
  createGallery,
  getGalleryPhotoIndex,
  getSelection,
  listAvailablePlans,
  listClasses,
  listDeliveries,
  listDeliveryPhotos,
  listSelectionPhotos,
  notifyDelivery,
  readAllPages,
  updateDelivery,
  withAbsolutePhotoUrls,
  type ApiRecord,
  type DeliveryListOptions,
  type Galeria,
  type GaleriaInput,
  type Id,
  type PlanoOuExtra,
  type Turma,
} from "../platform/api";

// ---- galleries and photos -------------------------------------------------------------------------

export type GalleryCategory = "fotos" | "selecao-pedido" | "video" | "video-local" | "facial-formandos";

export const GALLERY_PAGE_LIMIT = 200;

/** Every gallery of the tenant, page by page. */
export function listGalleries(): Promise<Galeria[]> {
  return readAllPages(GALLERY_PAGE_LIMIT, async (page) =>
    listOf<Galeria>(
      await apiRequest(
        `${pathOf(ROUTES.galleries)}${buildQuery([
          ["page", page],
          ["limit", GALLERY_PAGE_LIMIT],
        ])}`,
      ),
      "galerias",
    ),
  );
}

export async function getGallery(id: Id): Promise<Galeria> {
  return keyOf<Galeria>(await apiRequest(pathOf(ROUTES.gallery, { id })), "galeria");
}

export async function updateGallery(id: Id, record: GaleriaInput): Promise<Galeria> {
  return keyOf<Galeria>(
    await apiRequest(pathOf(ROUTES.updateGallery, { id }), { method: "PUT", body: record }),
    "galeria",
  );
}

export const deleteGallery = (id: Id) => apiRequest(pathOf(ROUTES.deleteGallery, { id }), { method: "DELETE" });

export const deleteAllGalleryPhotos = (id: Id) =>
  apiRequest(pathOf(ROUTES.deleteAllGalleryPhotos, { id }), { method: "DELETE" });

export async function listAvailableExtras(classId?: number | null): Promise<PlanoOuExtra[]> {
  return listOf(
    await apiRequest(`${pathOf(ROUTES.availableExtras)}${buildQuery([["codigo_turma_id", classId, true]])}`),
    "extras",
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
    `${pathOf(ROUTES.galleryPhotos, { id })}${buildQuery([
      ["page", page],
      ["limit", limit],
      ["order", order],
    ])}`,
    { signal },
  );
}

export async function findDuplicatePhotos(id: Id, signal?: AbortSignal): Promise<ApiRecord[]> {
  return listOf(await apiRequest(pathOf(ROUTES.duplicatePhotos, { id }), { signal }), "grupos");
}

export const deleteGalleryAdminPhoto = (photoId: Id) =>
  apiRequest(pathOf(ROUTES.deleteGalleryAdminPhoto, { id: photoId }), { method: "DELETE" });

export const deleteStoredPhoto = (photoId: Id) =>
  apiRequest(pathOf(ROUTES.deleteStoredPhoto, { id: photoId }), { method: "DELETE" });

export const setGalleryCover = (id: Id, photoId: Id) =>
  apiRequest(pathOf(ROUTES.galleryCover, { id, photoId }), { method: "PUT" });

export interface StorageStatus {
  activeProvider?: string | null;
  configuration?: {
    s3?: { bucket?: string | null; region?: string | null; hasCloudFront?: boolean | null } | null;
  } | null;
  [key: string]: unknown;
}

export const getStorageStatus = () => apiRequest<StorageStatus>(pathOf(ROUTES.storageStatus));

// ---- facial recognition and per-graduate pre-selection ---------------------------------------------

export async function getGalleryFaceStatistics(id: Id): Promise<{ statistics: unknown; photosSemFacial: ApiRecord[] }> {
  const answer = await apiRequest(pathOf(ROUTES.faceStatistics, { id }));
  return { statistics: keyOf(answer, "statistics"), photosSemFacial: listOf(answer, "photosSemFacial") };
}

export const getGalleryFacesStatus = (id: Id) => apiRequest<ApiRecord>(pathOf(ROUTES.facesStatus, { id }));

export const getFacialQueueStatus = (id: Id) =>
  apiRequest<ApiRecord>(`${pathOf(ROUTES.facialQueueStatus)}${buildQuery([["galeriaId", id]])}`);

export const enqueueFacial = (galeriaId: Id, fotoIds: Id[]) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.enqueueFacial), { method: "POST", body: { galeriaId, fotoIds } });

export const listFaceIndexFailures = (galeriaId?: Id | null, status = "pendente") =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.faceIndexFailures)}${buildQuery([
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
  apiRequest<RetryPass>(pathOf(ROUTES.retryFaceIndexFailures), {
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

export const getPreselectionValidation = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.preselectionValidation, { id }));
export const getPreselectionSummary = (id: Id) => apiRequest<ApiRecord>(pathOf(ROUTES.preselectionSummary, { id }));
export const updatePreselection = (id: Id, ativar: boolean) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.updatePreselection, { id }), { method: "PATCH", body: { ativar } });

export const listGeneralPhotos = (id: Id, page = 1, limit = 60) =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.generalPhotos, { id })}${buildQuery([
      ["page", page],
      ["limit", limit],
    ])}`,
  );

export const listGraduatePhotos = (id: Id, graduateId: Id, page = 1, limit = 40) =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.graduatePhotos, { id, graduateId })}${buildQuery([
      ["page", page],
      ["limit", limit],
    ])}`,
  );

export const deleteGraduatePhotos = (id: Id, graduateId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.deleteGraduatePhotos, { id, graduateId }), { method: "DELETE" });

export const requestGraduateRereading = (id: Id, userId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.graduateRereading, { id, userId }), { method: "POST", body: {} });

export const listPhotoLinks = (id: Id, userId: Id, page = 1, limit = 40) =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.photoLinks, { id, userId })}${buildQuery([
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
    `${pathOf(ROUTES.linkablePhotos, { id, userId })}${buildQuery([
      ["page", opts.page ?? 1],
      ["limit", opts.limit ?? 40],
      ["q", opts.q, true],
      ["semFacial", opts.semFacial ? "1" : undefined, true],
    ])}`,
  );

export const savePhotoLinks = (id: Id, userId: Id, body: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.savePhotoLinks, { id, userId }), { method: "POST", body });

export async function getSeparationStatus(id: Id): Promise<ApiRecord> {
  return keyOf<ApiRecord>(await apiRequest(pathOf(ROUTES.separationStatus, { id })), "data");
}

export const startSeparation = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.startSeparation, { id }), { method: "POST", body: {} });
export const retrySeparation = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.retrySeparation, { id }), { method: "POST", body: {} });
export const requestRereadingAll = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.rereadingAll, { id }), { method: "POST", body: {} });
export const getSeparationGraduateProgress = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.separationGraduateProgress, { id }));

export async function listClassGraduates(id: Id): Promise<ApiRecord[]> {
  return listOf(await apiRequest(pathOf(ROUTES.classGraduates, { id })), "data");
}

export const assignPhotosManually = (id: Id, fotoIds: Id[], formandoUsuarioIds: Id[]) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.manualAssign, { id }), {
    method: "POST",
    body: { foto_ids: fotoIds, formando_usuario_ids: formandoUsuarioIds },
  });

// ---- deliveries -----------------------------------------------------------------------------------

export const getDelivery = (id: Id) => apiRequest<ApiRecord>(pathOf(ROUTES.delivery, { id }));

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
    `${pathOf(ROUTES.selections)}${buildQuery([
      ["status", opts.status, true],
      ["em_producao", opts.em_producao],
      ["sem_entrega", opts.sem_entrega],
    ])}`,
  );

/** Creates a selection and answers its id. */
export async function createSelection(record: unknown): Promise<number | string> {
  const answer = await apiRequest<ApiRecord | null>(pathOf(ROUTES.createSelection), { method: "POST", body: record });
  const id = answer?.Id ?? answer?.id;
  if (id === undefined || id === null || id === "") throw new Error("Resposta inválida ao criar seleção");
  return id as number | string;
}

export const updateSelection = (id: Id, changes: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.updateSelection, { id }), { method: "PUT", body: changes });
export const deleteSelection = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.deleteSelection, { id }), { method: "DELETE" });
export const deleteSelectionPhoto = (id: Id, photoId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.deleteSelectionPhoto, { id, photoId }), { method: "DELETE" });
export const listSelectionProducts = (id: Id) => apiRequest<unknown>(pathOf(ROUTES.selectionProducts, { id }));
export const listAvailableProducts = (id: Id) => apiRequest<unknown>(pathOf(ROUTES.availableProducts, { id }));
export const addSelectionProduct = (id: Id, item: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.addSelectionProduct, { id }), { method: "POST", body: item });
export const removeSelectionProduct = (id: Id, itemId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.removeSelectionProduct, { id, itemId }), { method: "DELETE" });
export const listSelectionPayments = (id: Id) => apiRequest<unknown>(pathOf(ROUTES.selectionPayments, { id }));
export const addSelectionPayment = (id: Id, payment: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.addSelectionPayment, { id }), { method: "POST", body: payment });
export const removeSelectionPayment = (id: Id, paymentId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.removeSelectionPayment, { id, paymentId }), { method: "DELETE" });
export const generateInstallments = (id: Id, plan: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.generateInstallments, { id }), { method: "POST", body: plan });
export const previewToga = (id: Id, photoId: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.previewToga, { id, photoId }), { method: "POST" });
export const confirmToga = (id: Id, s3Key: string) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.confirmToga, { id }), { method: "POST", body: { s3_key: s3Key } });
export const discardToga = (id: Id, s3Key: string) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.discardToga, { id }), { method: "POST", body: { s3_key: s3Key } });

// ---- appointments and people ----------------------------------------------------------------------

export const listAppointments = (opts: { data_inicio?: string | null; data_fim?: string | null } = {}) =>
  apiRequest<unknown>(
    `${pathOf(ROUTES.appointments)}${buildQuery([
      ["data_inicio", opts.data_inicio, true],
      ["data_fim", opts.data_fim, true],
    ])}`,
  );
export const countAppointmentsByPeriod = () => apiRequest<unknown>(pathOf(ROUTES.appointmentCounts));
export const listActivePhotographers = () => apiRequest<unknown>(`${pathOf(ROUTES.photographers)}?ativo=1`);
export const listActiveSellers = () => apiRequest<unknown>(`${pathOf(ROUTES.sellers)}?ativo=1`);

// ---- orders ---------------------------------------------------------------------------------------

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
        `${pathOf(ROUTES.orders)}${buildQuery([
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
  const answer = await apiRequest(pathOf(ROUTES.order, { id }));
  return { pedido: keyOf<SelecaoPedido>(answer, "pedido"), fotos: listOf<PedidoFoto>(answer, "fotos") };
}

export const updateOrderStatus = (id: Id, status: string) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.orderStatus, { id }), { method: "PUT", body: { status } });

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
