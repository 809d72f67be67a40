// The backend API client: apiRequest, its error type and the window's base-address state.
export { ApiError, abortedError, isAbortError, isFailoverError } from "./errors";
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
