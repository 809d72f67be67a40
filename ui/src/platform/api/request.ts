// apiRequest: the one request function for the company's backend. Adds the bearer token and the
// tenant header, sends through the shell's fetch or the native route, retries a read once on a
// momentary failure and moves to the next base address when a base does not answer.
import { clipResponseText, logDiagnostic } from "../diagnostics";
import { isDesktopShell } from "../shell/core";
import { LocalFilePartError, type SendChain } from "../shell/http";
import { LocalFileChangedError } from "../files/localFile";
import { streamingBase } from "../config";
import {
  abortedError,
  ApiError,
  isFailoverError,
  NETWORK_MESSAGE,
  STREAMING_NETWORK_MESSAGE,
  TIMEOUT_MESSAGE,
} from "./errors";
import {
  baseRefusesConnection,
  failedBeforeSending,
  NativeFetchError,
  nativeApiFetch,
  nativeRouteEnabled,
  probeTierAfterFailure,
  shellFetch,
} from "./transport";
import { maskTierHosts, tierNumberOf, withTierFailover } from "./tiers";
import { sleep } from "../async/sleep";

export interface ApiCredentials {
  token: string;
  tenantId: string | number;
}

export interface ApiRequestOptions {
  method?: string;
  body?: unknown;
  formData?: FormData;
  /** A body sent as it is (with its Content-Type among the headers), such as a multipart upload. */
  rawBody?: Blob;
  auth?: boolean;
  signal?: AbortSignal;
  headers?: Record<string, string>;
  /** Per attempt; 60 s when not given. */
  timeoutMs?: number;
  /**
   * Awaited once the request is ready to go, before it goes (the time limit starts after it):
   * what it throws is raised as it is, and the request is not sent.
   */
  sendWhen?: () => Promise<void>;
  /** The sender's chain of the shell's fetch: the request may go as soon as the previous one is answered. */
  chain?: SendChain;
  /** Called once the request waits in the shell to follow the chain's previous one. */
  onChained?: () => void;
  /**
   * To the video product's streaming service at its own base address instead: no time limit, no
   * retry, no failover, no sign-out on 401 (method, body and signal are the options it takes).
   */
  streaming?: boolean;
}

export const DEFAULT_TIMEOUT_MS = 60_000;
/** Pause before the one same-base retry of a read. */
export const READ_RETRY_DELAY_MS = 150;

let credentials: ApiCredentials | null = null;
let unauthorizedHandler: (() => void) | null = null;

export function setApiCredentials(c: ApiCredentials | null): void {
  credentials = c ? { token: c.token, tenantId: c.tenantId } : null;
}

export function getApiCredentials(): ApiCredentials | null {
  return credentials;
}

export function setUnauthorizedHandler(handler: (() => void) | null): void {
  unauthorizedHandler = handler;
}

/** "METHOD /path" without the query, at most 80 characters of path followed by "…". */
export function clipRoute(method: string, path: string): string {
  let p = path;
  const q = p.indexOf("?");
  if (q >= 0) p = p.slice(0, q);
  if (p.length > 80) p = `${p.slice(0, 80)}…`;
  return `${method} ${p}`;
}

interface Attempt {
  signal: AbortSignal;
  timedOut(): boolean;
  /** Starts the time limit again (after a wait that is not the request's own). */
  restart(): void;
  release(): void;
}

/** A fresh signal that follows the caller's and fires on its own after timeoutMs. */
function attemptController(callerSignal: AbortSignal | undefined, timeoutMs: number): Attempt {
  const controller = new AbortController();
  let timedOut = false;
  const onAbort = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener("abort", onAbort, { once: true });
  const expire = () => {
    timedOut = true;
    controller.abort();
  };
  let timer = setTimeout(expire, timeoutMs);
  return {
    signal: controller.signal,
    timedOut: () => timedOut,
    restart() {
      clearTimeout(timer);
      if (!timedOut) timer = setTimeout(expire, timeoutMs);
    },
    release() {
      clearTimeout(timer);
      callerSignal?.removeEventListener("abort", onAbort);
    },
  };
}

interface Answer {
  ok: boolean;
  status: number;
  statusText: string;
  text(): Promise<string>;
}

