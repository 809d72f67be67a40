// The window's upload engine: files handed over by the views become rows of the shared queue
// store, and a pool of workers sends them (a gallery photo by one multipart POST, a selection or
// delivery photo as JPEG variants to pre-signed addresses and a confirmation). Rows belong to the
// signed-in user's scope; every window of that user may work them, one claim per row.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ApiError, isAbortError } from "../api";
import { useAuth } from "../auth/AuthProvider";
import type { Session } from "../auth/session";
import { takeQuitRequested } from "../appshell/mainWindow";
import { isDesktopShell } from "../shell/core";
import { LocalFilePartError, SendChain } from "../shell/http";
import { getCurrentWindow } from "../shell/window";
import { useToast } from "../ui/Toast";
import { errorMessage } from "../errors/errorMessage";
import {
  deleteLegacyUploadQueue,
  deleteUploadBlob,
  getUploadBlob,
  pruneUploadBlobs,
  putUploadBlob,
  readLegacyUploadQueue,
} from "./blobs";
import { deletePhotoByProvider, indexPhotoFaces, preservePhotoLinks } from "./gallery";
import { appendUploadHistory, type UploadHistoryEntry } from "./history";
import { readLocalFileAsFile } from "../files/localFile";
import { uploadConcurrency } from "./options";
import { prepareDeliveryVariants, prepareSelectionVariants } from "./variantJobs";
import { jpgName, newUploadId, prepareGalleryUpload, uploadIdentity, validateUploadFile } from "./prepare";
import {
  targetKey,
  uploadQueue,
  uploadRowsFreedEvent,
  type HeldUploadTarget,
  type NewUploadRow,
  type UploadCounts,
  type UploadMeta,
  type UploadQueueRecord,
  type UploadRowPatch,
  type UploadStatus,
  type UploadTargetKind,
} from "./queue";
import {
  confirmDeliveryUpload,
  confirmSelectionUpload,
  getDeliveryPresignedUrls,
  getSelectionPresignedUrls,
  uploadGalleryPhotos,
  uploadViaPresignedUrls,
  withUploadRetry,
} from "./transfer";

export interface UploadTarget {
  kind: UploadTargetKind;
  id: number;
  nome?: string;
}

export interface UploadItem {
  id: string;
  clientUploadId: string;
  path?: string;
  name: string;
  meta?: UploadMeta;
  target: { kind: UploadTargetKind; id: number; nome: string };
  status: UploadStatus;
  error?: string;
  originalSize: number;
  finalSize?: number;
  resized?: boolean;
  retrying?: number;
  startedAt?: number;
  hasBlob: boolean;
}

export interface UploadEngineCounts extends UploadCounts {
  active: number;
}

/** A file for addFiles: a browser File, or a record naming a disk path and/or a file. */
export type UploadEntry = File | { path?: string; file?: File; name?: string; meta?: UploadMeta };

export interface UploadsApi {
  items: UploadItem[];
  errorItems: UploadItem[];
  hiddenCount: number;
  counts: UploadEngineCounts;
  addFiles(target: UploadTarget, entries: UploadEntry[]): Promise<void>;
  removeItem(id: string): Promise<void>;
  cancelAll(): Promise<void>;
  retryItem(id: string): Promise<void>;
  retryErrors(): Promise<void>;
  dismissErrors(): Promise<void>;
  clearFinished(): Promise<void>;
  lastUploaded: { kind: UploadTargetKind; id: number; ts: number } | null;
  lastAdded: number;
  activeCount(kind: UploadTargetKind, id: number): number;
  paused: boolean;
  pause(): void;
  resume(): void;
  heldTargets: HeldUploadTarget[];
  /** The held rows were found after a sign-out in this window, not at the application's start. */
  heldAfterSignOut: boolean;
  resumeHeld(target?: { kind: UploadTargetKind; id: number }): Promise<void>;
  discardHeld(target?: { kind: UploadTargetKind; id: number }): Promise<void>;
}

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
const PREPARE_GATE = 2;
const CLOSE_TOAST = "A janela foi minimizada e os envios continuam em segundo plano.";

/** The queue scope of a session: tenant id ":" user id (else user name, else "user"). */
export function uploadScopeOf(session: Session | null | undefined): string | null {
  if (!session) return null;
  const user = session.user?.id ?? session.user?.username ?? "user";
  return `${session.tenant?.id}:${user}`;
}

function emptyCounts(): UploadEngineCounts {
  return { total: 0, pending: 0, resizing: 0, uploading: 0, done: 0, error: 0, held: 0, active: 0 };
}

