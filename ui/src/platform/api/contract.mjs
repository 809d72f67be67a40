// @ts-check
// The backend's routes, written once: the page builds its addresses from them and the loopback
// fakes answer them (each route by exactly one fake module). A route is a method and a path
// whose ":name" segments stand for one value each; the query string is not part of it.

/**
 * @typedef {"GET" | "POST" | "PUT" | "PATCH" | "DELETE"} Method
 * @typedef {{ readonly method: Method, readonly path: string, readonly auth: boolean }} Route
 */

/**
 * @param {Method} method
 * @param {string} path
 * @param {{ auth?: boolean }} [options] auth false: answered without a signed-in user
 * @returns {Route}
 */
const route = (method, path, options = {}) => Object.freeze({ method, path, auth: options.auth ?? true });

const GA = "/api/galerias-admin";
const ES = "/api/admin/estudio";
const PS = `${GA}/galerias/:id/pre-selecao`;
const FA = "/api/admin/galerias-facial/:id";
const KB = `${ES}/kanban`;
const TV = "/api/lumivarda-tv/admin";
const AUTH = "/api/membership/auth";

/** The routes of the company's backend (every API base address answers all of them). */
export const ROUTES = Object.freeze({
  // sign-in and session
  health: route("GET", "/api/health", { auth: false }),
  login: route("POST", `${AUTH}/login`, { auth: false }),
  login2fa: route("POST", `${AUTH}/2fa/login`, { auth: false }),
  forgotPassword: route("POST", `${AUTH}/forgot-password`, { auth: false }),
  requestLoginCode: route("POST", `${AUTH}/request-code`, { auth: false }),
  verifyLoginCode: route("POST", `${AUTH}/verify-code`, { auth: false }),
  qrLoginGenerate: route("POST", "/api/membership/qr-login/generate", { auth: false }),
  qrLoginStatus: route("GET", "/api/membership/qr-login/status/:code", { auth: false }),
  me: route("GET", `${AUTH}/me`),
  tenantConfig: route("GET", "/api/admin/tenant-config/config"),
  diagnosticReport: route("POST", "/api/diagnosticos"),
  storageUsage: route("GET", "/api/storage-usage"),
  adminStorageUsage: route("GET", "/api/admin/storage/usage"),

  // galleries and their photos
  galleries: route("GET", `${GA}/galerias`),
  createGallery: route("POST", `${GA}/galerias`),
  gallery: route("GET", `${GA}/galerias/:id`),
  updateGallery: route("PUT", `${GA}/galerias/:id`),
  deleteGallery: route("DELETE", `${GA}/galerias/:id`),
  galleryPhotos: route("GET", `${GA}/galerias/:id/fotos`),
  deleteAllGalleryPhotos: route("DELETE", `${GA}/galerias/:id/fotos`),
  galleryPhotoIndex: route("GET", `${GA}/galerias/:id/fotos-index`),
  duplicatePhotos: route("GET", `${GA}/galerias/:id/fotos-duplicadas`),
  galleryCover: route("PUT", `${GA}/galerias/:id/foto-capa/:photoId`),
  availablePlans: route("GET", `${GA}/planos-disponiveis`),
  availableExtras: route("GET", `${GA}/extras-disponiveis`),
  deleteGalleryAdminPhoto: route("DELETE", `${GA}/fotos/:id`),
  preservePhotoLinks: route("POST", `${GA}/fotos/:id/preservar-vinculos`),
  deleteStoredPhoto: route("DELETE", "/api/photos/:id"),
  indexPhotoFaces: route("POST", "/api/photos/:id/index-faces"),
  uploadGalleryPhotos: route("POST", "/api/galleries/:id/photos"),
  storageStatus: route("GET", "/api/galleries/storage/status"),
  photoPresets: route("GET", `${GA}/foto-presets`),
  createPhotoPreset: route("POST", `${GA}/foto-presets`),
  importLightroomPreset: route("POST", `${GA}/foto-presets/import-lightroom`),
  deletePhotoPreset: route("DELETE", `${GA}/foto-presets/:id`),
  classes: route("GET", "/api/membership/turmas"),

  // face recognition, pre-selection and separation
  faceStatistics: route("GET", "/api/gallery-face/galleries/:id/statistics"),
  facesStatus: route("GET", "/api/galleries/:id/faces-status"),
  facialQueueStatus: route("GET", "/api/photos/facial-queue/status"),
  enqueueFacial: route("POST", "/api/photos/facial-queue/enqueue"),
  faceIndexFailures: route("GET", "/api/photos/face-index-failures"),
  retryFaceIndexFailures: route("POST", "/api/photos/face-index-failures/retry"),
  preselectionValidation: route("GET", `${PS}/validacao`),
  preselectionSummary: route("GET", `${PS}/resumo`),
  updatePreselection: route("PATCH", PS),
  generalPhotos: route("GET", `${PS}/gerais`),
  graduatePhotos: route("GET", `${PS}/formando/:graduateId/fotos`),
  deleteGraduatePhotos: route("DELETE", `${PS}/formando/:graduateId/fotos`),
  graduateRereading: route("POST", `${PS}/formando-usuario/:userId/nova-leitura`),
  photoLinks: route("GET", `${PS}/formando-usuario/:userId/vinculos`),
  savePhotoLinks: route("POST", `${PS}/formando-usuario/:userId/vinculos`),
  linkablePhotos: route("GET", `${PS}/formando-usuario/:userId/vinculaveis`),
  separationStatus: route("GET", `${FA}/separacao/status`),
  startSeparation: route("POST", `${FA}/separacao/start`),
  retrySeparation: route("POST", `${FA}/separacao/retry`),
  rereadingAll: route("POST", `${FA}/separacao/nova-leitura-todos`),
  separationGraduateProgress: route("GET", `${FA}/separacao/formandos-progresso`),
  manualAssign: route("POST", `${FA}/separacao/manual-assign`),
  classGraduates: route("GET", `${FA}/formandos-turma`),

  // orders
  orders: route("GET", `${GA}/selecao-pedidos`),
  order: route("GET", `${GA}/selecao-pedidos/:id`),
  orderStatus: route("PUT", `${GA}/selecao-pedidos/:id/status`),

  // deliveries
  deliveries: route("GET", `${ES}/entregas`),
  createDelivery: route("POST", `${ES}/entregas`),
  delivery: route("GET", `${ES}/entregas/:id`),
  updateDelivery: route("PUT", `${ES}/entregas/:id`),
  deliveryPhotos: route("GET", `${ES}/entregas/:id/fotos`),
  notifyDelivery: route("POST", `${ES}/entregas/:id/notificar`),
  deliveryPresignedUrls: route("POST", `${ES}/entregas/:id/presigned-urls`),
  confirmDeliveryUpload: route("POST", `${ES}/entregas/:id/confirm-s3`),

  // selections
  selections: route("GET", `${ES}/selecoes`),
  createSelection: route("POST", `${ES}/selecoes`),
  pipelineSelections: route("GET", `${ES}/selecoes-esteira`),
  selection: route("GET", `${ES}/selecoes/:id`),
  updateSelection: route("PUT", `${ES}/selecoes/:id`),
  deleteSelection: route("DELETE", `${ES}/selecoes/:id`),
  selectionPhotos: route("GET", `${ES}/selecoes/:id/fotos`),
  deleteSelectionPhoto: route("DELETE", `${ES}/selecoes/:id/fotos/:photoId`),
  selectionProducts: route("GET", `${ES}/selecoes/:id/produtos`),
  addSelectionProduct: route("POST", `${ES}/selecoes/:id/produtos`),
  removeSelectionProduct: route("DELETE", `${ES}/selecoes/:id/produtos/:itemId`),
  availableProducts: route("GET", `${ES}/selecoes/:id/produtos-disponiveis`),
  selectionPayments: route("GET", `${ES}/selecoes/:id/pagamentos`),
  addSelectionPayment: route("POST", `${ES}/selecoes/:id/pagamentos`),
  removeSelectionPayment: route("DELETE", `${ES}/selecoes/:id/pagamentos/:paymentId`),
  generateInstallments: route("POST", `${ES}/selecoes/:id/gerar-parcelas`),
  previewToga: route("POST", `${ES}/selecoes/:id/fotos/:photoId/preview-toga`),
  confirmToga: route("POST", `${ES}/selecoes/:id/confirmar-toga`),
  discardToga: route("POST", `${ES}/selecoes/:id/descartar-toga`),
  selectionPresignedUrls: route("POST", `${ES}/selecoes/:id/presigned-urls`),
  confirmSelectionUpload: route("POST", `${ES}/selecoes/:id/confirm-s3`),

  // appointments and people
  appointments: route("GET", `${ES}/agendamentos`),
  appointmentCounts: route("GET", `${ES}/agendamentos/contagem-periodos`),
  appointmentStatus: route("PUT", `${ES}/agendamentos/:id/status`),
  graduateSummary: route("GET", `${ES}/formandos/:id/resumo`),
  photographers: route("GET", `${ES}/fotografos`),
  sellers: route("GET", `${ES}/vendedores`),

  // production board
  kanbanBoard: route("GET", `${KB}/dados`),
  kanbanColumnCards: route("GET", `${KB}/coluna/:id/cards`),
  createKanbanColumn: route("POST", `${KB}/colunas`),
  reorderKanbanColumns: route("PUT", `${KB}/colunas/reorder`),
  updateKanbanColumn: route("PUT", `${KB}/colunas/:id`),
  deleteKanbanColumn: route("DELETE", `${KB}/colunas/:id`),
  moveToProduction: route("POST", `${KB}/mover-para-producao/:id`),
  moveKanbanCard: route("PUT", `${KB}/mover`),
  moveKanbanCards: route("PUT", `${KB}/mover-multiplas`),
  reorderKanbanCards: route("PUT", `${KB}/reordenar`),
  removeKanbanCard: route("DELETE", `${KB}/remover/:id`),
  productionDetail: route("GET", `${KB}/producao-detalhe/:id`),
  assignProduction: route("POST", `${KB}/atribuir/:id`),
  prepareDelivery: route("POST", `${KB}/preparar-entrega/:id`),
  finishProduction: route("POST", `${KB}/dar-baixa/:id`),
  productionHistory: route("GET", `${KB}/historico/:id`),
  deliveryConfig: route("GET", `${KB}/delivery-config`),
  saveDeliveryConfig: route("PUT", `${KB}/delivery-config`),

  // invitations
  conviteTemplates: route("GET", `${ES}/convite-templates`),
  createConviteTemplate: route("POST", `${ES}/convite-templates`),
  uploadConviteArt: route("POST", `${ES}/convite-templates/arte`),
  updateConviteTemplate: route("PUT", `${ES}/convite-templates/:id`),
  deleteConviteTemplate: route("DELETE", `${ES}/convite-templates/:id`),
  conviteRows: route("GET", `${ES}/convites`),
  conviteTurmas: route("GET", `${ES}/convites/turmas`),
  conviteGalerias: route("GET", `${ES}/convites/galerias`),
  generatedConvites: route("POST", `${ES}/convites/gerados`),
  conviteApproval: route("POST", `${ES}/convites/aprovacao`),

  // the video product's catalog
  ltvVideos: route("GET", `${TV}/videos`),
  createLtvVideo: route("POST", `${TV}/videos`),
  ltvVideo: route("GET", `${TV}/videos/:id`),
  updateLtvVideo: route("PUT", `${TV}/videos/:id`),
  deleteLtvVideo: route("DELETE", `${TV}/videos/:id`),
  ltvCategorias: route("GET", `${TV}/categorias`),
  createLtvCategoria: route("POST", `${TV}/categorias`),
  updateLtvCategoria: route("PUT", `${TV}/categorias/:id`),
  deleteLtvCategoria: route("DELETE", `${TV}/categorias/:id`),
});

