// The window's upload engine: files handed over by the views become rows of the shared queue
// store, and a pool of workers sends them (a gallery photo by one multipart POST, a selection or
// delivery photo as JPEG variants to pre-signed addresses and a confirmation). Rows belong to the
// signed-in user's scope; every window of that user may work them, one claim per row.
//
// The engine is a plain object: screens read its state through subscribe/getSnapshot. The state
// changes only when a refresh reads something new or an operation changes it, and the listeners
// hear of a burst of changes once.
import { SendChain } from "../shell/http";
import { deleteUploadBlob, pruneUploadBlobs, putUploadBlob } from "./blobs";
import {
  emptyEngineCounts,
  gate,
  lastEndedTarget,
  lastSegment,
  sameCounts,
  sameHeld,
  sameMap,
  shareItems,
  type UploadEngineCounts,
  type UploadEntry,
  type UploadItem,
  type UploadsApi,
  type UploadTarget,
} from "./engineTypes";
import { appendUploadHistory, flushUploadHistory, type UploadHistoryEntry } from "./history";
import { migrateLegacyUploads } from "./legacy";
import { uploadConcurrency } from "./options";
import { newUploadId, uploadIdentity, validateUploadFile } from "./prepare";
import {
  uploadQueue,
  type HeldUploadTarget,
  type NewUploadRow,
  type UploadQueueRecord,
  type UploadRowPatch,
  type UploadStatus,
  type UploadTargetKind,
} from "./queue";
import { workRow, type Flight, type Lane, type RowHost, type WorkerRun } from "./rowWork";

export const UPLOAD_WINDOW_ROWS = 200;
export const REFRESH_DEBOUNCE_MS = 250;
const PAUSE_EVERY = 20;
const PAUSE_MS = 50;
/**
 * Most rows a worker holds at once: one sending, the others claimed, checked and handed to the
 * shell to follow it, each after the one before. While the page is busy painting, a row takes
 * longer to make ready than one upload: the rows already in the shell keep the worker's uploads
 * going meanwhile.
 */
const HELD_MOST = 4;
/**
 * Most rows of a selection or a delivery a worker holds: one sending, one prepared with its
 * addresses asked, one being prepared (each holds its variants in memory).
 */
const HELD_MOST_PRESIGNED = 3;
const PREPARE_GATE = 2;

/** What the engine shows: the state part of UploadsApi. */
export interface UploadEngineState {
  items: UploadItem[];
  errorItems: UploadItem[];
  counts: UploadEngineCounts;
  activeByTarget: ReadonlyMap<string, number>;
  heldTargets: HeldUploadTarget[];
  lastUploaded: UploadsApi["lastUploaded"];
  lastAdded: number;
  paused: boolean;
  heldAfterSignOut: boolean;
  /** The start on the current scope has finished. */
  ready: boolean;
}

export type UploadNotify = (message: string, kind: "success" | "error" | "info") => void;

function initialState(): UploadEngineState {
  return {
    items: [],
    errorItems: [],
    counts: emptyEngineCounts(),
    activeByTarget: new Map(),
    heldTargets: [],
    lastUploaded: null,
    lastAdded: 0,
    paused: false,
    heldAfterSignOut: false,
    ready: false,
  };
}

export class UploadEngine implements RowHost {
  /** Runs start from commit(), called by the tree after each render, not at once. */
  private readonly runOnCommit: boolean;
  readonly flights = new Map<string, Flight>();
  readonly ahead = new Map<string, () => void>();
  readonly files = new Map<string, File>();
  readonly startTimes = new Map<string, number>();

  private state: UploadEngineState = initialState();
  private readonly listeners = new Set<() => void>();
  private announced = true;
  private scope: string | null = null;
  private secondary = false;
  private tenant: string | number = "";
  private notifier: UploadNotify = () => {};
  private started = false;
  /** The scope of the last start. */
  private startedScope: string | null = null;
  /** Raised at every start on a scope: work of an older start is dropped. */
  private startNo = 0;
  private paused = false;
  private running = false;
  /** This engine has had a user signed in before the current one: held rows are from that session. */
  private hadScope = false;
  private readonly prepareGate = gate(PREPARE_GATE);
  /**
   * Raised when a cancel of everything begins and when it ends, with the count of those under way:
   * a row claimed across one, or while one runs, is cancelled with the rest.
   */
  private cancelEpoch = 0;
  private cancelling = 0;
  private refreshing = false;
  private refreshMark = false;
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;
  private debounceMark = false;