function itemOf(r: UploadQueueRecord): UploadItem {
  return {
    id: r.id,
    clientUploadId: r.clientUploadId,
    path: r.path,
    name: r.name,
    meta: r.meta,
    target: { kind: r.targetKind, id: r.targetId, nome: r.targetName },
    status: r.status,
    error: r.error,
    originalSize: r.originalSize,
    finalSize: r.finalSize,
    resized: r.resized,
    retrying: r.retrying,
    startedAt: r.startedAt,
    hasBlob: r.hasBlob,
  };
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** The targets whose active uploads all ended between two activeByTarget readings; the last one. */
export function lastEndedTarget(
  before: ReadonlyMap<string, number>,
  now: ReadonlyMap<string, number>,
): { kind: UploadTargetKind; id: number } | null {
  let ended: string | null = null;
  for (const key of before.keys()) if (!now.has(key)) ended = key;
  if (ended === null) return null;
  const at = ended.lastIndexOf(":");
  return { kind: ended.slice(0, at) as UploadTargetKind, id: Number(ended.slice(at + 1)) };
}

/** At most `size` tasks at a time; later ones wait in order. */
function gate(size: number) {
  let running = 0;
  const waiting: Array<() => void> = [];
  return async function through<T>(task: () => Promise<T>): Promise<T> {
    if (running >= size) await new Promise<void>((resolve) => waiting.push(resolve));
    else running++;
    try {
      return await task();
    } finally {
      const next = waiting.shift();
      if (next) next();
      else running--;
    }
  };
}

/**
 * Why an upload in flight was stopped: the user's cancel, the scope went (sign-out, another user),
 * or the queue was paused before the row's turn to send came (it goes back to the queue).
 */
type StopReason = "cancel" | "scope" | "park";

/** Raised inside a worker once it knows the row was stopped. */
class Stopped extends Error {}

/** Raised when a row claimed ahead may not start sending: it goes back to the queue untouched. */
class Parked extends Error {}

/** What the rows of one run share: its scope, and whether a 401 has ended the session it runs on. */
interface WorkerRun {
  scope: string;
  halted: boolean;
  tally: { ok: number; fail: number };
}

/**
 * A worker's two places: while one row sends, the next one is claimed, read and prepared, and
 * starts sending once the first has stopped.
 */
interface Lane {
  /** Settles when the worker's previous row has stopped sending. */
  turn: Promise<void>;
  /** Settles when the worker's previous row has called begun: its request is in the shell first. */
  after: Promise<void>;
  /**
   * The row is sending, waits in the shell to go right after the worker's previous row, or ended
   * without sending: the worker's next row may be handed to the shell (and, after a row that is
   * not a gallery's, claimed).
   */
  begun: () => void;
  /** The row no longer sends: the worker's next row may. */
  ended: () => void;
  /** The worker's requests in the shell: its next POST goes the moment the current one is answered. */
  chain: SendChain;
}

/** Settles when the promise does or the signal aborts, whichever comes first. */
function untilAborted(p: Promise<void>, signal: AbortSignal): Promise<void> {
  if (signal.aborted) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const done = () => {
      signal.removeEventListener("abort", done);
      resolve();
    };
    signal.addEventListener("abort", done, { once: true });
    void p.then(done, done);
  });
}

export const UploadsContext = createContext<UploadsApi | null>(null);

const nothing = async () => {};
/** An engine with an empty queue that accepts nothing: what a screen rendered alone reads. */
export const idleUploadsApi: UploadsApi = Object.freeze({
  items: [],
  errorItems: [],
  hiddenCount: 0,
  counts: emptyCounts(),
  addFiles: nothing,
  removeItem: nothing,
  cancelAll: nothing,
  retryItem: nothing,
  retryErrors: nothing,
  dismissErrors: nothing,
  clearFinished: nothing,
  lastUploaded: null,
  lastAdded: 0,
  activeCount: () => 0,
  paused: false,
  pause: () => {},
  resume: () => {},
  heldTargets: [],
  heldAfterSignOut: false,
  resumeHeld: nothing,
  discardHeld: nothing,
});

/**
 * The window's upload engine. A screen rendered without one (a child window that has no engine)
 * reads an idle one: nothing queued, nothing finished, nothing accepted.
 */
export function useUploads(): UploadsApi {
  return useContext(UploadsContext) ?? idleUploadsApi;
}

