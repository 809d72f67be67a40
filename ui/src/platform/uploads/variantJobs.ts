// Selection and delivery variants made off the page's thread: a module worker decodes, draws and
// encodes them, so the page keeps sending (and answering its shell) while the next photos are
// prepared. A gallery's JPEG is checked and decoded there too, only to learn its size. Where the
// page cannot start such workers, or a worker fails, the work is done on the page.
import { canvasUnavailableMessage } from "./canvas";
import { BytesBlob } from "../files/localFile";
import { ImageFileError, type ImageFault } from "./imageHeader";
import {
  isJpegType,
  makeDeliveryVariants,
  makeSelectionVariants,
  prepareGalleryUpload,
  type DeliveryVariants,
  type PreparedGalleryFile,
  type SelectionVariants,
} from "./prepare";

export type VariantKind = "selecao" | "entrega" | "galeria";

/** A photo's bytes for the worker (moved, not copied). */
export interface VariantJob {
  id: number;
  kind: VariantKind;
  bytes: ArrayBuffer;
  name: string;
  type: string;
  lastModified: number;
}

/**
 * The variants made, as their JPEG bytes (moved to the page, which sends them from its own memory:
 * a Blob made in the worker would be read back through the engine's storage); `original` is null
 * when it is the file given (a JPEG). A gallery's JPEG answers with no bytes at all: its size,
 * 0 by 0 when it could not be decoded (it then goes as it is). A failure keeps the fault of a file
 * that must not be decoded, so the page refuses it as it would have itself.
 */
export type VariantReply =
  | {
      id: number;
      ok: true;
      original: ArrayBuffer | null;
      medium: ArrayBuffer | null;
      thumb: ArrayBuffer | null;
      width: number;
      height: number;
    }
  | { id: number; ok: false; error: string; fault?: ImageFault };

/** The buffers of a reply, moved rather than copied when it is posted. */
export function replyTransfers(reply: VariantReply): ArrayBuffer[] {
  if (!reply.ok) return [];
  return [reply.original, reply.medium, reply.thumb].filter((b): b is ArrayBuffer => b !== null);
}

const jpeg = (bytes: ArrayBuffer) => new BytesBlob(new Uint8Array(bytes), "image/jpeg");

/** Runs one job where it is posted (the worker's side). */
export async function answerVariantJob(job: VariantJob): Promise<VariantReply> {
  try {
    const file = new File([job.bytes], job.name, { type: job.type, lastModified: job.lastModified });
    if (job.kind === "galeria") {
      const p = await prepareGalleryUpload(file);
      const [width, height] = [p.width ?? 0, p.height ?? 0];
      return { id: job.id, ok: true, original: null, medium: null, thumb: null, width, height };
    }
    if (job.kind === "selecao") {
      const v = await makeSelectionVariants(file);
      const original = v.original === file ? null : await v.original.arrayBuffer();
      const [medium, thumb] = await Promise.all([v.medium.arrayBuffer(), v.thumb.arrayBuffer()]);
      return { id: job.id, ok: true, original, medium, thumb, width: v.width, height: v.height };
    }
    const v = await makeDeliveryVariants(file);
    const original = v.original === file ? null : await v.original.arrayBuffer();
    return { id: job.id, ok: true, original, medium: null, thumb: await v.thumb.arrayBuffer(), width: 0, height: 0 };
  } catch (err) {
    const fault = err instanceof ImageFileError ? err.fault : undefined;
    return { id: job.id, ok: false, error: err instanceof Error ? err.message : String(err), ...(fault && { fault }) };
  }
}

