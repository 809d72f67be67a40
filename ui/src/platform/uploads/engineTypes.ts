// What the upload engine shows its screens, and the small pure helpers around it.
import type { Session } from "../auth/session";
import type {
  HeldUploadTarget,
  UploadCounts,
  UploadMeta,
  UploadQueueRecord,
  UploadStatus,
  UploadTargetKind,
} from "./queue";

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

/** The queue scope of a session: tenant id ":" user id (else user name, else "user"). */
export function uploadScopeOf(session: Session | null | undefined): string | null {
  if (!session) return null;
  const user = session.user?.id ?? session.user?.username ?? "user";
  return `${session.tenant?.id}:${user}`;
}

export function emptyEngineCounts(): UploadEngineCounts {
  return { total: 0, pending: 0, resizing: 0, uploading: 0, done: 0, error: 0, held: 0, active: 0 };
}

export function itemOf(r: UploadQueueRecord): UploadItem {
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

/** Whether two items show the same thing (meta compared by its stored text). */
function sameItem(a: UploadItem, b: UploadItem): boolean {
  return (
    a.id === b.id &&
    a.status === b.status &&
    a.error === b.error &&
    a.originalSize === b.originalSize &&
    a.finalSize === b.finalSize &&
    a.resized === b.resized &&
    a.retrying === b.retrying &&
    a.startedAt === b.startedAt &&
    a.hasBlob === b.hasBlob &&
    a.clientUploadId === b.clientUploadId &&
    a.name === b.name &&
    a.path === b.path &&
    a.target.kind === b.target.kind &&
    a.target.id === b.target.id &&
    a.target.nome === b.target.nome &&
    JSON.stringify(a.meta) === JSON.stringify(b.meta)
  );
}

/**
 * The rows read now as items, reusing the items (and the list) of the last reading that show the
 * same: a refresh where nothing changed leaves the screens' lists as they were.
 */
export function shareItems(before: UploadItem[], rows: UploadQueueRecord[]): UploadItem[] {
  const known = new Map(before.map((i) => [i.id, i]));
  let same = before.length === rows.length;
  const next = rows.map((r, at) => {
    const fresh = itemOf(r);
    const old = known.get(r.id);
    const item = old && sameItem(old, fresh) ? old : fresh;
    if (item !== before[at]) same = false;
    return item;
  });
  return same ? before : next;
}

export function sameCounts(a: UploadEngineCounts, b: UploadEngineCounts): boolean {
  return (Object.keys(a) as Array<keyof UploadEngineCounts>).every((k) => a[k] === b[k]);
}

export function sameMap(a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

export function sameHeld(a: HeldUploadTarget[], b: HeldUploadTarget[]): boolean {
  return (
    a.length === b.length &&
    a.every((t, i) => t.kind === b[i].kind && t.id === b[i].id && t.nome === b[i].nome && t.count === b[i].count)
  );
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

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** At most `size` tasks at a time; later ones wait in order. */
export function gate(size: number) {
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

/** Settles when the promise does or the signal aborts, whichever comes first. */
export function untilAborted(p: Promise<void>, signal: AbortSignal): Promise<void> {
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