/** The routes of the video product's streaming service, at its own base address. */
export const STREAMING_ROUTES = Object.freeze({
  storageUsage: route("GET", "/api/admin/storage/usage"),
  initPackage: route("POST", "/api/videos/package/init"),
  presignPackage: route("POST", "/api/videos/package/:id/presign"),
  completePackage: route("POST", "/api/videos/package/:id/complete"),
  videoStatus: route("GET", "/api/videos/:id/status"),
  video: route("GET", "/api/videos/:id"),
  deleteVideo: route("DELETE", "/api/videos/:id"),
});

/**
 * The address of a route with its ":name" segments filled from params (each value encoded as
 * one segment).
 * @param {Route} r
 * @param {Record<string, string | number>} [params]
 * @returns {string}
 */
export function pathOf(r, params = {}) {
  return r.path.replace(/:(\w+)/g, (_whole, name) => encodeURIComponent(String(params[name])));
}

/**
 * The values of a route's ":name" segments in a path, or null when the path is not the route's.
 * @param {Route} r
 * @param {string} path without the query
 * @returns {Record<string, string> | null}
 */
export function matchPath(r, path) {
  const want = r.path.split("/");
  const got = path.split("/");
  if (want.length !== got.length) return null;
  /** @type {Record<string, string>} */
  const params = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(":")) {
      if (!got[i]) return null;
      try {
        params[want[i].slice(1)] = decodeURIComponent(got[i]);
      } catch {
        return null;
      }
    } else if (want[i] !== got[i]) return null;
  }
  return params;
}

