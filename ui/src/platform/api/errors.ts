// The error of every backend call. Screens show its message; status 0 means no HTTP answer came.

export class ApiError extends Error {
  readonly status: number;
  readonly code?: string;
  /**
   * True when the request never left this machine (name resolution, connection or TLS failed):
   * only then may a write be sent again to another base address.
   */
  readonly notSent: boolean;

  constructor(message: string, status: number, code?: string, notSent = false) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    if (code !== undefined && code !== null) this.code = code;
    this.notSent = notSent;
  }
}

export const CANCELLED_MESSAGE = "Envio cancelado";
export const TIMEOUT_MESSAGE = "A solicitação excedeu o tempo limite.";
export const NETWORK_MESSAGE = "Falha de conexão com o servidor. Verifique sua internet.";
export const STREAMING_NETWORK_MESSAGE = "Falha de conexão com o serviço de streaming.";

export function abortedError(): ApiError {
  return new ApiError(CANCELLED_MESSAGE, 0, "aborted");
}

export function isAbortError(error: unknown): boolean {
  return error instanceof ApiError && error.code === "aborted";
}

/** Errors that move a call to the next base address: no answer, a timeout, or a gateway error. */
export function isFailoverError(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  return (
    error.code === "network" ||
    error.code === "timeout" ||
    error.status === 502 ||
    error.status === 503 ||
    error.status === 504
  );
}
