// How a backend request leaves the page: the shell's HTTP fetch (the browser's own fetch outside
// the desktop shell) or the native api_fetch command, and the health probe of a failed base.
import { logDiagnostic } from "../diagnostics";
import { invokeCommand, isDesktopShell } from "../shell/core";
import { shellHttpFetch } from "../windowing";
import type { SendChain } from "../shell/http";
import { changedLocalFile, isLazyBlob, shellBodyParts } from "../files/localFile";
import { maskTierHosts, tierNumberOf } from "./tiers";

/**
 * The fetch used for the backend and for direct calls (diagnostics, speed test, pre-signed uploads).
 * In the shell a body holding local files goes as parts, so the shell reads the files from disk.
 */
export async function shellFetch(
  input: string,
  init?: RequestInit & { sendWhen?: () => Promise<void>; chain?: SendChain; onChained?: () => void },
): Promise<Response> {
  if (isDesktopShell()) {
    const native = shellHttpFetch();
    if (native) {
      const body = init?.body;
      if (!isLazyBlob(body)) return native(input, init);
      const headers = new Headers(init?.headers);
      if (body.type && !headers.has("content-type")) headers.set("content-type", body.type);
      const { body: _lazy, ...rest } = init ?? {};
      const parts = await shellBodyParts(body);
      return native(input, { ...rest, headers, bodyParts: parts } as RequestInit).catch(async (err: unknown) => {
        // a local file that changed while it went out is told as such, not as a failed connection
        throw (!init?.signal?.aborted && (await changedLocalFile(body))) || err;
      });
    }
  }
  // the shell's fetch holds a request ready until sendWhen settles; here nothing is made before
  if (init?.sendWhen) await init.sendWhen();
  return window.fetch(input, init);
}

export const NATIVE_ROUTE_KEY = "uploader.http.nativo";

/** The stored switch of the native route: "on" enables it, anything else does not. */
export function nativeRouteEnabled(): boolean {
  try {
    return window.localStorage.getItem(NATIVE_ROUTE_KEY) === "on";
  } catch {
    return false;
  }
}

export interface ApiFetchResult {
  status: number;
  body: string;
  viaProxy: boolean;
  headerBytes: number;
}

export interface NativeResponse {
  ok: boolean;
  status: number;
  statusText: string;
  text(): Promise<string>;
}

export interface NativeFetchInit {
  method: string;
  headers: Record<string, string>;
  body?: string;
  timeoutMs: number;
  signal?: AbortSignal;
}

function abortError(): Error {
  const e = new Error("Requisição cancelada");
  e.name = "AbortError";
  return e;
}

/** A native request failure: the message of api_fetch, kept apart from fetch's own errors. */
export class NativeFetchError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "NativeFetchError";
  }
}

const HEADER_TOO_LARGE = /header or cookie too large/i;

export async function nativeApiFetch(url: string, init: NativeFetchInit): Promise<NativeResponse> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const call = invokeCommand<ApiFetchResult>("api_fetch", {
    method: init.method,
    url,
    headers: init.headers,
    body: init.body ?? null,
    timeoutMs: init.timeoutMs,
  }).catch((err: unknown) => {
    throw new NativeFetchError(typeof err === "string" ? err : err instanceof Error ? err.message : String(err));
  });
  let result: ApiFetchResult;
  if (signal) {
    let onAbort: (() => void) | undefined;
    const aborted = new Promise<never>((_, reject) => {
      onAbort = () => reject(abortError());
      signal.addEventListener("abort", onAbort, { once: true });
    });
    try {
      result = await Promise.race([call, aborted]);
    } finally {
      if (onAbort) signal.removeEventListener("abort", onAbort);
      // the native request itself runs to its end; its late answer is dropped
      call.catch(() => {});
    }
  } else {
    result = await call;
  }
  if (result.status === 400 && HEADER_TOO_LARGE.test(result.body ?? "")) {
    const kb = (result.headerBytes / 1024).toFixed(1);
    logDiagnostic({
      tipo: "http",
      severidade: "erro",
      status: 400,
      mensagem: `O servidor recusou a requisição por cabeçalho grande demais: ${kb} KB. O token de acesso carrega a lista de permissões do usuário, e em HTTP/1.1 ele viaja sem compressão.`,
      detalhe: `headers: ${result.headerBytes} bytes`,
    });
  }
  const body = result.body ?? "";
  return {
    ok: result.status >= 200 && result.status <= 299,
    status: result.status,
    statusText: "",
    text: () => Promise.resolve(body),
  };
}

