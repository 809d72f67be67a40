// The page's fetch through the desktop shell's HTTP service (native HTTP, limited to the
// permission set's URL patterns). A small body (up to BODY_ATTACHED bytes: a multipart envelope,
// a JSON document, a thumbnail) goes with the fetch call itself; a larger one is handed raw, in
// pieces of BODY_PIECE bytes, to the shell's internal address of the request (by message, see
// putBytes in ./bytes; never as JSON text). The answer's body is streamed from another
// endpoint. In a plain browser this is the browser's own fetch.
//
// Bytes and text bodies go out as they are (copied once, when fetch is called); only a Blob is
// read, piece by piece (reading a Blob back costs far more than the bytes themselves).
//
// Local files as (part of) a body: `bodyParts` sends bytes and whole files in the order given,
// each file read from disk by the shell's transfer (its bytes never pass through the page). A
// file part names an absolute path inside the asset scope (the shell refuses others with
// "path not allowed on the asset scope: …"). The total may reach 1 GiB + 1 MiB, room for a
// multipart envelope around a 1 GiB file:
//
//   const res = await fetch(url, {
//     method: "POST",
//     headers: { "content-type": `multipart/form-data; boundary=${boundary}` },
//     bodyParts: [head, { path: "/home/ana/fotos/IMG_0001.jpg" }, tail],  // head/tail: strings or bytes
//   });
//
// `body` and `bodyParts` do not go together. Without the desktop shell a file part is refused.
import { putBytes, sendTwoAtATime } from "./bytes";
import { invokeCommand, isDesktopShell } from "./core";

interface FetchHandle {
  rid: number;
  bodyUrl: string | null;
  /** Where the answer's body streams from (older shells: ask fetch_read_body). */
  responseUrl?: string;
  /** The shell sends a request the moment an earlier one is answered (see SendChain). */
  chains?: boolean;
}

/** How the shell says a request that was to follow an earlier one did not go out. */
const NOT_SENT = "the request was not sent: ";

/**
 * The requests of one sender, one after the other: a request made with the chain goes out, in the
 * shell, the moment the sender's previous request gets a success answer head (2xx), with no round
 * trip through the page. When the previous one fails or is answered otherwise, the request waits
 * for its `sendWhen` and goes as usual.
 */
export class SendChain {
  /** The sender's latest request handed to the shell. */
  last: number | null = null;
}
interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
  rid: number;
}

/** The shell's refusals of a body's local file, answered before anything is sent. */
const FILE_PART_REFUSED = /^(path not allowed on the asset scope|unable to read the body file): /;

/** The text of what a shell call was refused with. */
const refusalText = (err: unknown): string =>
  typeof err === "string" ? err : err instanceof Error ? err.message : String(err);

/** A local file of a body that the shell could not open: the request was not made. */
export class LocalFilePartError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "LocalFilePartError";
  }
}

/** A whole local file in a request body, read from disk by the shell (see bodyParts). */
export interface ShellFilePart {
  path: string;
}
export type ShellBodyPart = string | Blob | ArrayBuffer | ArrayBufferView | ShellFilePart;

function isFilePart(part: ShellBodyPart): part is ShellFilePart {
  return typeof part === "object" && part !== null && "path" in part && typeof part.path === "string";
}

export interface ShellFetchInit extends RequestInit {
  /** The body as bytes and local files, in order (in place of `body`). */
  bodyParts?: ShellBodyPart[];
  /** Time limit of the connection, in milliseconds. */
  connectTimeout?: number;
  /** Most redirects followed (each target must be in scope); 0 answers the redirect itself. */
  maxRedirections?: number;
  /**
   * Awaited once the shell holds the request and its body, just before it goes out: a request can
   * be made ready while an earlier one is still on its way. What it throws cancels the request and
   * is raised as it is.
   */
  sendWhen?: () => Promise<void>;
  /**
   * The sender's chain: the request goes out as soon as the chain's previous request is answered
   * with success, even before `sendWhen` settles. What `sendWhen` throws still cancels it (a
   * request already on its way is stopped).
   */
  chain?: SendChain;
  /** Called once the request waits in the shell to follow the chain's previous request. */
  onChained?: () => void;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);
/**
 * Size of one piece of a request body on its way to the shell: each piece is written once, on the
 * page's thread, into a file the shell takes (see putBytes); a megabyte keeps that write short.
 */
export const BODY_PIECE = 1024 * 1024;
/**
 * Most page bytes of a body that go with the fetch call, when the shell takes bytes beside a call:
 * it saves the round trip of a post, while larger bodies travel faster as posted pieces.
 */