/** The part of a Worker used here. */
export interface VariantWorkerLike {
  onmessage: ((event: MessageEvent<VariantReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(job: VariantJob, transfer: Transferable[]): void;
  terminate(): void;
}

/** Idle workers are stopped after this long without a job, giving their memory back. */
export const VARIANT_WORKER_IDLE_MS = 5_000;

function startVariantWorker(): VariantWorkerLike {
  return new Worker(new URL("./variantsWorker.ts", import.meta.url), {
    type: "module",
    name: "variants-worker",
  }) as VariantWorkerLike;
}

function workersAvailable(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined";
}

/** Raised when the worker itself failed (not the photo): the job is made on the page instead. */
class WorkerFailed extends Error {
  constructor(
    /** Whether the worker had answered an earlier job (it can run here). */
    readonly answered: boolean,
  ) {
    super("variants worker failed");
  }
}

export class VariantWorkers {
  private readonly idle: VariantWorkerLike[] = [];
  private seq = 1;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private usable: boolean;

  constructor(
    private readonly createWorker: () => VariantWorkerLike = startVariantWorker,
    usable = workersAvailable(),
    private readonly idleMs = VARIANT_WORKER_IDLE_MS,
  ) {
    this.usable = usable;
  }

  /** Selection variants: original (the file itself for a JPEG), medium ≤ 2000 px, thumbnail ≤ 450 px. */
  async selection(file: File): Promise<SelectionVariants> {
    const reply = await this.run("selecao", file);
    if (!reply) return makeSelectionVariants(file);
    return {
      original: reply.original ? jpeg(reply.original) : file,
      medium: jpeg(reply.medium as ArrayBuffer),
      thumb: jpeg(reply.thumb as ArrayBuffer),
      width: reply.width,
      height: reply.height,
    };
  }

  /** Delivery variants: original (the file itself for a JPEG) and thumbnail ≤ 400 px. */
  async delivery(file: File): Promise<DeliveryVariants> {
    const reply = await this.run("entrega", file);
    if (!reply) return makeDeliveryVariants(file);
    return { original: reply.original ? jpeg(reply.original) : file, thumb: jpeg(reply.thumb as ArrayBuffer) };
  }

  /**
   * A gallery's file: a JPEG is checked and decoded in a worker to learn its size and goes as it
   * is (the file given, still read from disk when sent); any other image is prepared on the page.
   */
  async gallery(file: File): Promise<PreparedGalleryFile> {
    if (!isJpegType(file.type)) return prepareGalleryUpload(file);
    const reply = await this.run("galeria", file);
    if (!reply) return prepareGalleryUpload(file);
    const unchanged: PreparedGalleryFile = { file, resized: false, originalSize: file.size, finalSize: file.size };
    return reply.width > 0 && reply.height > 0 ? { ...unchanged, width: reply.width, height: reply.height } : unchanged;
  }

  /** The worker's answer, or null when the job is to be made on the page. */
  private async run(kind: VariantKind, file: File): Promise<Extract<VariantReply, { ok: true }> | null> {
    if (!this.usable) return null;
    const bytes = await file.arrayBuffer();
    const job: VariantJob = {
      id: this.seq++,
      kind,
      bytes,
      name: file.name,
      type: file.type,
      lastModified: file.lastModified,
    };
    let worker: VariantWorkerLike;
    try {
      worker = this.take();
    } catch {
      this.usable = false;
      return null;
    }
    try {
      const reply = await this.post(worker, job);
      // an engine without canvases in workers: the page has its own
      if (!reply.ok && reply.error === canvasUnavailableMessage) throw new WorkerFailed(false);
      this.give(worker);
      if (!reply.ok) throw reply.fault ? new ImageFileError(reply.error, reply.fault) : new Error(reply.error);
      return reply;
    } catch (err) {
      if (!(err instanceof WorkerFailed)) throw err;
      worker.terminate();
      // a worker that never answered cannot run here (its script or canvas is missing)
      if (!err.answered) this.usable = false;
      return null;
    }
  }

  private readonly answered = new WeakSet<VariantWorkerLike>();

  private post(worker: VariantWorkerLike, job: VariantJob): Promise<VariantReply> {
    return new Promise<VariantReply>((resolve, reject) => {
      const settle = () => {
        worker.onmessage = null;
        worker.onerror = null;
      };
      worker.onmessage = (event) => {
        if (event.data?.id !== job.id) return;
        settle();
        this.answered.add(worker);
        resolve(event.data);
      };
      worker.onerror = (event) => {
        event.preventDefault?.();
        settle();
        reject(new WorkerFailed(this.answered.has(worker)));
      };
      try {
        worker.postMessage(job, [job.bytes]);
      } catch {
        settle();
        reject(new WorkerFailed(this.answered.has(worker)));
      }
    });
  }

  private take(): VariantWorkerLike {
    if (this.idleTimer !== null) {
      clearTimeout(this.idleTimer);
      this.idleTimer = null;
    }
    return this.idle.pop() ?? this.createWorker();
  }

  private give(worker: VariantWorkerLike): void {
    this.idle.push(worker);
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      for (const w of this.idle.splice(0)) w.terminate();
    }, this.idleMs);
  }
}

let shared: VariantWorkers | null = null;

/** The page's variant workers. */
export function variantWorkers(): VariantWorkers {
  shared ??= new VariantWorkers();
  return shared;
}

/** Selection variants of a photo, made in a worker where the page can start one. */
export function prepareSelectionVariants(file: File): Promise<SelectionVariants> {
  return variantWorkers().selection(file);
}

/** A gallery's file, its JPEG checked and decoded in a worker where the page can start one. */
export function prepareGalleryFile(file: File): Promise<PreparedGalleryFile> {
  return variantWorkers().gallery(file);
}

/** Delivery variants of a photo, made in a worker where the page can start one. */
export function prepareDeliveryVariants(file: File): Promise<DeliveryVariants> {
  return variantWorkers().delivery(file);
}