  constructor(options: { runOnCommit?: boolean } = {}) {
    this.runOnCommit = options.runOnCommit ?? false;
  }

  // ---- the store's face ----------------------------------------------------------------------
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): UploadEngineState => this.state;

  /** Changes the state; the listeners hear of all changes of one turn of the page once. */
  private set(patch: Partial<UploadEngineState>): void {
    this.state = { ...this.state, ...patch };
    if (!this.announced) return;
    this.announced = false;
    queueMicrotask(() => {
      this.announced = true;
      for (const listener of [...this.listeners]) listener();
    });
  }

  /**
   * The signed-in user's scope, the tenant of the history entries and where toasts go. The scope
   * given here is in force at once: workers of another scope claim nothing more and rows claimed
   * ahead for it do not start, before the start on the new scope (see start) has run.
   */
  configure(options: { scope: string | null; tenant: string | number; notify: UploadNotify }): void {
    this.scope = options.scope;
    this.tenant = options.tenant;
    this.notifier = options.notify;
  }

  notify(message: string, kind: "success" | "error" | "info"): void {
    this.notifier(message, kind);
  }

  isPaused(): boolean {
    return this.paused;
  }

  currentScope(): string | null {
    return this.scope;
  }

  prepare<T>(task: () => Promise<T>): Promise<T> {
    return this.prepareGate(task);
  }

  // ---- refresh -------------------------------------------------------------------------------
  refresh = async (): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    if (this.refreshing) {
      this.refreshMark = true;
      return;
    }
    this.refreshing = true;
    try {
      const snap = await uploadQueue.snapshot(at, UPLOAD_WINDOW_ROWS);
      if (this.scope !== at) return;
      this.apply(snap.counts, snap.activeByTarget, snap.window, snap.errors, snap.heldTargets);
      if (this.state.counts.pending > 0 && !this.running) this.kick();
    } catch (err) {
      console.error("[upload] falha ao ler a fila:", err);
    } finally {
      this.refreshing = false;
      if (this.refreshMark) {
        this.refreshMark = false;
        void this.refresh();
      }
    }
  };

  /** A reading of the queue, kept where it shows something new. */
  private apply(
    c: Omit<UploadEngineCounts, "active">,
    activeByTarget: Map<string, number>,
    window: UploadQueueRecord[],
    errors: UploadQueueRecord[],
    heldTargets: HeldUploadTarget[],
  ): void {
    const s = this.state;
    const patch: Partial<UploadEngineState> = {};
    const counts = { ...c, active: c.pending + c.resizing + c.uploading };
    if (!sameCounts(s.counts, counts)) patch.counts = counts;
    const items = shareItems(s.items, window);
    if (items !== s.items) patch.items = items;
    const errorItems = shareItems(s.errorItems, errors);
    if (errorItems !== s.errorItems) patch.errorItems = errorItems;
    if (!sameHeld(s.heldTargets, heldTargets)) patch.heldTargets = heldTargets;
    if (!sameMap(s.activeByTarget, activeByTarget)) {
      patch.activeByTarget = activeByTarget;
      const ended = lastEndedTarget(s.activeByTarget, activeByTarget);
      if (ended) patch.lastUploaded = { ...ended, ts: Date.now() };
    }
    if (Object.keys(patch).length > 0) this.set(patch);
  }

  refreshSoon = (): void => {
    if (this.debounceTimer !== null) {
      this.debounceMark = true;
      return;
    }
    this.debounceTimer = setTimeout(() => {
      void this.refresh().finally(() => {
        this.debounceTimer = null;
        if (this.debounceMark) {
          this.debounceMark = false;
          this.refreshSoon();
        }
      });
    }, REFRESH_DEBOUNCE_MS);
  };

  // A row's steps are written in the order they happen; the work goes on without waiting for the
  // write (the store keeps the order), only the row's end is awaited.
  update = async (id: string, patch: UploadRowPatch): Promise<void> => {
    try {
      await uploadQueue.patch(id, patch);
    } catch (err) {
      console.error("[upload] falha ao atualizar item:", id, err);
    }
    this.refreshSoon();
  };

  /** Removes a row with its stored bytes and in-memory file. */
  dropRow = async (id: string): Promise<void> => {
    this.files.delete(id);
    await uploadQueue.remove(id).catch((err: unknown) => console.error("[upload] falha ao remover item:", id, err));
    await deleteUploadBlob(id);
  };

  history(
    row: UploadQueueRecord,
    status: "success" | "error",
    extra: { finalSize?: number; error?: string; originalSize?: number },
  ): void {
    const completedAt = Date.now();
    const startedAt = this.startTimes.get(row.id) ?? row.startedAt ?? completedAt;
    const entry: UploadHistoryEntry = {
      id: `${row.clientUploadId}:${status}`,
      clientUploadId: row.clientUploadId,
      tenantId: this.tenant,
      targetKind: row.targetKind,
      targetId: row.targetId,
      targetName: row.targetName,
      fileName: row.name,
      status,
      originalSize: extra.originalSize ?? row.originalSize,
      startedAt,
      completedAt,
      durationMs: Math.max(0, completedAt - startedAt),
    };
    if (status === "success") entry.finalSize = extra.finalSize;
    else entry.error = extra.error;
    appendUploadHistory(entry);
  }

  // ---- start on a scope ----------------------------------------------------------------------
  /**
   * Starts on a scope (a sign-in, a sign-out, another user, or the window's role changed): what
   * the engine was doing for the old one stops, and rows left from an earlier session are held.
   */
  start(scope: string | null, secondary = false): void {
    if (this.started && scope === this.startedScope && secondary === this.secondary) return;
    this.started = true;
    this.startedScope = scope;
    const no = ++this.startNo;
    for (const flight of this.flights.values()) {
      flight.reason = "scope";
      flight.controller.abort();
    }
    this.flights.clear();
    this.files.clear();
    this.startTimes.clear();
    this.ahead.clear();
    this.scope = scope;
    this.secondary = secondary;
    this.running = false;
    this.paused = false;
    const { lastAdded, heldAfterSignOut, activeByTarget } = this.state;
    // the old scope's targets no longer have active rows here
    const ended = lastEndedTarget(activeByTarget, new Map());
    const lastUploaded = ended ? { ...ended, ts: Date.now() } : this.state.lastUploaded;
    this.set({ ...initialState(), lastUploaded, lastAdded, heldAfterSignOut });
    if (!scope) {
      this.set({ ready: true });
      return;
    }
    this.set({ heldAfterSignOut: this.hadScope });
    this.hadScope = true;
    void (async () => {
      try {
        await uploadQueue.reclaimAbandoned(scope);
        await uploadQueue.removeMany(scope, ["done"]);
        await migrateLegacyUploads(scope, String(this.tenant));
        if (no !== this.startNo) return;
        if (!secondary) await uploadQueue.holdPending(scope);
        await pruneUploadBlobs(new Set(await uploadQueue.allIds()));
        if (no !== this.startNo) return;
        await this.refresh();
      } catch (err) {
        console.error("[upload] falha ao abrir a fila:", err);
      } finally {
        if (no === this.startNo) {
          this.set({ ready: true });
          this.kick();
        }
      }
    })();
  }

  // ---- worker run ----------------------------------------------------------------------------
  /**
   * Asks for a look at whether a run may start. Inside a React tree the look comes after the next
   * commit (see commit): the session that render read is the one a run starts on, so a session a
   * 401 has just ended starts nothing.
   */
  private kick(): void {
    if (this.runOnCommit) this.set({});
    else this.maybeRun();
  }

  /** The tree holding the engine has committed a render: a run starts if it may. */
  commit(): void {
    this.maybeRun();
  }

  /** Starts a run when the engine is ready, signed in, not paused and rows wait. */
  private maybeRun(): void {
    const runScope = this.scope;
    if (!this.state.ready || this.running || this.paused || !runScope || this.state.counts.pending <= 0) return;
    this.running = true;
    const tally = { ok: 0, fail: 0 };
    const run: WorkerRun = { scope: runScope, halted: false, tally };
    const processed = { n: 0 };
    const n = uploadConcurrency();
    void Promise.all(Array.from({ length: n }, () => this.worker(run, processed))).finally(() => {
      if (this.scope !== runScope) return; // the start on the new scope has reset the run
      this.running = false;
      // the run's rows are in the history (other windows read it) by the time its end is told
      flushUploadHistory();
      void this.refresh();
      if (tally.ok > 0) this.notify(tally.ok === 1 ? "1 arquivo enviado" : `${tally.ok} arquivos enviados`, "success");
      if (tally.fail > 0) this.notify(`${tally.fail} arquivo(s) falharam`, "error");
    });
  }

  private async worker(run: WorkerRun, processed: { n: number }): Promise<void> {
    const runScope = run.scope;
    // the rows this worker holds: one sending, and the next ones claimed ahead
    const held = new Set<Promise<void>>();
    let turn: Promise<void> = Promise.resolve();
    let after: Promise<void> = Promise.resolve();
    const chain = new SendChain();
    let rest = false;
    // a run belongs to its scope: once the user changes, it claims nothing more
    while (!this.paused && !run.halted && this.scope === runScope) {
      if (rest) {
        rest = false;
        await new Promise((r) => setTimeout(r, PAUSE_MS));
        continue;
      }
      const cancels = this.cancelEpoch;
      let row: UploadQueueRecord | null;
      try {
        // a claim asked just before a change of user finds its turn after it: none is made
        row = await uploadQueue.claimNext(runScope, () => this.scope === runScope && !this.paused);
      } catch (err) {
        console.error("[upload] falha ao ler a fila:", err);
        break;
      }
      if (!row) break;
      if (this.scope !== runScope) {
        await uploadQueue.release(row.id).catch(() => {});
        break;
      }
      if (cancels !== this.cancelEpoch || this.cancelling > 0) {
        // a cancel of everything came while the row was being claimed: it is cancelled too
        await this.dropRow(row.id);
        this.refreshSoon();
        continue;
      }
      let ended!: () => void;
      const next = new Promise<void>((r) => (ended = r));
      let begun!: () => void;
      const sending = new Promise<void>((r) => (begun = r));
      const lane: Lane = { turn, after, begun, ended, chain };
      const work: Promise<void> = workRow(this, row, run, lane).finally(() => {
        held.delete(work);
        processed.n++;
        if (processed.n % PAUSE_EVERY === 0) rest = true;
      });
      held.add(work);
      turn = next;
      after = sending;
      // A gallery row's next row is claimed at once: its claim and its file's check overlap this
      // row's, and only its request waits for this one to be in the shell. Any other row's next
      // row is claimed once this one is prepared: its preparation overlaps this one's sending.
      const gallery = row.targetKind === "gallery";
      if (!gallery) await sending;
      const most = gallery ? HELD_MOST : HELD_MOST_PRESIGNED;
      while (held.size >= most) await Promise.race([...held]);
    }
    while (held.size > 0) await Promise.all(held);
  }

  // ---- operations ----------------------------------------------------------------------------
  addFiles = async (target: UploadTarget, entries: UploadEntry[]): Promise<void> => {
    const at = this.scope;
    if (!at || entries.length === 0) return;
    this.set({ lastAdded: this.state.lastAdded + 1 });
    try {
      let invalid = 0;
      const rows: NewUploadRow[] = [];
      const kept: Array<[string, File]> = [];
      for (const e of entries) {
        const isFile = e instanceof File;
        const file = isFile ? e : (e.file ?? null);
        const path = isFile ? undefined : e.path;
        const name = file?.name || (isFile ? "" : e.name) || (path ? lastSegment(path) : "") || "arquivo";
        const size = file ? file.size : 0;
        if (validateUploadFile(target.kind, name, file ? size : undefined)) {
          invalid++;
          continue;
        }
        const id = newUploadId();
        rows.push({
          id,
          clientUploadId: newUploadId(),
          name,
          path,
          hasBlob: file !== null,
          meta: isFile ? undefined : e.meta,
          targetKind: target.kind,
          targetId: target.id,
          targetName: target.nome ?? "",
          originalSize: size,
          identity: uploadIdentity(target.kind, target.id, name, size, path),
        });
        if (file) kept.push([id, file]);
      }
      for (const [id, file] of kept) {
        this.files.set(id, file);
        await putUploadBlob(id, file).catch((err: unknown) =>
          console.error("[upload] não foi possível guardar o arquivo em disco:", err),
        );
      }
      const inserted = rows.length > 0 ? await uploadQueue.insert(at, rows) : 0;
      const ignored = rows.length - inserted;
      if (ignored > 0) {
        // the duplicates' files were never queued: forget them again
        const present = new Set(await uploadQueue.ids(at, ["pending", "resizing", "uploading", "done", "error"]));
        for (const [id] of kept) {
          if (present.has(id)) continue;
          this.files.delete(id);
          void deleteUploadBlob(id);
        }
      }
      if (invalid + ignored > 0)
        this.notify(`${invalid + ignored} arquivo(s) inválido(s) ou repetido(s) ignorado(s).`, "info");
      if (inserted > 0) await this.refresh();
    } catch (err) {
      console.error("[upload] falha ao enfileirar arquivos:", err);
      this.notify("Não foi possível adicionar os arquivos à fila.", "error");
    }
  };

  removeItem = async (id: string): Promise<void> => {
    const flight = this.flights.get(id);
    if (flight) {
      flight.reason = "cancel";
      flight.controller.abort();
      return;
    }
    await this.dropRow(id);
    await this.refresh();
  };

  cancelAll = async (): Promise<void> => {
    const at = this.scope;
    this.cancelEpoch++;
    this.cancelling++;
    try {
      for (const flight of this.flights.values()) {
        flight.reason = "cancel";
        flight.controller.abort();
      }
      if (!at) return;
      await this.removeRows(at, ["pending"]);
    } finally {
      this.cancelling--;
      this.cancelEpoch++;
    }
    await this.refresh();
  };

  /** Removes the scope's rows in these statuses with their bytes. */
  private async removeRows(at: string, statuses: UploadStatus[]): Promise<void> {
    try {
      const ids = await uploadQueue.ids(at, statuses);
      await uploadQueue.removeMany(at, statuses);
      for (const id of ids) {
        this.files.delete(id);
        await deleteUploadBlob(id);
      }
    } catch (err) {
      console.error("[upload] falha ao remover item:", err);
    }
  }

  retryItem = async (id: string): Promise<void> => {
    await uploadQueue
      .release(id, { status: "pending", error: undefined, retrying: undefined })
      .catch((err: unknown) => console.error("[upload] falha ao atualizar item:", id, err));
    await this.refresh();
  };

  retryErrors = async (): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    await uploadQueue.releaseAll(at).catch((err: unknown) => console.error("[upload] falha ao atualizar item:", err));
    await this.refresh();
  };

  dismissErrors = async (): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    await this.removeRows(at, ["error"]);
    await this.refresh();
  };

  clearFinished = async (): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    await this.removeRows(at, ["done", "error"]);
    await this.refresh();
  };

  pause = (): void => {
    this.paused = true;
    this.set({ paused: true });
    // only the rows already sending finish; those made ready ahead are withdrawn before they go
    for (const withdraw of [...this.ahead.values()]) withdraw();
  };

  resume = (): void => {
    this.paused = false;
    this.set({ paused: false });
    this.kick();
  };

  resumeHeld = async (target?: { kind: UploadTargetKind; id: number }): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    await uploadQueue
      .releaseHeld(at, target)
      .catch((err: unknown) => console.error("[upload] falha ao retomar envios:", err));
    await this.refresh();
  };

  discardHeld = async (target?: { kind: UploadTargetKind; id: number }): Promise<void> => {
    const at = this.scope;
    if (!at) return;
    try {
      const ids = await uploadQueue.heldIds(at, target);
      await uploadQueue.removeHeld(at, target);
      for (const id of ids) {
        this.files.delete(id);
        await deleteUploadBlob(id);
      }
    } catch (err) {
      console.error("[upload] falha ao descartar envios:", err);
    }
    await this.refresh();
  };
}