export const BODY_ATTACHED = 64 * 1024;

interface AttachingIpc {
  attachesBytes?: boolean;
  invoke(cmd: string, args: unknown, attached?: ArrayBuffer): Promise<unknown>;
}

/** The bridge, when it carries bytes beside a call. */
function attachingIpc(): AttachingIpc | null {
  const ipc = (window as { __KESTRO_IPC__?: AttachingIpc }).__KESTRO_IPC__;
  return ipc?.attachesBytes === true ? ipc : null;
}

function abortError(): DOMException {
  return new DOMException("Request canceled", "AbortError");
}

type Bytes = Uint8Array<ArrayBuffer>;
/** Bytes of the request, or a Blob read piece by piece when the body goes out. */
type BodySource = Blob | Bytes;

/** Bytes as they are at this moment (a copy: the caller may reuse its buffer afterwards). */
function bytesOf(value: unknown): Bytes | null {
  if (typeof value === "string") return new TextEncoder().encode(value);
  if (value instanceof ArrayBuffer) return new Uint8Array(value.slice(0));
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength).slice();
  return null;
}

const sizeOf = (src: BodySource) => (src instanceof Blob ? src.size : src.byteLength);

async function bodyOf(
  input: RequestInfo | URL,
  init: ShellFetchInit | undefined,
  req: Request,
): Promise<BodySource | null> {
  const given = init?.body;
  if (given instanceof Blob) return given; // a File stays file-backed
  const bytes = given == null ? null : bytesOf(given);
  if (bytes) return bytes;
  if (given === undefined && input instanceof Request && input.body === null) return null;
  if (req.body === null) return null;
  return req.blob();
}

/** The sources' bytes in order, as pieces of at most BODY_PIECE bytes (small sources share one). */
async function* piecesOf(sources: BodySource[]): AsyncGenerator<Bytes> {
  let pending: Bytes[] = [];
  let pendingSize = 0;
  const joined = () => {
    if (pending.length === 1) return pending[0];
    const out = new Uint8Array(pendingSize);
    let at = 0;
    for (const p of pending) {
      out.set(p, at);
      at += p.byteLength;
    }
    return out;
  };
  for (const src of sources) {
    const size = sizeOf(src);
    for (let offset = 0; offset < size;) {
      const n = Math.min(BODY_PIECE - pendingSize, size - offset);
      pending.push(
        src instanceof Blob
          ? new Uint8Array(await src.slice(offset, offset + n).arrayBuffer())
          : src.subarray(offset, offset + n),
      );
      pendingSize += n;
      offset += n;
      if (pendingSize === BODY_PIECE) {
        yield joined();
        pending = [];
        pendingSize = 0;
      }
    }
  }
  if (pendingSize > 0) yield joined();
}

/** The sources' bytes, read and joined into one buffer of `total` bytes. */
async function joinedBytes(sources: BodySource[], total: number): Promise<ArrayBuffer> {
  if (sources.length === 1 && !(sources[0] instanceof Blob) && sources[0].byteLength === sources[0].buffer.byteLength)
    return sources[0].buffer; // already a copy of its own
  const out = new Uint8Array(total);
  let at = 0;
  for await (const piece of piecesOf(sources)) {
    out.set(piece, at);
    at += piece.byteLength;
  }
  return out.buffer;
}

