// Bytes the page built (a print PDF, a rendered invitation), handed to the desktop shell for a
// later command without passing through the call messages: they are posted raw, in pieces, to the
// shell's internal endpoint, which keeps them for a short while under a handle of this window. A
// command of this window then takes them once by the handle (save_print_file's `dataHandle`).
//
// Only bytes are posted: a Blob is read piece by piece first (the shell cannot read a Blob's body).
// No piece is turned into text, and each await lets the page paint between pieces.
import { isDesktopShell } from "./core";

const ENDPOINT = "app://localhost/__kestro/body/";
/** Size of one posted piece: larger pieces cost the engine more per byte. */
export const BYTES_PIECE = 1024 * 1024;

/** The bytes did not reach the shell whole; the message says why, for the user. */
export class BytesNotSentError extends Error {
  constructor(why: string) {
    super(`Não foi possível entregar os dados do arquivo ao aplicativo: ${why}`);
    this.name = "BytesNotSentError";
  }
}

export type PageBytes = Blob | ArrayBuffer | ArrayBufferView;

function sizeOf(data: PageBytes): number {
  return data instanceof Blob ? data.size : data.byteLength;
}

async function pieceOf(data: PageBytes, offset: number, end: number): Promise<Uint8Array<ArrayBuffer>> {
  if (data instanceof Blob) return new Uint8Array(await data.slice(offset, end).arrayBuffer());
  const view =
    data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return view.subarray(offset, end) as Uint8Array<ArrayBuffer>;
}

async function post(url: string, body: Uint8Array<ArrayBuffer>, signal?: AbortSignal): Promise<string> {
  let answer: Response;
  try {
    answer = await globalThis.fetch(url, { method: "POST", body, signal });
  } catch (err) {
    if (signal?.aborted) throw err;
    throw new BytesNotSentError(err instanceof Error ? err.message : String(err));
  }
  const text = await answer.text();
  if (!answer.ok) throw new BytesNotSentError(text || `HTTP ${answer.status}`);
  return text;
}

/**
 * Hands the bytes to the shell, `piece` bytes per post; answers their handle. Rejects with BytesNotSentError when the shell
 * refuses them (too large, too many waiting) or with the abort when `signal` fires.
 */
export async function sendBytes(
  data: PageBytes,
  { signal, piece = BYTES_PIECE }: { signal?: AbortSignal; piece?: number } = {},
): Promise<string> {
  if (!isDesktopShell()) throw new BytesNotSentError("recurso disponível apenas no aplicativo desktop.");
  const size = sizeOf(data);
  const first = Math.min(size, piece);
  const handle = await post(`${ENDPOINT}new/${size}`, await pieceOf(data, 0, first), signal);
  if (!/^[0-9a-f]{32}$/.test(handle)) throw new BytesNotSentError("resposta inesperada do aplicativo.");
  for (let offset = first; offset < size; offset += piece) {
    const end = Math.min(size, offset + piece);
    await post(`${ENDPOINT}${handle}`, await pieceOf(data, offset, end), signal);
  }
  return handle;
}
