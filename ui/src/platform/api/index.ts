// The backend API client: apiRequest (the streaming service is one of its options), its error type,
// the window's base-address state, the routes and query builder, the records and the calls that
// more than one feature makes.
export { ApiError, abortedError, isAbortError, isFailoverError, STREAMING_NETWORK_MESSAGE } from "./errors";
export {
  apiRequest,
  clipRoute,
  getApiCredentials,
  setApiCredentials,
  setUnauthorizedHandler,
  type ApiCredentials,
  type ApiRequestOptions,
} from "./request";
export {
  apiTierBases,
  getApiTierState,
  maskTierHosts,
  returnToPrimaryTier,
  subscribeApiTier,
  switchApiTier,
  withTierFailover,
  type ApiTierState,
} from "./tiers";
export { nativeApiFetch, shellFetch, type NativeResponse } from "./transport";
export { pathOf, ROUTES, STREAMING_ROUTES, type Route } from "./contract.mjs";
export { buildQuery, queryPairs, type QueryPair, type QueryValue } from "./query";
export { keyOf, listOf, readAllPages } from "./answers";
export type { ApiRecord, Galeria, GaleriaInput, Id, PlanoOuExtra, Turma } from "./records";
export { CLASS_PAGE_LIMIT, createGallery, getGalleryPhotoIndex, listAvailablePlans, listClasses } from "./galleries";
export { getSelection, listSelectionPhotos, withAbsolutePhotoUrls } from "./selections";
export {
  createDelivery,
  listDeliveries,
  listDeliveryPhotos,
  notifyDelivery,
  updateDelivery,
  type DeliveryListOptions,
} from "./deliveries";
export { getStreamingStorageUsage, type StreamingStorageUsage } from "./streaming";
