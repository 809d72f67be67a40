// Local files read through the shell without holding them whole in page memory: a LocalFile knows
// its path and size and reads byte ranges on demand, by the shell's own file reader where the
// window has it, else through the asset protocol. The shell's HTTP fetch sends it piece by piece;
// only code that needs the pixels turns it into an ordinary File.
import { shellFileReader } from "../shell/bytes";
import { invokeCommand, isDesktopShell } from "../shell/core";

/** Bytes read from disk per asset request when a local file is streamed. */
export const LOCAL_READ_PIECE = 8 * 1024 * 1024;

export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

/** A local file whose size is no longer the one it was read with: it changed while it was sent. */
export class LocalFileChangedError extends Error {
  constructor() {
    super("O arquivo mudou durante o envio.");
    this.name = "LocalFileChangedError";
  }
}

function readFailed(status: number): Error {
  return new Error(`Falha ao ler o arquivo (${status})`);
}

async function fetchRange(url: string, start: number, end: number): Promise<Uint8Array<ArrayBuffer>> {
  const res = await fetch(url, { headers: { Range: `bytes=${start}-${end - 1}` }, cache: "no-store" });
  if (res.status < 200 || res.status > 299) throw readFailed(res.status);
  return new Uint8Array(await res.arrayBuffer());
}

/**
 * Bytes start..end of a local file (allowed for the asset protocol): by the shell's file reader,
 * which hands the web process the file itself, where the window has one (the asset protocol
 * reaches the page a few KiB per message); else, or when the reader would not take the call, by
 * the asset protocol. A file whose length no longer covers the range has changed.
 */
async function readRange(path: string, start: number, end: number): Promise<Uint8Array<ArrayBuffer>> {
  if (end <= start) return new Uint8Array(0);
  const read = shellFileReader();
  let bytes: Uint8Array<ArrayBuffer> | null = null;
  if (read) {
    const answer = await read(path, start, end).catch(() => null);
    if (answer && (answer.status < 200 || answer.status > 299 || !answer.bytes)) throw readFailed(answer.status);
    bytes = answer?.bytes ?? null;
  }
  bytes ??= await fetchRange(assetUrl(path), start, end);
  if (bytes.length !== end - start) throw new LocalFileChangedError();
  return bytes;
}

/** Any blob whose bytes live elsewhere and are read on demand. */
export interface LazyBlob extends Blob {
  readonly lazy: true;
}

export function isLazyBlob(b: unknown): b is LazyBlob {
  return b instanceof Blob && (b as Partial<LazyBlob>).lazy === true;
}

async function readAll(parts: ReadonlyArray<Blob>): Promise<ArrayBuffer> {
  const size = parts.reduce((s, p) => s + p.size, 0);
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(new Uint8Array(await p.arrayBuffer()), at);
    at += p.size;
  }
  return out.buffer;
}

function streamOf(blob: Blob): ReadableStream<Uint8Array> {
  let offset = 0;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (offset >= blob.size) {
        controller.close();
        return;
      }
      const end = Math.min(blob.size, offset + LOCAL_READ_PIECE);
      const piece = new Uint8Array(await blob.slice(offset, end).arrayBuffer());
      offset = end;
      controller.enqueue(piece);
    },
  });
}

function clampRange(size: number, start?: number, end?: number): [number, number] {
  const norm = (v: number | undefined, dflt: number) => {
    if (v === undefined) return dflt;
    const n = Math.trunc(v);
    return n < 0 ? Math.max(0, size + n) : Math.min(size, n);
  };
  const a = norm(start, 0);
  return [a, Math.max(a, norm(end, size))];
}

/** A file on the local disk, read through the shell range by range. */
export class LocalFile extends File implements LazyBlob {
  readonly lazy = true as const;

  constructor(
    readonly localPath: string,
    name: string,
    type: string,
    size: number,
    lastModified: number,
    /** Where this file (or slice) begins in the file on disk. */
    readonly start = 0,
    /** Size of the whole file on disk. */
    readonly fileSize = start + size,
  ) {
    super([], name, { type, lastModified });
    Object.defineProperty(this, "size", { value: size });
  }

  override slice(start?: number, end?: number, contentType?: string): Blob {
    const [a, b] = clampRange(this.size, start, end);
    return new LocalFile(
      this.localPath,
      this.name,
      contentType ?? "",
      b - a,
      this.lastModified,
      this.start + a,
      this.fileSize,
    );
  }

