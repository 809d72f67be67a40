// The calls that move one prepared file to its target: the multipart POST of a gallery photo, the
// pre-signed protocol of selections and deliveries (ask for addresses, PUT each variant to object
// storage, confirm) and the retry rule they share. Every retried call carries the same
// idempotency key, so a repeat after a lost answer never makes a second photo.
import { abortedError, ApiError, apiRequest, isAbortError, shellFetch } from "../api";
import { composeBlob, LocalFileChangedError } from "../files/localFile";
import type { SendChain } from "../shell/http";

export const UPLOAD_MAX_RETRIES = 4;
export const PUT_TIMEOUT_MS = 900_000;
export const GALLERY_UPLOAD_TIMEOUT_MS = 900_000;
const RETRYABLE = new Set([0, 408, 429, 500, 502, 503, 504]);
const STUDIO = "/api/admin/estudio";

export interface GalleryUploadAnswer {
  photos: Array<
    { id: number; original_processamento?: { copia_crua?: boolean; redimensionado?: boolean } } & Record<
      string,
      unknown
    >
  >;
}

export interface PresignedAnswer {
  urls: Record<string, string>;
  s3Keys: unknown;
}

export interface UploadVariant {
  key: string;
  blob: Blob;
}

// ---- gallery ------------------------------------------------------------------------------------

/** A form-data field name or file name inside its quotes, as browsers escape it. */
function quoted(text: string): string {
  return text.replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A");
}

/** multipart/form-data of text fields and files, kept file-backed (a local file is never read whole). */
export function multipartBody(fields: Array<[string, string | File]>): { body: Blob; contentType: string } {
  const boundary = `----KestroUpload${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
  const parts: Array<string | Blob> = [];
  for (const [name, value] of fields) {
    if (typeof value === "string") {
      parts.push(`--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"\r\n\r\n${value}\r\n`);
    } else {
      parts.push(
        `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"; filename="${quoted(value.name)}"\r\n` +
          `Content-Type: ${value.type || "application/octet-stream"}\r\n\r\n`,
        value,
        "\r\n",
      );
    }
  }
  parts.push(`--${boundary}--\r\n`);
  const contentType = `multipart/form-data; boundary=${boundary}`;
  return { body: composeBlob(parts, contentType), contentType };
}

export interface GalleryUploadOptions {
  clientUploadId: string;
  originalWithoutProcessing?: boolean;
  signal?: AbortSignal;
  /** Awaited once the POST is ready to go, before it goes. */
  sendWhen?: () => Promise<void>;
  /** The sender's chain: the POST may go as soon as the sender's previous one is answered. */
  chain?: SendChain;
  /** Called once the POST waits in the shell to follow the sender's previous one. */
  onChained?: () => void;
}

/** POST of photos to a gallery, with the upload's idempotency key. */
export function uploadGalleryPhotos(
  galleryId: number,
  files: File[],
  options: GalleryUploadOptions,
): Promise<GalleryUploadAnswer> {
  const fields: Array<[string, string | File]> = [];
  if (options.originalWithoutProcessing) fields.push(["original_sem_processamento", "1"]);
  for (const f of files) fields.push(["photos", f]);
  const { body, contentType } = multipartBody(fields);
  return apiRequest<GalleryUploadAnswer>(`/api/galleries/${galleryId}/photos`, {
    method: "POST",
    rawBody: body,
    headers: { "Content-Type": contentType, "X-Idempotency-Key": options.clientUploadId },
    timeoutMs: GALLERY_UPLOAD_TIMEOUT_MS,
    signal: options.signal,
    sendWhen: options.sendWhen,
    chain: options.chain,
    onChained: options.onChained,
  });
}

// ---- pre-signed protocol ------------------------------------------------------------------------

export function getSelectionPresignedUrls(
  selecaoId: number,
  filename: string,
  clientUploadId: string,
  signal?: AbortSignal,
): Promise<PresignedAnswer> {
  return apiRequest<PresignedAnswer>(`${STUDIO}/selecoes/${selecaoId}/presigned-urls`, {
    method: "POST",
    body: { filename, contentType: "image/jpeg", client_upload_id: clientUploadId },
    signal,
  });
}

export function confirmSelectionUpload(
  selecaoId: number,
  c: { s3Keys: unknown; filename: string; width: number; height: number; clientUploadId: string },
  signal?: AbortSignal,
): Promise<unknown> {
  return apiRequest(`${STUDIO}/selecoes/${selecaoId}/confirm-s3`, {
    method: "POST",
    body: {
      s3Keys: c.s3Keys,
      filename: c.filename,
      metadata: { width: c.width, height: c.height },
      client_upload_id: c.clientUploadId,
    },
    signal,
  });
}

export function getDeliveryPresignedUrls(
  entregaId: number,
  filename: string,
  clientUploadId: string,
  signal?: AbortSignal,
): Promise<PresignedAnswer> {
  return apiRequest<PresignedAnswer>(`${STUDIO}/entregas/${entregaId}/presigned-urls`, {
    method: "POST",
    body: { filename, contentType: "image/jpeg", client_upload_id: clientUploadId },
    signal,
  });
}

export function confirmDeliveryUpload(
  entregaId: number,
  c: { s3Keys: unknown; filename: string; clientUploadId: string; selecaoFotoId?: number | string },
  signal?: AbortSignal,
): Promise<unknown> {
  const body: Record<string, unknown> = { s3Keys: c.s3Keys, filename: c.filename, client_upload_id: c.clientUploadId };
  if (c.selecaoFotoId !== undefined && c.selecaoFotoId !== null) body.selecao_foto_id = c.selecaoFotoId;
  return apiRequest(`${STUDIO}/entregas/${entregaId}/confirm-s3`, { method: "POST", body, signal });
}

