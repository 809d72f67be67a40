// Bytes the page built (a print PDF, a rendered invitation), handed to the desktop shell for a
// later command without passing through the call messages' text: they go raw, in pieces, to the
// shell's internal address, which keeps them for a short while under a handle of this window. A
// command of this window then takes them once by the handle (save_print_file's `dataHandle`).
//
// The shell takes each piece as a typed array in a message of the call channel (`putBytes`); a
// bridge without it (a stand-in of the shell) has the piece POSTed to the address. A Blob is read
// piece by piece first. No piece is turned into text, and each await lets the page paint.
import { isDesktopShell } from "./core";

const ENDPOINT = "app://localhost/__kestro/body/";
/** Size of one piece: each is written once, on the page's thread, into a file the shell takes. */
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

/** What an internal address answered for a piece of bytes. */
export interface BytesAnswer {
  status: number;
  text: string;
}

interface BytesIpc {
  putBytes?(url: string, bytes: Uint8Array): Promise<BytesAnswer>;
}

/**
 * Hands one piece of bytes to an internal address of the shell: by message when the bridge carries
 * bytes, else POSTed to it. Rejects when it could not be handed at all (the abort when `signal`
 * fired); an address's refusal is an answer with its status.
 */
export async function putBytes(
  url: string,
  bytes: Uint8Array<ArrayBuffer>,
  signal?: AbortSignal,
): Promise<BytesAnswer> {
  if (signal?.aborted) throw signal.reason ?? new DOMException("Request canceled", "AbortError");
  const ipc = (globalThis as { __KESTRO_IPC__?: BytesIpc }).__KESTRO_IPC__;
  if (typeof ipc?.putBytes === "function") {
    const answer = await ipc.putBytes(url, bytes);
    if (signal?.aborted) throw signal.reason ?? new DOMException("Request canceled", "AbortError");
    return answer;
  }
  const answer = await globalThis.fetch(url, { method: "POST", body: bytes, signal });
  return { status: answer.status, text: await answer.text() };
}

/**
 * Hands pieces over in order, the next one while the shell still takes the one before (two at
 * most): the page's write of a piece and the shell's of the previous one run side by side. The
 * first failure is the one raised.
 */
export async function sendTwoAtATime<T>(pieces: AsyncIterable<T>, send: (piece: T) => Promise<unknown>): Promise<void> {
  let previous: Promise<unknown> | null = null;
  for await (const piece of pieces) {
    const next = send(piece);
    next.catch(() => {}); // awaited below
    if (previous) await previous;
    previous = next;
  }
  if (previous) await previous;
}

async function post(url: string, body: Uint8Array<ArrayBuffer>, signal?: AbortSignal): Promise<string> {
  let answer: BytesAnswer;
  try {
    answer = await putBytes(url, body, signal);
  } catch (err) {
    if (signal?.aborted) throw err;
    throw new BytesNotSentError(err instanceof Error ? err.message : String(err));
  }
  if (answer.status < 200 || answer.status > 299) throw new BytesNotSentError(answer.text || `HTTP ${answer.status}`);
  return answer.text;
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
  async function* rest() {
    for (let offset = first; offset < size; offset += piece)
      yield pieceOf(data, offset, Math.min(size, offset + piece));
  }
  await sendTwoAtATime(rest(), (bytes) => post(`${ENDPOINT}${handle}`, bytes, signal));
  return handle;
}

/** What the shell answered for a range of a local file: the bytes when `status` is 200. */
export interface FileAnswer {
  status: number;
  text: string;
  bytes: Uint8Array<ArrayBuffer> | null;
}

interface FileIpc {
  readFile?(path: string, start: number, end: number): Promise<FileAnswer>;
}

/**
 * The shell's own reader of local files of the asset scope (the way back of the byte path: the web
 * process reads the range from the file the shell opened), or null where the bridge has none (a
 * plain browser, a stand-in of the shell), and the asset protocol is read instead.
 */
export function shellFileReader(): ((path: string, start: number, end: number) => Promise<FileAnswer>) | null {
  const ipc = (globalThis as { __KESTRO_IPC__?: FileIpc }).__KESTRO_IPC__;
  const read = ipc?.readFile;
  return typeof read === "function" ? (path, start, end) => read.call(ipc, path, start, end) : null;
}