  override async arrayBuffer(): Promise<ArrayBuffer> {
    // a file of one piece is the answer's own bytes, without a second copy
    if (this.size <= LOCAL_READ_PIECE) {
      return (await readRange(this.localPath, this.start, this.start + this.size)).buffer;
    }
    const out = new Uint8Array(this.size);
    for (let at = 0; at < this.size; at += LOCAL_READ_PIECE) {
      const end = Math.min(this.size, at + LOCAL_READ_PIECE);
      out.set(await readRange(this.localPath, this.start + at, this.start + end), at);
    }
    return out.buffer;
  }

  override async text(): Promise<string> {
    return new TextDecoder().decode(await this.arrayBuffer());
  }

  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    return streamOf(this) as ReadableStream<Uint8Array<ArrayBuffer>>;
  }
}

/** A body made of byte pieces and blobs (lazy ones among them), read piece by piece. */
export class ComposedBlob extends Blob implements LazyBlob {
  readonly lazy = true as const;

  constructor(
    readonly parts: ReadonlyArray<Blob>,
    type = "",
  ) {
    super([], { type });
    Object.defineProperty(this, "size", { value: parts.reduce((s, p) => s + p.size, 0) });
  }

  override slice(start?: number, end?: number, contentType?: string): Blob {
    const [a, b] = clampRange(this.size, start, end);
    const out: Blob[] = [];
    let at = 0;
    for (const p of this.parts) {
      const from = Math.max(a, at);
      const to = Math.min(b, at + p.size);
      if (from < to) out.push(p.slice(from - at, to - at));
      at += p.size;
    }
    return new ComposedBlob(out, contentType ?? "");
  }

  override arrayBuffer(): Promise<ArrayBuffer> {
    return readAll(this.parts);
  }

  override async text(): Promise<string> {
    return new TextDecoder().decode(await this.arrayBuffer());
  }

  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    return streamOf(this) as ReadableStream<Uint8Array<ArrayBuffer>>;
  }
}

/**
 * Bytes the page holds, as a Blob whose reads never leave the page: the text around a local file in
 * a body. An engine Blob would be handed to the engine's storage when made and fetched back from
 * there, one round trip each, when the body goes out.
 */
export class BytesBlob extends Blob {
  constructor(
    readonly held: Uint8Array<ArrayBuffer>,
    type = "",
  ) {
    super([], { type });
    Object.defineProperty(this, "size", { value: held.byteLength });
  }

  override slice(start?: number, end?: number, contentType?: string): Blob {
    const [a, b] = clampRange(this.size, start, end);
    return new BytesBlob(this.held.subarray(a, b), contentType ?? "");
  }

  override async arrayBuffer(): Promise<ArrayBuffer> {
    return this.held.slice().buffer;
  }

  override async bytes(): Promise<Uint8Array<ArrayBuffer>> {
    return this.held.slice();
  }

  override async text(): Promise<string> {
    return new TextDecoder().decode(this.held);
  }

  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    return streamOf(this) as ReadableStream<Uint8Array<ArrayBuffer>>;
  }
}

export type BodyPart =
  | { kind: "bytes"; blob: Blob }
  | { kind: "file"; path: string; offset: number; size: number; whole: boolean; blob: Blob };

/**
 * The body as a transfer can take it without the page reading local files: byte pieces, and
 * ranges of local files that the sender may read from disk itself.
 */
export function bodyParts(blob: Blob): BodyPart[] {
  if (blob instanceof LocalFile) {
    if (blob.size === 0) return [];
    const whole = blob.start === 0 && blob.size === blob.fileSize;
    return [{ kind: "file", path: blob.localPath, offset: blob.start, size: blob.size, whole, blob }];
  }
  if (blob instanceof ComposedBlob) return blob.parts.flatMap(bodyParts);
  return blob.size === 0 ? [] : [{ kind: "bytes", blob }];
}

/**
 * A lazy body as the shell's HTTP fetch takes it: whole local files by path (the shell reads them
 * from disk, the page never holds their bytes), everything else as bytes. A stretch of a local
 * file is read here; only small pieces (a multipart envelope) ever come as such.
 */
export async function shellBodyParts(blob: Blob): Promise<Array<Blob | Uint8Array | { path: string }>> {
  const out: Array<Blob | Uint8Array | { path: string }> = [];
  for (const p of bodyParts(blob)) {
    if (p.kind === "bytes") out.push(p.blob instanceof BytesBlob ? p.blob.held : p.blob);
    else if (p.whole) out.push({ path: p.path });
    else out.push(new Uint8Array(await p.blob.arrayBuffer()));
  }
  return out;
}

/**
 * After a send of this body failed: the error to report instead when one of its local files no
 * longer has the size it was read with (it shrank or grew while it went out), else null. A file
 * the shell cannot size now leaves the send's own error standing.
 */