export function UploadProvider({ children, secondary = false }: { children?: ReactNode; secondary?: boolean }) {
  const { session } = useAuth();
  const { notify } = useToast();
  const scope = uploadScopeOf(session);
  const tenantId = session?.tenant?.id ?? "";

  const [items, setItems] = useState<UploadItem[]>([]);
  const [errorItems, setErrorItems] = useState<UploadItem[]>([]);
  const [counts, setCounts] = useState<UploadEngineCounts>(emptyCounts);
  const [activeByTarget, setActiveByTarget] = useState<Map<string, number>>(() => new Map());
  const [heldTargets, setHeldTargets] = useState<HeldUploadTarget[]>([]);
  const [lastUploaded, setLastUploaded] = useState<UploadsApi["lastUploaded"]>(null);
  const [lastAdded, setLastAdded] = useState(0);
  const [paused, setPaused] = useState(false);
  const [ready, setReady] = useState(false);
  const [running, setRunning] = useState(false);
  const [kick, setKick] = useState(0);

  const scopeRef = useRef<string | null>(scope);
  scopeRef.current = scope;
  const tenantRef = useRef<string | number>(tenantId);
  tenantRef.current = tenantId;
  const pausedRef = useRef(false);
  const runningRef = useRef(false);
  const files = useRef(new Map<string, File>());
  const controllers = useRef(new Map<string, { controller: AbortController; reason: StopReason | null }>());
  /**
   * Rows claimed ahead whose turn to send has not come, with what withdraws each: a pause sends
   * them back to the queue before they go, also those already waiting in the shell.
   */
  const ahead = useRef(new Map<string, () => void>());
  /** This window has had a user signed in before the current one: held rows are from that session. */
  const hadScope = useRef(false);
  const [heldAfterSignOut, setHeldAfterSignOut] = useState(false);
  const startTimes = useRef(new Map<string, number>());
  const notifyRef = useRef(notify);
  notifyRef.current = notify;
  const countsRef = useRef(counts);
  countsRef.current = counts;
  const prepareGate = useRef(gate(PREPARE_GATE));
  /**
   * Raised when a cancel of everything begins and when it ends, with the count of those under way:
   * a row claimed across one, or while one runs, is cancelled with the rest.
   */
  const cancelEpoch = useRef(0);
  const cancelling = useRef(0);

  // ---- refresh -------------------------------------------------------------------------------
  const refreshing = useRef(false);
  const refreshMark = useRef(false);
  const debounceTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const debounceMark = useRef(false);

  const refresh = useCallback(async (): Promise<void> => {
    const at = scopeRef.current;
    if (!at) return;
    if (refreshing.current) {
      refreshMark.current = true;
      return;
    }
    refreshing.current = true;
    try {
      const snap = await uploadQueue.snapshot(at, UPLOAD_WINDOW_ROWS);
      if (scopeRef.current !== at) return;
      const c = snap.counts;
      const next = { ...c, active: c.pending + c.resizing + c.uploading };
      setCounts(next);
      setActiveByTarget(snap.activeByTarget);
      setItems(snap.window.map(itemOf));
      setErrorItems(snap.errors.map(itemOf));
      setHeldTargets(snap.heldTargets);
      if (next.pending > 0 && !runningRef.current) setKick((k) => k + 1);
    } catch (err) {
      console.error("[upload] falha ao ler a fila:", err);
    } finally {
      refreshing.current = false;
      if (refreshMark.current) {
        refreshMark.current = false;
        void refresh();
      }
    }
  }, []);

  const refreshSoon = useCallback(() => {
    if (debounceTimer.current !== null) {
      debounceMark.current = true;
      return;
    }
    debounceTimer.current = setTimeout(() => {
      void refresh().finally(() => {
        debounceTimer.current = null;
        if (debounceMark.current) {
          debounceMark.current = false;
          refreshSoon();
        }
      });
    }, REFRESH_DEBOUNCE_MS);
  }, [refresh]);

  // A row's steps are written in the order they happen; the work goes on without waiting for the
  // write (the store keeps the order), only the row's end is awaited.
  const update = useCallback(
    async (id: string, patch: UploadRowPatch) => {
      try {
        await uploadQueue.patch(id, patch);
      } catch (err) {
        console.error("[upload] falha ao atualizar item:", id, err);
      }
      refreshSoon();
    },
    [refreshSoon],
  );

  /** Removes a row with its stored bytes and in-memory file. */
  const dropRow = useCallback(async (id: string) => {
    files.current.delete(id);
    await uploadQueue.remove(id).catch((err: unknown) => console.error("[upload] falha ao remover item:", id, err));
    await deleteUploadBlob(id);
  }, []);

  // ---- start on a scope ----------------------------------------------------------------------
  useEffect(() => {
    let stale = false;
    for (const entry of controllers.current.values()) {
      entry.reason = "scope";
      entry.controller.abort();
    }
    controllers.current.clear();
    files.current.clear();
    startTimes.current.clear();
    runningRef.current = false;
    pausedRef.current = false;
    setRunning(false);
    setPaused(false);
    setReady(false);
    setItems([]);
    setErrorItems([]);
    setCounts(emptyCounts());
    setActiveByTarget(new Map());
    setHeldTargets([]);
    ahead.current.clear();
    if (!scope) {
      setReady(true);
      return;
    }
    setHeldAfterSignOut(hadScope.current);
    hadScope.current = true;
    void (async () => {
      try {
        await uploadQueue.reclaimAbandoned(scope);
        await uploadQueue.removeMany(scope, ["done"]);
        await migrateLegacy(scope, String(tenantRef.current));
        if (stale) return;
        if (!secondary) await uploadQueue.holdPending(scope);
        await pruneUploadBlobs(new Set(await uploadQueue.allIds()));
        if (stale) return;
        await refresh();
      } catch (err) {
        console.error("[upload] falha ao abrir a fila:", err);
      } finally {
        if (!stale) setReady(true);
      }
    })();
    return () => {
      stale = true;
    };
  }, [scope, secondary, refresh]);

  useEffect(() => {
    const again = () => void refresh();
    window.addEventListener(uploadRowsFreedEvent, again);
    return () => window.removeEventListener(uploadRowsFreedEvent, again);
  }, [refresh]);

  // ---- lastUploaded --------------------------------------------------------------------------
  const previousActive = useRef<Map<string, number>>(new Map());
  useEffect(() => {
    const ended = lastEndedTarget(previousActive.current, activeByTarget);
    previousActive.current = activeByTarget;
    if (ended) setLastUploaded({ ...ended, ts: Date.now() });
  }, [activeByTarget]);

  // ---- history -------------------------------------------------------------------------------
  const history = useCallback(
    (
      row: UploadQueueRecord,
      status: "success" | "error",
      extra: { finalSize?: number; error?: string; originalSize?: number },
    ) => {
      const completedAt = Date.now();
      const startedAt = startTimes.current.get(row.id) ?? row.startedAt ?? completedAt;
      const entry: UploadHistoryEntry = {
        id: `${row.clientUploadId}:${status}`,
        clientUploadId: row.clientUploadId,
        tenantId: tenantRef.current,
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
    },
    [],
  );

  // ---- one row -------------------------------------------------------------------------------
  const processRow = useCallback(
    async (row: UploadQueueRecord, run: WorkerRun, lane: Lane) => {
      const { tally } = run;
      const controller = new AbortController();
      const entry = { controller, reason: null as StopReason | null };
      controllers.current.set(row.id, entry);
      const withdraw = () => {
        if (entry.reason === null) entry.reason = "park";
        controller.abort();
      };
      ahead.current.set(row.id, withdraw);
      // claimed while a pause began: it goes back at once
      if (pausedRef.current) withdraw();
      const signal = controller.signal;
      const started = Date.now();
      startTimes.current.set(row.id, started);
      let originalSize = row.originalSize;
      const fail = async (message: string) => {
        await update(row.id, { status: "error", error: message, retrying: undefined });
        history(row, "error", { error: message, originalSize });
        tally.fail++;
      };
      const checkStop = () => {
        if (signal.aborted) throw new Stopped();
      };
      /**
       * Waits until the worker's previous row has stopped sending; a row whose run was paused,
       * moved to another user or signed out meanwhile does not start.
       */
      const takeTurn = async () => {
        await untilAborted(lane.turn, signal);
        checkStop();
        if (pausedRef.current || run.halted || scopeRef.current !== run.scope) throw new Parked();
        // from here the row is sending: a pause lets it finish
        ahead.current.delete(row.id);
        lane.begun();
      };
      // the end of the sending frees the worker's next row, but not for a session a 401 has ended
      const sent = <T,>(value: T): T => {
        lane.ended();
        return value;
      };
      const notSent = (err: unknown): never => {
        if (err instanceof ApiError && err.status === 401) run.halted = true;
        lane.ended();
        throw err;
      };
      try {
        void update(row.id, { startedAt: started });
        let file: File | null = files.current.get(row.id) ?? null;
        try {
          if (!file && row.hasBlob) file = await getUploadBlob(row.id);
          if (!file && row.path) {
            // a gallery sends the file from disk through the shell, which opens it itself
            file = await readLocalFileAsFile(row.path, row.name, { sentByShell: row.targetKind === "gallery" });
            originalSize = file.size;
            void update(row.id, { originalSize: file.size });
          }
        } catch {
          checkStop();
          await fail("Não foi possível ler o arquivo");
          return;
        }
        checkStop();
        if (!file) {
          await fail("Arquivo indisponível");
          return;
        }
        if (row.path && !row.hasBlob && !files.current.has(row.id)) {
          // a path's size is known only now
          const reason = file.size === 0 ? "arquivo vazio" : validateUploadFile(row.targetKind, row.name, file.size);
          if (reason === "arquivo vazio" || reason === "arquivo maior que 1 GB") {
            await fail(reason);
            return;
          }
        }
        const onRetry = (attempt: number) => void update(row.id, { retrying: attempt });
        const done = async (finalSize: number, resized: boolean) => {
          files.current.delete(row.id);
          if (row.hasBlob) await deleteUploadBlob(row.id);
          await update(row.id, { status: "done", retrying: undefined, finalSize, resized });
          history(row, "success", { finalSize, originalSize });
          tally.ok++;
        };
        const src = file;
        if (row.targetKind === "gallery") {
          const unprocessed = row.meta?.originalSemProcessamento === true;
          void update(row.id, { status: "resizing" });
          // every image is prepared (a JPEG is decoded to learn its size and goes untouched), so a
          // file the decoder must not take is refused here rather than sent
          const prepared = unprocessed
            ? { file: src, resized: false, finalSize: src.size }
            : await prepareGate.current(() => prepareGalleryUpload(src));
          checkStop();
          // the POST is made ready while the worker's previous row still sends, and goes after it
          let turn: Promise<void> | null = null;
          const sendWhen = () =>
            (turn ??= takeTurn().then(() => {
              void update(row.id, { status: "uploading", finalSize: prepared.finalSize, resized: prepared.resized });
            }));
          // the previous row's request is handed to the shell first, so this one follows it there
          await untilAborted(lane.after, signal);
          checkStop();
          const answer = await withUploadRetry(
            () =>
              uploadGalleryPhotos(row.targetId, [prepared.file], {
                clientUploadId: row.clientUploadId,
                originalWithoutProcessing: unprocessed,
                signal,
                sendWhen,
                chain: lane.chain,
                onChained: lane.begun,
              }),
            onRetry,
            signal,
          ).then(sent, notSent);
          const photos = Array.isArray(answer?.photos) ? answer.photos : [];
          if (unprocessed) {
            const proc = photos[0]?.original_processamento;
            if (proc) {
              if (proc.copia_crua !== true) {
                const extra = proc.redimensionado === true ? " e ainda o redimensionou" : "";
                notifyRef.current(
                  `${row.name}: o servidor REPROCESSOU o original${extra}, mesmo com o envio sem processamento ligado.`,
                  "error",
                );
              }
            } else {
              notifyRef.current(
                `O servidor não confirmou o envio sem processamento de ${row.name}. Provável versão antiga no ar: o original pode ter sido reprocessado.`,
                "error",
              );
            }
          }
          await replacePhotos(row, Number(photos[0]?.id) || 0, (m) => notifyRef.current(m, "error"));
          await done(prepared.finalSize, prepared.resized);
          for (const p of photos) {
            if (p?.id === undefined || p.id === null) continue;
            indexPhotoFaces(p.id).catch((err: unknown) => console.error("[upload] index-faces falhou:", p.id, err));
          }
        } else {
          const selection = row.targetKind === "selecao";
          void update(row.id, { status: "resizing" });
          const name = jpgName(row.name);
          if (selection) {
            const v = await prepareGate.current(() => prepareSelectionVariants(src));
            checkStop();
            await takeTurn();
            const resized = v.original !== src;
            void update(row.id, { status: "uploading", finalSize: v.original.size, resized });
            checkStop();
            await uploadViaPresignedUrls({
              getPresigned: () => getSelectionPresignedUrls(row.targetId, name, row.clientUploadId, signal),
              variants: [
                { key: "original", blob: v.original },
                { key: "medium", blob: v.medium },
                { key: "thumbnail", blob: v.thumb },
              ],
              confirm: (s3Keys) =>
                confirmSelectionUpload(
                  row.targetId,
                  { s3Keys, filename: name, width: v.width, height: v.height, clientUploadId: row.clientUploadId },
                  signal,
                ),
              onRetry,
              signal,
            }).then(sent, notSent);
            await done(v.original.size, resized);
          } else {
            const v = await prepareGate.current(() => prepareDeliveryVariants(src));
            checkStop();
            await takeTurn();
            const resized = v.original !== src;
            void update(row.id, { status: "uploading", finalSize: v.original.size, resized });
            checkStop();
            await uploadViaPresignedUrls({
              getPresigned: () => getDeliveryPresignedUrls(row.targetId, name, row.clientUploadId, signal),
              variants: [
                { key: "original", blob: v.original },
                { key: "thumbnail", blob: v.thumb },
              ],
              confirm: (s3Keys) =>
                confirmDeliveryUpload(
                  row.targetId,
                  {
                    s3Keys,
                    filename: name,
                    selecaoFotoId: row.meta?.selecaoFotoId,
                    clientUploadId: row.clientUploadId,
                  },
                  signal,
                ),
              onRetry,
              signal,
            }).then(sent, notSent);
            await done(v.original.size, resized);
          }
        }
      } catch (err) {
        // the 401 row itself ends in error even though the sign-out it caused stopped the others
        const unauthorized = err instanceof ApiError && err.status === 401;
        if ((err instanceof Parked && !signal.aborted) || (entry.reason === "park" && !unauthorized)) {
          // back to the queue untouched: the same upload key goes with it when it is sent later
          await uploadQueue
            .release(row.id, { status: "pending", retrying: undefined })
            .catch((e: unknown) => console.error("[upload] falha ao atualizar item:", row.id, e));
          refreshSoon();
        } else if (!unauthorized && (err instanceof Stopped || signal.aborted || isAbortError(err))) {
          if (entry.reason === "scope") {
            // the row waits for its user's next session: claim and retry cleared, bytes kept
            await uploadQueue
              .release(row.id, { status: "pending", retrying: undefined })
              .catch((e: unknown) => console.error("[upload] falha ao atualizar item:", row.id, e));
          } else {
            await dropRow(row.id);
          }
          refreshSoon();
        } else {
          // a queued path that proves unreadable only when its upload is made
          await fail(
            err instanceof LocalFilePartError ? "Não foi possível ler o arquivo" : errorMessage(err, "Erro no envio"),
          );
        }
      } finally {
        if (controllers.current.get(row.id) === entry) controllers.current.delete(row.id);
        if (ahead.current.get(row.id) === withdraw) ahead.current.delete(row.id);
        startTimes.current.delete(row.id);
        lane.begun();
        lane.ended();
      }
    },
    [update, history, dropRow, refreshSoon],
  );

  // ---- worker run ----------------------------------------------------------------------------
  const sessionPresent = session !== null;
  useEffect(() => {
    if (!ready || runningRef.current || pausedRef.current || !sessionPresent || !scope || counts.pending <= 0) return;
    const runScope = scope;
    runningRef.current = true;
    setRunning(true);
    const tally = { ok: 0, fail: 0 };
    const run: WorkerRun = { scope: runScope, halted: false, tally };
    let processed = 0;
    const worker = async () => {
      // the rows this worker holds (HELD_MOST): one sending, and the next ones claimed ahead
      const held = new Set<Promise<void>>();
      let turn: Promise<void> = Promise.resolve();
      let after: Promise<void> = Promise.resolve();
      const chain = new SendChain();
      let rest = false;
      // a run belongs to its scope: once the user changes, it claims nothing more
      while (!pausedRef.current && !run.halted && scopeRef.current === runScope) {
        if (rest) {
          rest = false;
          await new Promise((r) => setTimeout(r, PAUSE_MS));
          continue;
        }
        const cancels = cancelEpoch.current;
        let row: UploadQueueRecord | null;
        try {
          // a claim asked just before a change of user finds its turn after it: none is made
          row = await uploadQueue.claimNext(runScope, () => scopeRef.current === runScope && !pausedRef.current);
        } catch (err) {
          console.error("[upload] falha ao ler a fila:", err);
          break;
        }
        if (!row) break;
        if (scopeRef.current !== runScope) {
          await uploadQueue.release(row.id).catch(() => {});
          break;
        }
        if (cancels !== cancelEpoch.current || cancelling.current > 0) {
          // a cancel of everything came while the row was being claimed: it is cancelled too
          await dropRow(row.id);
          refreshSoon();
          continue;
        }
        let ended!: () => void;
        const next = new Promise<void>((r) => (ended = r));
        let begun!: () => void;
        const sending = new Promise<void>((r) => (begun = r));
        const work: Promise<void> = processRow(row, run, { turn, after, begun, ended, chain }).finally(() => {
          held.delete(work);
          processed++;
          if (processed % PAUSE_EVERY === 0) rest = true;
        });
        held.add(work);
        turn = next;
        after = sending;
        // A gallery row's next row is claimed at once: its claim and its file's check overlap this
        // row's, and only its request waits for this one to be in the shell. Any other row's next
        // row is claimed once this one sends or waits in the shell: it is prepared meanwhile.
        if (row.targetKind !== "gallery") await sending;
        while (held.size >= HELD_MOST) await Promise.race([...held]);
      }
      while (held.size > 0) await Promise.all(held);
    };
    const n = uploadConcurrency();
    void Promise.all(Array.from({ length: n }, worker)).finally(() => {
      if (scopeRef.current !== runScope) return; // the start on the new scope has reset the run
      runningRef.current = false;
      setRunning(false);
      void refresh();
      if (tally.ok > 0)
        notifyRef.current(tally.ok === 1 ? "1 arquivo enviado" : `${tally.ok} arquivos enviados`, "success");
      if (tally.fail > 0) notifyRef.current(`${tally.fail} arquivo(s) falharam`, "error");
    });
  }, [ready, sessionPresent, scope, counts.pending, kick, paused, processRow, refresh, dropRow, refreshSoon]);

  // ---- operations ----------------------------------------------------------------------------
  const addFiles = useCallback(
    async (target: UploadTarget, entries: UploadEntry[]) => {
      const at = scopeRef.current;
      if (!at || entries.length === 0) return;
      setLastAdded((n) => n + 1);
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
          files.current.set(id, file);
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
            files.current.delete(id);
            void deleteUploadBlob(id);
          }
        }
        if (invalid + ignored > 0)
          notifyRef.current(`${invalid + ignored} arquivo(s) inválido(s) ou repetido(s) ignorado(s).`, "info");
        if (inserted > 0) await refresh();
      } catch (err) {
        console.error("[upload] falha ao enfileirar arquivos:", err);
        notifyRef.current("Não foi possível adicionar os arquivos à fila.", "error");
      }
    },
    [refresh],
  );

  const removeItem = useCallback(
    async (id: string) => {
      const flight = controllers.current.get(id);
      if (flight) {
        flight.reason = "cancel";
        flight.controller.abort();
        return;
      }
      await dropRow(id);
      await refresh();
    },
    [dropRow, refresh],
  );

  const cancelAll = useCallback(async () => {
    const at = scopeRef.current;
    cancelEpoch.current++;
    cancelling.current++;
    try {
      for (const entry of controllers.current.values()) {
        entry.reason = "cancel";
        entry.controller.abort();
      }
      if (!at) return;
      try {
        const ids = await uploadQueue.ids(at, ["pending"]);
        await uploadQueue.removeMany(at, ["pending"]);
        for (const id of ids) {
          files.current.delete(id);
          await deleteUploadBlob(id);
        }
      } catch (err) {
        console.error("[upload] falha ao remover item:", err);
      }
    } finally {
      cancelling.current--;
      cancelEpoch.current++;
    }
    await refresh();
  }, [refresh]);

  const retryItem = useCallback(
    async (id: string) => {
      await uploadQueue
        .release(id, { status: "pending", error: undefined, retrying: undefined })
        .catch((err: unknown) => console.error("[upload] falha ao atualizar item:", id, err));
      await refresh();
    },
    [refresh],
  );

  const retryErrors = useCallback(async () => {
    const at = scopeRef.current;
    if (!at) return;
    await uploadQueue.releaseAll(at).catch((err: unknown) => console.error("[upload] falha ao atualizar item:", err));
    await refresh();
  }, [refresh]);

  const removeByStatus = useCallback(
    async (statuses: UploadStatus[]) => {
      const at = scopeRef.current;
      if (!at) return;
      try {
        const ids = await uploadQueue.ids(at, statuses);
        await uploadQueue.removeMany(at, statuses);
        for (const id of ids) {
          files.current.delete(id);
          await deleteUploadBlob(id);
        }
      } catch (err) {
        console.error("[upload] falha ao remover item:", err);
      }
      await refresh();
    },
    [refresh],
  );
  const dismissErrors = useCallback(() => removeByStatus(["error"]), [removeByStatus]);
  const clearFinished = useCallback(() => removeByStatus(["done", "error"]), [removeByStatus]);

  const pause = useCallback(() => {
    pausedRef.current = true;
    setPaused(true);
    // only the rows already sending finish; those made ready ahead are withdrawn before they go
    for (const withdraw of [...ahead.current.values()]) withdraw();
  }, []);
  const resume = useCallback(() => {
    pausedRef.current = false;
    setPaused(false);
    setKick((k) => k + 1);
  }, []);

  const resumeHeld = useCallback(
    async (target?: { kind: UploadTargetKind; id: number }) => {
      const at = scopeRef.current;
      if (!at) return;
      await uploadQueue
        .releaseHeld(at, target)
        .catch((err: unknown) => console.error("[upload] falha ao retomar envios:", err));
      await refresh();
    },
    [refresh],
  );

  const discardHeld = useCallback(
    async (target?: { kind: UploadTargetKind; id: number }) => {
      const at = scopeRef.current;
      if (!at) return;
      try {
        const ids = await uploadQueue.heldIds(at, target);
        await uploadQueue.removeHeld(at, target);
        for (const id of ids) {
          files.current.delete(id);
          await deleteUploadBlob(id);
        }
      } catch (err) {
        console.error("[upload] falha ao descartar envios:", err);
      }
      await refresh();
    },
    [refresh],
  );

  // ---- closing the window while sending ------------------------------------------------------
  useEffect(() => {
    if (!isDesktopShell() || !scope) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    const at = scope;
    void getCurrentWindow()
      .onCloseRequested((event) =>
        handleUploadWindowClose(event, at, {
          quitRequested: takeQuitRequested,
          counts: (sc) => uploadQueue.counts(sc),
          minimize: () => getCurrentWindow().minimize(),
          notify: (m) => notifyRef.current(m, "info"),
        }),
      )
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [scope]);

  const byTarget = activeByTarget;
  const activeCount = useCallback(
    (kind: UploadTargetKind, id: number) => byTarget.get(targetKey(kind, id)) ?? 0,
    [byTarget],
  );

  const value = useMemo<UploadsApi>(
    () => ({
      items,
      errorItems,
      hiddenCount: Math.max(0, counts.active + counts.error - items.length),
      counts,
      addFiles,
      removeItem,
      cancelAll,
      retryItem,
      retryErrors,
      dismissErrors,
      clearFinished,
      lastUploaded,
      lastAdded,
      activeCount,
      paused,
      pause,
      resume,
      heldTargets,
      heldAfterSignOut,
      resumeHeld,
      discardHeld,
    }),
    [
      items,
      errorItems,
      counts,
      addFiles,
      removeItem,
      cancelAll,
      retryItem,
      retryErrors,
      dismissErrors,
      clearFinished,
      lastUploaded,
      lastAdded,
      activeCount,
      paused,
      pause,
      resume,
      heldTargets,
      heldAfterSignOut,
      resumeHeld,
      discardHeld,
    ],
  );
  void running;
  return <UploadsContext.Provider value={value}>{children}</UploadsContext.Provider>;
}