/**
 * PUT of one blob to a pre-signed address; fails with ApiError. `sendWhen` is awaited once the
 * request is ready to go, before it goes.
 */
export async function putPresignedUpload(
  url: string,
  blob: Blob,
  contentType: string,
  signal?: AbortSignal,
  timeoutMs = PUT_TIMEOUT_MS,
  sendWhen?: () => Promise<void>,
): Promise<void> {
  if (signal?.aborted) throw abortedError();
  const controller = new AbortController();
  let timedOut = false;
  const onAbort = () => controller.abort();
  signal?.addEventListener("abort", onAbort, { once: true });
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  let res: Response;
  try {
    res = await shellFetch(url, {
      method: "PUT",
      headers: { "Content-Type": contentType },
      body: blob,
      signal: controller.signal,
      sendWhen,
    });
    // the answer's body is not used; reading it frees the connection
    await res.arrayBuffer().catch(() => undefined);
  } catch (err) {
    if (signal?.aborted) throw abortedError();
    if (err instanceof LocalFileChangedError) throw err;
    if (timedOut) throw new ApiError("O envio excedeu o tempo limite.", 0, "timeout");
    if (controller.signal.aborted) throw abortedError();
    throw new ApiError("Falha de conexão ao enviar arquivo.", 0);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
  if (res.status < 200 || res.status > 299) throw new ApiError(`Falha no upload (${res.status})`, res.status);
}

// ---- retries ------------------------------------------------------------------------------------

export function isRetryableUploadError(error: unknown): boolean {
  if (isAbortError(error)) return false;
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" && RETRYABLE.has(status);
}

/** Pause before retry n: 600 ms doubling up to 8 s, times a random factor from 0.7 to 1.3. */
export function uploadRetryDelay(attempt: number, random: () => number = Math.random): number {
  const base = Math.min(8000, 600 * 2 ** (attempt - 1));
  return Math.round(base * (0.7 + 0.6 * random()));
}

function wait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortedError());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortedError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** Runs a step, retrying momentary failures up to 4 times with growing pauses. */
export async function withUploadRetry<T>(
  step: () => Promise<T>,
  onRetry?: (attempt: number) => void,
  signal?: AbortSignal,
): Promise<T> {
  for (let n = 0; ;) {
    try {
      return await step();
    } catch (err) {
      n++;
      if (signal?.aborted) throw abortedError();
      if (!isRetryableUploadError(err) || n > UPLOAD_MAX_RETRIES) throw err;
      onRetry?.(n);
      await wait(uploadRetryDelay(n), signal);
    }
  }
}

export interface PresignedUpload {
  getPresigned: () => Promise<PresignedAnswer>;
  /** The addresses asked ahead (with their retries): the first round uses them. */
  presigned?: Promise<PresignedAnswer>;
  variants: UploadVariant[];
  confirm: (s3Keys: unknown) => Promise<unknown>;
  onRetry?: (attempt: number) => void;
  /** Every PUT was answered with success; the confirmation follows. */
  onSent?: () => void;
  signal?: AbortSignal;
}

/**
 * Opens once each of n requests is ready to go or has failed before: requests made ready one
 * after the other (a file read from disk, bytes handed over first) then go out together.
 */
export function startTogether(n: number) {
  let left = n;
  let open!: () => void;
  const opened = new Promise<void>((r) => (open = r));
  const arrive = () => {
    if (--left <= 0) open();
  };
  if (n <= 0) open();
  /** Sends one request with the others: its first attempt waits for them (one that failed early counts as ready). */
  return <T>(attempt: (sendWhen?: () => Promise<void>) => Promise<T>) => {
    let arrived = false;
    const ready = () => {
      arrived = true;
      arrive();
      return opened;
    };
    return async () => {
      try {
        return await attempt(arrived ? undefined : ready);
      } finally {
        if (!arrived) {
          arrived = true;
          arrive();
        }
      }
    };
  };
}

/** Pre-sign, PUT every variant at once, confirm; an expired address (403) gets new ones once. */
export async function uploadViaPresignedUrls(u: PresignedUpload): Promise<void> {
  for (let round = 1; ; round++) {
    const presigned =
      round === 1 && u.presigned ? await u.presigned : await withUploadRetry(u.getPresigned, u.onRetry, u.signal);
    const together = startTogether(u.variants.length);
    const results = await Promise.allSettled(
      u.variants.map((v) => {
        const url = presigned.urls?.[v.key];
        const put = together((sendWhen) => {
          if (!url) throw new ApiError(`Falha no upload (sem endereço para ${v.key})`, 0, "no-url");
          return putPresignedUpload(url, v.blob, "image/jpeg", u.signal, undefined, sendWhen);
        });
        return url ? withUploadRetry(put, u.onRetry, u.signal) : put();
      }),
    );
    const failure = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
    if (failure) {
      const err: unknown = failure.reason;
      if (err instanceof ApiError && err.status === 403 && round === 1 && !u.signal?.aborted) {
        u.onRetry?.(1);
        continue;
      }
      throw err;
    }
    u.onSent?.();
    await withUploadRetry(() => u.confirm(presigned.s3Keys), u.onRetry, u.signal);
    return;
  }
}
