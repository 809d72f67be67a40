// The streaming service of the video product, at its own base address: no time limit, no retry,
// no failover, no sign-out on 401. The bearer token and tenant go only to this base address.
import { streamingBase } from "../config";
import { abortedError, ApiError } from "./errors";
import { getApiCredentials, parseAnswerText } from "./request";
import { shellFetch } from "./transport";

export const STREAMING_NETWORK_MESSAGE = "Falha de conexão com o serviço de streaming.";

export interface StreamingRequestOptions {
  method?: string;
  body?: unknown;
  signal?: AbortSignal;
}

function answerText(parsed: unknown, key: string): string | undefined {
  if (!parsed || typeof parsed !== "object") return undefined;
  const v = (parsed as Record<string, unknown>)[key];
  return typeof v === "string" && v ? v : undefined;
}

/**
 * One call to the streaming service. The bearer token and tenant go only to this base address;
 * addresses that come back in its answers are used without them.
 */
export async function streamingRequest<T = unknown>(path: string, options: StreamingRequestOptions = {}): Promise<T> {
  const { method = "GET", body, signal } = options;
  const headers: Record<string, string> = { Accept: "application/json" };
  const creds = getApiCredentials();
  if (creds) {
    headers.Authorization = `Bearer ${creds.token}`;
    headers["x-tenant-id"] = String(creds.tenantId);
  }
  let payload: string | undefined;
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    payload = JSON.stringify(body);
  }
  let res: Response;
  try {
    res = await shellFetch(`${streamingBase}${path}`, { method, headers, body: payload, signal });
  } catch (err) {
    if ((err instanceof Error && err.name === "AbortError") || signal?.aborted) throw abortedError();
    throw new ApiError(STREAMING_NETWORK_MESSAGE, 0, "network");
  }
  const parsed = parseAnswerText(await res.text());
  if (res.status < 200 || res.status > 299) {
    const message = answerText(parsed, "message") ?? answerText(parsed, "error") ?? `Erro ${res.status} no streaming`;
    throw new ApiError(message, res.status, answerText(parsed, "code"));
  }
  return parsed as T;
}

export interface StreamingStorageUsage {
  usage: { totalBytes: number; items: number; sourceBytes: number; renditionsBytes: number };
}

/** The video product's own storage figure (the settings' account pane and the video console). */
export const getStreamingStorageUsage = () => streamingRequest<StreamingStorageUsage>("/api/admin/storage/usage");