/**
 * Whether a close request keeps the window open: rows of the scope are waiting or in flight in
 * any window (held rows do not count). The application's own quit is decided before this.
 */
export function keepsWindowOpen(counts: Pick<UploadCounts, "pending" | "resizing" | "uploading"> | null): boolean {
  if (!counts) return false;
  return counts.pending + counts.resizing + counts.uploading > 0;
}

export interface CloseRuleDeps {
  quitRequested: () => boolean;
  counts: (scope: string) => Promise<UploadCounts>;
  minimize: () => Promise<void>;
  notify: (message: string) => void;
}

/**
 * A close request of a window with an upload engine: refused while the scope has rows waiting or
 * in flight in any window (held rows aside), unless the application's own quit asked; the window
 * is minimised instead and says so.
 */
export async function handleUploadWindowClose(
  event: { preventDefault(): void },
  scope: string,
  deps: CloseRuleDeps,
): Promise<void> {
  if (deps.quitRequested()) return;
  const c = await deps.counts(scope).catch(() => null);
  if (!keepsWindowOpen(c)) return;
  event.preventDefault();
  await deps.minimize().catch(() => {});
  deps.notify(CLOSE_TOAST);
}

/** Keeps the graduates' links of the photos a new upload replaces, then deletes the old photos. */
async function replacePhotos(row: UploadQueueRecord, newId: number, warn: (message: string) => void): Promise<void> {
  const replaced = Array.isArray(row.meta?.replaceFotos) ? row.meta.replaceFotos : [];
  if (replaced.length === 0) return;
  let kept = false;
  if (newId > 0) {
    try {
      await preservePhotoLinks(
        newId,
        replaced.map((p) => p.id),
      );
      kept = true;
    } catch (err) {
      console.error("[upload] preservar vínculos da foto substituída falhou:", err);
    }
  } else {
    console.warn("[upload] resposta do envio não informou a nova foto; antigas preservadas");
  }
  if (!kept) {
    warn(`A nova versão de ${row.name} foi enviada, mas a antiga foi mantida para proteger os vínculos dos formandos.`);
    return;
  }
  for (const photo of replaced) {
    await deletePhotoByProvider(photo as { id: number | string; storage_provider?: string }).catch((err: unknown) =>
      console.error("[upload] excluir foto substituída falhou:", photo.id, err),
    );
  }
}