/**
 * The kind of a native failure, read from its error chain the way the network probe classifies
 * failures: "timeout", "dns", "tls", "recusada", "sem-rota", "conexao-cortada", "conexao" or "outro".
 */
export function classifyFailureText(text: string): string {
  const t = text.toLowerCase();
  const has = (s: string) => t.includes(s);
  if (has("timed out")) return "timeout";
  if (has("dns error") || has("failed to lookup")) return "dns";
  if (has("certificate") || has("tls") || has("handshake")) return "tls";
  if (has("connection refused")) return "recusada";
  if (has("network is unreachable") || has("no route to host")) return "sem-rota";
  if (has("connection reset") || has("closed before message completed")) return "conexao-cortada";
  if (has("error trying to connect") || has("error connecting through the proxy") || has("connect tunnel failed"))
    return "conexao";
  return "outro";
}

const NOT_SENT_KINDS = new Set(["dns", "tls", "recusada", "sem-rota", "conexao"]);

/** True when a send failed before the request left this machine, so a write may go elsewhere. */
export function failedBeforeSending(error: unknown): boolean {
  if (error instanceof NativeFetchError) return NOT_SENT_KINDS.has(classifyFailureText(error.message));
  // fetch rejects with a TypeError, and no response, when it could not reach the server
  return error instanceof TypeError;
}

/** How long the connection check after a failed write waits for the base to answer. */
export const CONNECT_CHECK_TIMEOUT_MS = 3000;

/**
 * After a write whose fetch failed without an answer: true only when a quick health check of the
 * same base cannot connect either. The page's fetch raises the same TypeError for a refused
 * connection and for one cut after the request arrived, so a base that still answers may well
 * have received the write, and it must not be sent to another base.
 */
export async function baseRefusesConnection(base: string): Promise<boolean> {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), CONNECT_CHECK_TIMEOUT_MS);
  try {
    const res = await shellFetch(`${base}/api/health`, { method: "GET", signal: ctl.signal });
    void res.body?.cancel().catch(() => {});
    return false;
  } catch (err) {
    return err instanceof TypeError && !ctl.signal.aborted;
  } finally {
    clearTimeout(timer);
  }
}

// ---- health probe of a failed base -------------------------------------------------------------

export const PROBE_INTERVAL_MS = 15_000;
const lastProbe = new Map<string, number>();

interface ProbeResult {
  url: string;
  ok: boolean;
  status: number | null;
  elapsedMs: number;
  errorChain: string[];
  kind: string;
}

const KIND_PHRASES: Record<string, string> = {
  dns: "o nome do servidor não foi resolvido (DNS)",
  tls: "a conexão segura (TLS) foi recusada",
  recusada: "a porta recusou a conexão",
  "sem-rota": "a máquina estava sem rota para a internet",
  "conexao-cortada": "a conexão foi cortada no meio",
  timeout: "o servidor não respondeu a tempo",
  conexao: "não foi possível abrir a conexão",
};

/** Probes a base that just failed: desktop shell only, at most once per 15 s per base. */
export async function probeTierAfterFailure(base: string): Promise<void> {
  if (!isDesktopShell()) return;
  const now = Date.now();
  const last = lastProbe.get(base);
  if (last !== undefined && now - last < PROBE_INTERVAL_MS) return;
  lastProbe.set(base, now);
  const label = `tier ${tierNumberOf(base)}`;
  try {
    const r = await invokeCommand<ProbeResult>("net_probe", { url: `${base}/api/health`, timeoutMs: 10000 });
    if (r.ok) {
      logDiagnostic({
        tipo: "sondagem",
        severidade: "aviso",
        base,
        mensagem: `Logo após a falha, o ${label} respondeu normalmente em ${r.elapsedMs} ms. A queda foi instantânea e passageira, não o servidor fora do ar.`,
      });
    } else {
      const phrase = KIND_PHRASES[r.kind] ?? "a conexão falhou";
      logDiagnostic({
        tipo: "sondagem",
        severidade: "erro",
        base,
        mensagem: `Sondagem no ${label}: ${phrase}.`,
        resposta: maskTierHosts((r.errorChain ?? []).join("\n  ↳ ")),
        detalhe: `tipo: ${r.kind} · ${r.elapsedMs} ms`,
      });
    }
  } catch {
    // a probe that cannot run tells nothing
  }
}

/** Test hook. */
export function resetProbesForTests(): void {
  lastProbe.clear();
}