/** An answer's body as JSON, or null when it is empty or not JSON. */
export function parseAnswerText(text: string): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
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
async function streamingRequest<T>(path: string, options: ApiRequestOptions): Promise<T> {
  const { method = "GET", body, signal } = options;
  const headers: Record<string, string> = { Accept: "application/json" };
  if (credentials) {
    headers.Authorization = `Bearer ${credentials.token}`;
    headers["x-tenant-id"] = String(credentials.tenantId);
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

export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  if (options.streaming) return streamingRequest<T>(path, options);
  const method = (options.method ?? "GET").toUpperCase();
  const auth = options.auth ?? true;
  const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  const callerSignal = options.signal;

  const headers: Record<string, string> = { Accept: "application/json" };
  if (auth && credentials) {
    headers.Authorization = `Bearer ${credentials.token}`;
    headers["X-Tenant-Id"] = String(credentials.tenantId);
  }
  Object.assign(headers, options.headers ?? {});
  let body: BodyInit | undefined;
  if (options.rawBody) {
    body = options.rawBody;
  } else if (options.formData) {
    body = options.formData;
  } else if (options.body !== undefined) {
    for (const k of Object.keys(headers)) if (k.toLowerCase() === "content-type") delete headers[k];
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(options.body);
  }
  const rota = clipRoute(method, path);
  const isRead = method === "GET" || method === "HEAD";
  // a write that may have reached the server is never sent to a second base
  const isWrite = method === "POST" || method === "PATCH";
  const useNative = isDesktopShell() && !options.formData && !options.rawBody && nativeRouteEnabled();

  const attempt = async (base: string): Promise<T> => {
    const n = tierNumberOf(base);
    let answer: Answer | undefined;
    for (let u = 0; ; u++) {
      const ctl = attemptController(callerSignal, timeoutMs);
      let held: { error: unknown } | null = null;
      const sendWhen = options.sendWhen
        ? async () => {
            try {
              await options.sendWhen?.();
            } catch (err) {
              held = { error: err };
              throw err;
            }
            ctl.restart();
          }
        : undefined;
      try {
        const url = `${base}${path}`;
        if (useNative) await sendWhen?.();
        answer = useNative
          ? await nativeApiFetch(url, {
              method,
              headers,
              body: typeof body === "string" ? body : undefined,
              timeoutMs,
              signal: ctl.signal,
            })
          : await shellFetch(url, {
              method,
              headers,
              body,
              signal: ctl.signal,
              sendWhen,
              chain: options.chain,
              onChained: options.onChained,
            });
        if (u > 0) {
          logDiagnostic({
            tipo: "reconexao",
            severidade: "aviso",
            base,
            rota,
            mensagem: `Falha momentânea ao conectar no tier ${n}; deu certo na segunda tentativa, sem trocar de tier.`,
          });
        }
        break;
      } catch (err) {
        if (callerSignal?.aborted) throw abortedError();
        if (held) throw (held as { error: unknown }).error;
        // a local file the shell cannot open is no failure of the connection
        if (err instanceof LocalFilePartError || err instanceof LocalFileChangedError) throw err;
        if (ctl.timedOut()) {
          logDiagnostic({
            tipo: "conexao",
            severidade: "erro",
            base,
            rota,
            mensagem: `O tier ${n} não respondeu em ${Math.round(timeoutMs / 1000)}s.`,
          });
          throw new ApiError(TIMEOUT_MESSAGE, 0, "timeout");
        }
        if (err instanceof Error && err.name === "AbortError") throw abortedError();
        if (isRead && u === 0) {
          await sleep(READ_RETRY_DELAY_MS);
          continue;
        }
        console.error(`[api] Falha de conexão em ${method} ${base}${path}:`, err);
        logDiagnostic({
          tipo: "conexao",
          severidade: "erro",
          base,
          rota,
          mensagem: isRead ? `Sem resposta do tier ${n}, mesmo repetindo.` : `Sem resposta do tier ${n}.`,
          detalhe: maskTierHosts(err instanceof Error ? err.message : String(err)),
        });
        void probeTierAfterFailure(base);
        let notSent = failedBeforeSending(err);
        // the page's fetch cannot tell "refused" from "cut after sending": ask the base itself
        if (notSent && isWrite && !(err instanceof NativeFetchError)) notSent = await baseRefusesConnection(base);
        throw new ApiError(NETWORK_MESSAGE, 0, "network", notSent);
      } finally {
        ctl.release();
      }
    }

    const text = await answer.text().catch(() => "");
    const parsed = parseAnswerText(text);
    if (answer.status < 200 || answer.status > 299) {
      const p = parsed !== null && typeof parsed === "object" ? (parsed as Record<string, unknown>) : {};
      const pick = (v: unknown) => (typeof v === "string" && v ? v : undefined);
      const message = pick(p.message) ?? pick(p.error) ?? `Erro ${answer.status} ao chamar a API`;
      if (answer.status !== 401) {
        logDiagnostic({
          tipo: "http",
          severidade: answer.status >= 500 ? "erro" : "aviso",
          base,
          rota,
          status: answer.status,
          mensagem: message,
          resposta: clipResponseText(maskTierHosts(text)),
          detalhe: answer.statusText || undefined,
        });
      }
      if (answer.status === 401 && auth) {
        try {
          unauthorizedHandler?.();
        } catch (err) {
          console.error("[api]", err);
        }
      }
      const code =
        typeof p.code === "string" ? p.code : p.code !== undefined && p.code !== null ? String(p.code) : undefined;
      throw new ApiError(message, answer.status, code);
    }
    return parsed as T;
  };

  const failover = isWrite
    ? (err: unknown) => err instanceof ApiError && err.code === "network" && err.notSent
    : isFailoverError;
  return withTierFailover(attempt, failover);
}