/** How many literal segments a route has: of two routes that take one path, the one with more wins. */
export const literalCount = (/** @type {Route} */ r) => r.path.split("/").filter((s) => !s.startsWith(":")).length;

/**
 * The route of a table that a request takes, or null. A literal segment beats a ":name" one
 * (PUT …/colunas/reorder is not PUT …/colunas/:id), so the table's order plays no part.
 * @template {string} K
 * @param {Readonly<Record<K, Route>>} table
 * @param {string} method
 * @param {string} path
 * @returns {{ key: K, route: Route, params: Record<string, string> } | null}
 */
export function findRoute(table, method, path) {
  /** @type {{ key: K, route: Route, params: Record<string, string> } | null} */
  let best = null;
  for (const key of /** @type {K[]} */ (Object.keys(table))) {
    const r = table[key];
    if (r.method !== method) continue;
    const params = matchPath(r, path);
    if (!params) continue;
    if (!best || literalCount(r) > literalCount(best.route)) best = { key, route: r, params };
  }
  return best;
}

/**
 * Pairs of routes of a table that one request could take with neither more literal than the
 * other (a table must have none).
 * @param {Readonly<Record<string, Route>>} table
 * @returns {Array<[string, string]>}
 */
export function ambiguousRoutes(table) {
  const keys = Object.keys(table);
  /** @type {Array<[string, string]>} */
  const out = [];
  for (let i = 0; i < keys.length; i++) {
    for (let j = i + 1; j < keys.length; j++) {
      const a = table[keys[i]];
      const b = table[keys[j]];
      if (a.method !== b.method || literalCount(a) !== literalCount(b)) continue;
      const sa = a.path.split("/");
      const sb = b.path.split("/");
      if (sa.length !== sb.length) continue;
      if (sa.every((s, k) => s === sb[k] || s.startsWith(":") || sb[k].startsWith(":"))) out.push([keys[i], keys[j]]);
    }
  }
  return out;
}
