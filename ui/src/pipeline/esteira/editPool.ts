// EditWorkerPool: hands edit jobs to at most two module workers, first in first out, and replaces a
// worker that crashes; where the page cannot start workers with offscreen canvases the jobs run on
// the page, one after the other. One pool per window, shared by every pipeline of the window.
import { errorText, runEditJob, type EditJob, type EditOutput, type EditRequest, type EditResult } from "./editJob";

export const CANCELLED_MESSAGE = "Processamento cancelado.";
export const WORKER_FAILED_MESSAGE = "Falha no processamento.";
export const MAX_EDIT_WORKERS = 2;

/** The part of a Worker the pool uses. */
export interface EditWorkerLike {
  onmessage: ((event: MessageEvent<EditResult>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(job: EditJob): void;
  terminate(): void;
}

interface Entry {
  request: EditJob;
  resolve(result: EditOutput): void;
  reject(error: Error): void;
}

export interface EditWorkerPoolOptions {
  createWorker?: () => EditWorkerLike;
  /** Whether workers with offscreen canvases can be used; detected when not given. */
  supported?: boolean;
  /** The on-page job (the page chain). */
  runOnPage?: (job: EditJob) => Promise<EditOutput>;
}

function startEditWorker(): EditWorkerLike {
  return new Worker(new URL("./editWorker.ts", import.meta.url), {
    type: "module",
    name: "edit-worker",
  }) as EditWorkerLike;
}

export function workersSupported(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined";
}

const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class EditWorkerPool {
  readonly workers: EditWorkerLike[] = [];
  readonly idle: EditWorkerLike[] = [];
  readonly inFlight = new Map<EditWorkerLike, Entry>();
  readonly queue: Entry[] = [];
  seq = 1;
  readonly supported: boolean;
  fallbackChain: Promise<void> = Promise.resolve();
  private readonly createWorker: () => EditWorkerLike;
  private readonly runOnPage: (job: EditJob) => Promise<EditOutput>;

  constructor(options: EditWorkerPoolOptions = {}) {
    this.createWorker = options.createWorker ?? startEditWorker;
    this.supported = options.supported ?? workersSupported();
    this.runOnPage = options.runOnPage ?? ((job) => runEditJob(job));
  }

  run(request: EditRequest): Promise<EditOutput> {
    const job: EditJob = { ...request, id: this.seq++ };
    if (!this.supported) return this.runChained(job);
    return new Promise<EditOutput>((resolve, reject) => {
      this.queue.push({ request: job, resolve, reject });
      this.pump();
    });
  }

  /** Rejects every queued and running worker job and stops the workers. Jobs already on the
   *  page chain run to their end. */
  cancelAll(): void {
    const entries = [...this.inFlight.values(), ...this.queue];
    for (const w of this.workers) w.terminate();
    this.workers.length = 0;
    this.idle.length = 0;
    this.inFlight.clear();
    this.queue.length = 0;
    for (const e of entries) e.reject(new Error(CANCELLED_MESSAGE));
  }

  private runChained(job: EditJob): Promise<EditOutput> {
    const result = this.fallbackChain.then(async () => {
      await yieldToEventLoop();
      return this.runOnPage(job);
    });
    this.fallbackChain = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }

  private pump(): void {
    while (this.queue.length > 0) {
      const worker = this.idle.pop() ?? this.spawn();
      if (!worker) return;
      const entry = this.queue.shift() as Entry;
      this.inFlight.set(worker, entry);
      try {
        worker.postMessage(entry.request);
      } catch (err) {
        this.dropWorker(worker);
        entry.reject(new Error(errorText(err)));
      }
    }
  }

  private spawn(): EditWorkerLike | null {
    if (this.workers.length >= MAX_EDIT_WORKERS) return null;
    const worker = this.createWorker();
    worker.onmessage = (event) => this.answered(worker, event.data);
    worker.onerror = (event) => this.crashed(worker, event);
    this.workers.push(worker);
    return worker;
  }

  private answered(worker: EditWorkerLike, reply: EditResult): void {
    const entry = this.inFlight.get(worker);
    if (!entry) return;
    this.inFlight.delete(worker);
    this.idle.push(worker);
    if (reply && reply.ok) entry.resolve(reply.result);
    else entry.reject(new Error(reply && !reply.ok ? reply.error : WORKER_FAILED_MESSAGE));
    this.pump();
  }

  private crashed(worker: EditWorkerLike, event: ErrorEvent): void {
    event.preventDefault?.();
    const entry = this.inFlight.get(worker);
    this.dropWorker(worker);
    entry?.reject(new Error(event.message || WORKER_FAILED_MESSAGE));
    this.pump();
  }

  private dropWorker(worker: EditWorkerLike): void {
    this.inFlight.delete(worker);
    const at = this.workers.indexOf(worker);
    if (at >= 0) this.workers.splice(at, 1);
    const idleAt = this.idle.indexOf(worker);
    if (idleAt >= 0) this.idle.splice(idleAt, 1);
    worker.terminate();
  }
}

let windowPool: EditWorkerPool | null = null;

/** The window's one pool. */
export function getEditWorkerPool(): EditWorkerPool {
  windowPool ??= new EditWorkerPool();
  return windowPool;
}