export async function changedLocalFile(blob: Blob): Promise<LocalFileChangedError | null> {
  if (!isDesktopShell()) return null;
  for (const p of bodyParts(blob)) {
    if (p.kind !== "file" || !(p.blob instanceof LocalFile)) continue;
    try {
      const size = await invokeCommand<number>("ltv_file_size", { path: p.path });
      if (size !== p.blob.fileSize) return new LocalFileChangedError();
    } catch {
      // unreadable now: what the send met is told as it was
    }
  }
  return null;
}

/** A blob of the given parts: an ordinary Blob unless a part is read on demand. */
export function composeBlob(parts: Array<string | Blob>, type: string): Blob {
  if (!parts.some(isLazyBlob)) return new Blob(parts, { type });
  const encoder = new TextEncoder();
  return new ComposedBlob(
    parts.map((p) => (typeof p === "string" ? new BytesBlob(encoder.encode(p)) : p)),
    type,
  );
}

/** The file as an ordinary File, for the engine's image decoder (reads a local file whole). */
export async function materializeFile(file: File): Promise<File> {
  if (!isLazyBlob(file)) return file;
  return new File([await file.arrayBuffer()], file.name, { type: file.type, lastModified: file.lastModified });
}

/**
 * The file as an ordinary File for the image decoder with its first `headBytes` bytes; a local file
 * is read once, its head taken from the bytes read.
 */
export async function materializeWithHead(file: File, headBytes: number): Promise<{ file: File; head: Uint8Array }> {
  if (!isLazyBlob(file)) return { file, head: new Uint8Array(await file.slice(0, headBytes).arrayBuffer()) };
  const bytes = await file.arrayBuffer();
  return {
    file: new File([bytes], file.name, { type: file.type, lastModified: file.lastModified }),
    head: new Uint8Array(bytes, 0, Math.min(bytes.byteLength, headBytes)),
  };
}

/** Image types by extension, as the shell's asset protocol names them. */
const IMAGE_TYPES: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  tif: "image/tiff",
  tiff: "image/tiff",
  heic: "image/heic",
};

/** The type of a local file by its name's extension ("" when it is not an image's). */
function imageTypeOfName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : (IMAGE_TYPES[name.slice(dot + 1).toLowerCase()] ?? "");
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

/**
 * Reads a queued local file for sending: allowed for the asset protocol first, then read by ranges.
 * `sentByShell`: the file goes out as a body part that the shell opens itself (and refuses with a
 * `LocalFilePartError` when it cannot), so an image whose size the shell gave is not probed here.
 */
export async function readLocalFileAsFile(
  path: string,
  name?: string,
  { sentByShell = false }: { sentByShell?: boolean } = {},
): Promise<File> {
  // the size comes from the shell: the asset answer's Content-Range is not exposed across origins.
  // It needs no allowance, so it is asked at once, beside the allowance and the first byte.
  const sized = isDesktopShell() ? invokeCommand<number>("ltv_file_size", { path }) : null;
  sized?.catch(() => {}); // a failure is raised below, once the read itself has been tried
  if (isDesktopShell()) await invokeCommand("authorize_asset_paths", { paths: [path] });
  const fileName = name || lastSegment(path);
  const known = imageTypeOfName(lastSegment(path));
  if (sentByShell && sized && known) {
    const size = await sized;
    if (size > 0) return new LocalFile(path, fileName, known, size, Date.now());
  }
  const url = assetUrl(path);
  const head = await fetch(url, { headers: { Range: "bytes=0-0" } });
  let size: number | null = sized ? await sized : null;
  // The engine hides the asset answer's headers from the page (another origin), its type among
  // them: without it a JPEG would not be known as one (and would be re-encoded for a selection).
  const type = head.headers.get("content-type") || imageTypeOfName(lastSegment(path)) || "application/octet-stream";
  // the probe's byte is not wanted: its body is let go without waiting for the engine to close it
  const letGo = () => void head.body?.cancel().catch(() => {});
  if (head.status === 416 || size === 0) {
    letGo();
    return new File([], fileName, { type });
  }
  if (head.status < 200 || head.status > 299) throw readFailed(head.status);
  const total = /\/(\d+)\s*$/.exec(head.headers.get("content-range") ?? "")?.[1];
  size ??= head.status === 206 && total !== undefined ? Number(total) : null;
  if (size !== null) {
    letGo();
    return new LocalFile(path, fileName, type, size, Date.now());
  }
  // a server without ranges sent the whole file
  return new File([await head.blob()], fileName, { type });
}