/** Legacy per-scope lists become rows of the store (items already sent are left out). */
async function migrateLegacy(scope: string, tenant: string): Promise<void> {
  for (const key of [scope, tenant]) {
    const list = await readLegacyUploadQueue(key);
    if (list.length === 0) continue;
    const rows: NewUploadRow[] = [];
    for (const item of list) {
      if (item.status === "done") continue;
      const target = (item.target ?? {}) as { kind?: UploadTargetKind; id?: number | string; nome?: string };
      const kind: UploadTargetKind = target.kind === "selecao" || target.kind === "entrega" ? target.kind : "gallery";
      const targetId = Number(target.id ?? item.targetId) || 0;
      const id = typeof item.id === "string" && item.id ? item.id : newUploadId();
      const file = item.file instanceof Blob ? (item.file as File) : null;
      if (file) await putUploadBlob(id, file).catch(() => {});
      const name = String(item.name ?? (file as File | null)?.name ?? "arquivo");
      const path = typeof item.path === "string" && item.path ? item.path : undefined;
      const size = Number(item.originalSize ?? file?.size ?? 0) || 0;
      const cuid = item.clientUploadId ?? item.client_upload_id;
      rows.push({
        id,
        clientUploadId: typeof cuid === "string" && cuid ? cuid : newUploadId(),
        name,
        path,
        hasBlob: file !== null,
        meta: item.meta && typeof item.meta === "object" ? (item.meta as UploadMeta) : undefined,
        targetKind: kind,
        targetId,
        targetName: String(target.nome ?? item.targetName ?? ""),
        originalSize: size,
        identity: uploadIdentity(kind, targetId, name, size, path),
      });
    }
    if (rows.length > 0) await uploadQueue.insert(scope, rows);
    await deleteLegacyUploadQueue(key);
  }
}