/** fetch() through the shell: same arguments and answer as the browser's fetch. */
export async function fetch(input: RequestInfo | URL, init?: ShellFetchInit): Promise<Response> {
  const parts = init?.bodyParts;
  if (parts && init?.body != null) throw new TypeError("body and bodyParts do not go together");
  if (!isDesktopShell()) {
    if (!parts) return globalThis.fetch(input, init);
    if (parts.some(isFilePart)) throw new TypeError("local files in a body need the desktop shell");
    return globalThis.fetch(input, { ...init, body: new Blob(parts as BlobPart[]) });
  }
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortError();
  const req = new Request(input, init);
  // With bodyParts, the bytes between the files travel together as one body to bodyUrl.
  const partList = parts?.map((p): BodySource | ShellFilePart =>
    isFilePart(p) ? p : p instanceof Blob ? p : (bytesOf(p) ?? new Blob([p as BlobPart])),
  );
  const sources: BodySource[] = partList
    ? partList.filter((p): p is BodySource => !isFilePart(p))
    : [await bodyOf(input, init, req)].filter((p): p is BodySource => p !== null);
  const headers: Array<[string, string]> = [];
  req.headers.forEach((value, name) => headers.push([name, value]));
  const body = partList ? null : sources[0];
  if (body instanceof Blob && body.type && !req.headers.has("content-type")) headers.push(["content-type", body.type]);

  const pageBytes = sources.reduce((n, src) => n + sizeOf(src), 0);
  const ipc = pageBytes > 0 && pageBytes <= BODY_ATTACHED ? attachingIpc() : null;
  const attached = ipc ? await joinedBytes(sources, pageBytes) : undefined;
  const config = {
    clientConfig: {
      method: req.method,
      url: req.url,
      headers,
      bodySize: partList || sources.length === 0 ? null : sizeOf(sources[0]),
      bodyParts: partList?.map((p) => (isFilePart(p) ? { file: p.path } : { size: sizeOf(p) })),
      connectTimeout: init?.connectTimeout,
      maxRedirections: init?.redirect === "manual" || init?.redirect === "error" ? 0 : init?.maxRedirections,
    },
  };
  let handle: FetchHandle;
  try {
    handle = ipc
      ? ((await ipc.invoke("plugin:http|fetch", config, attached)) as FetchHandle)
      : await invokeCommand<FetchHandle>("plugin:http|fetch", config);
  } catch (err) {
    const text = refusalText(err);
    if (partList?.some(isFilePart) && FILE_PART_REFUSED.test(text)) throw new LocalFilePartError(text);
    throw err;
  }
  const rid = handle.rid;
  let settled = false;
  /** The answer's body asked for early, until it is used. */
  let early: Promise<Response | null> | null = null;
  const onAbort = () => {
    if (!settled) void invokeCommand("plugin:http|fetch_cancel", { rid }).catch(() => {});
  };
  signal?.addEventListener("abort", onAbort);
  try {
    if (handle.bodyUrl) {
      const bodyUrl = handle.bodyUrl;
      await sendTwoAtATime(piecesOf(sources), async (piece) => {
        const sent = await putBytes(bodyUrl, piece, signal);
        if (sent.status < 200 || sent.status > 299) throw new TypeError(sent.text || `HTTP ${sent.status}`);
      });
    }
    const chain = handle.chains === true ? init?.chain : undefined;
    const after = chain?.last ?? null;
    if (chain) chain.last = rid;
    // told to follow the chain's previous request: the shell answers once it went out after it,
    // or that it did not go out
    let chained: Promise<FetchHead | null> | null = null;
    if (after !== null && !signal?.aborted) {
      chained = invokeCommand<FetchHead>("plugin:http|fetch_send", { rid, after }).catch((err: unknown) => {
        if (refusalText(err).startsWith(NOT_SENT)) return null;
        throw err;
      });
      // the request's own failure is raised where it is awaited
      chained.catch(() => {});
      init?.onChained?.();
    }
    if (init?.sendWhen) {
      try {
        await init.sendWhen();
      } catch (err) {
        settled = true;
        throw err;
      }
    }
    if (signal?.aborted) throw abortError();
    const sending = (async () =>
      (chained ? await chained : null) ?? invokeCommand<FetchHead>("plugin:http|fetch_send", { rid }))();
    // The answer's body is asked for while the request goes out, not after its head: the shell
    // streams it once it comes. Asked before the shell has taken the send, it is refused (409)
    // and asked again below.
    early =
      handle.responseUrl && req.method !== "HEAD"
        ? globalThis.fetch(handle.responseUrl, { signal }).then(
            (a) => (a.ok ? a : (void a.body?.cancel().catch(() => {}), null)),
            () => null,
          )
        : null;
    const head = await sending;
    if (signal?.aborted) throw abortError();
    let stream: ReadableStream<Uint8Array> | null = null;
    if (!NULL_BODY_STATUS.has(head.status) && req.method !== "HEAD") {
      let answer = early ? await early : null;
      early = null;
      if (!answer) {
        const url =
          handle.responseUrl ?? (await invokeCommand<{ url: string }>("plugin:http|fetch_read_body", { rid })).url;
        answer = await globalThis.fetch(url, { signal });
      }
      stream = answer.body;
    } else {
      void invokeCommand("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
    }
    const res = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    Object.defineProperty(res, "url", { value: head.url });
    return res;
  } catch (err) {
    // whatever failed, the shell lets the request go (its files and body with it)
    void invokeCommand("plugin:http|fetch_cancel", { rid }).catch(() => {});
    if (signal?.aborted) throw abortError();
    if (err instanceof Error) throw err;
    throw new TypeError(String(err));
  } finally {
    settled = true;
    signal?.removeEventListener("abort", onAbort);
    // an answer body asked for and not used (no body, or the request failed) is let go
    void early?.then((a) => a?.body?.cancel().catch(() => {}));
  }
}
