// The upload queue store: rows of every accepted, unfinished upload, shared by every window of
// the desktop shell through one SQLite database ("sqlite:uploads.db", write-ahead log), with an
// in-memory twin for plain browsers and for a database that cannot be opened. The store knows
// nothing of images or the network: rows, claims and the liveness of window instances.
import { isDesktopShell } from "../shell/core";
import { Database, type SqlValue } from "../shell/sql";

export type UploadTargetKind = "gallery" | "selecao" | "entrega";
export type UploadStatus = "pending" | "resizing" | "uploading" | "done" | "error";

export interface UploadMeta {
  originalSemProcessamento?: boolean;
  replaceFotos?: Array<{ id: number | string } & Record<string, unknown>>;
  selecaoFotoId?: number | string;
  [key: string]: unknown;
}

export interface UploadQueueRecord {
  id: string;
  seq: number;
  clientUploadId: string;
  name: string;
  path?: string;
  hasBlob: boolean;
  meta?: UploadMeta;
  targetKind: UploadTargetKind;
  targetId: number;
  targetName: string;
  status: UploadStatus;
  error?: string;
  originalSize: number;
  finalSize?: number;
  resized?: boolean;
  retrying?: number;
  startedAt?: number;
}

/** A row as the engine queues it. */
export interface NewUploadRow {
  id: string;
  identity: string;
  clientUploadId: string;
  targetKind: UploadTargetKind;
  targetId: number;
  targetName: string;
  name: string;
  path?: string;
  hasBlob: boolean;
  meta?: UploadMeta;
  originalSize: number;
}

/** Fields that patch and release may change; a key present with no value writes NULL. */
export interface UploadRowPatch {
  status?: UploadStatus;
  error?: string | null;
  originalSize?: number | null;
  finalSize?: number | null;
  resized?: boolean | null;
  retrying?: number | null;
  startedAt?: number | null;
}

export interface UploadCounts {
  total: number;
  pending: number;
  resizing: number;
  uploading: number;
  done: number;
  error: number;
  held: number;
}

export interface HeldUploadTarget {
  kind: UploadTargetKind;
  id: number;
  nome: string;
  count: number;
}

export interface UploadTargetRef {
  kind: UploadTargetKind;
  id: number;
}

/** What the engine's screens show of a scope, read at once. */
export interface UploadSnapshot {
  counts: UploadCounts;
  activeByTarget: Map<string, number>;
  window: UploadQueueRecord[];
  errors: UploadQueueRecord[];
  heldTargets: HeldUploadTarget[];
}

export interface UploadQueueStore {
  init(): Promise<void>;
  insert(scope: string, rows: NewUploadRow[]): Promise<number>;
  patch(id: string, patch: UploadRowPatch): Promise<void>;
  remove(id: string): Promise<void>;
  removeMany(scope: string, statuses: UploadStatus[]): Promise<void>;
  claimNext(scope: string): Promise<UploadQueueRecord | null>;
  release(id: string, patch?: UploadRowPatch): Promise<void>;
  releaseAll(scope: string, statuses: UploadStatus[], patch: UploadRowPatch): Promise<void>;
  counts(scope: string): Promise<UploadCounts>;
  activeByTarget(scope: string): Promise<Map<string, number>>;
  window(scope: string, limit: number): Promise<UploadQueueRecord[]>;
  errors(scope: string, limit: number): Promise<UploadQueueRecord[]>;
  ids(scope: string, statuses: UploadStatus[]): Promise<string[]>;
  /** Every row id of every scope. */
  allIds(): Promise<string[]>;
  reclaimAbandoned(scope: string): Promise<void>;
  heartbeat(): Promise<void>;
  holdPending(scope: string): Promise<void>;
  heldTargets(scope: string): Promise<HeldUploadTarget[]>;
  /** counts, activeByTarget, window and errors (both with `limit` rows) and heldTargets in one read. */
  snapshot(scope: string, limit: number): Promise<UploadSnapshot>;
  heldIds(scope: string, target?: UploadTargetRef): Promise<string[]>;
  releaseHeld(scope: string, target?: UploadTargetRef): Promise<void>;
  removeHeld(scope: string, target?: UploadTargetRef): Promise<void>;
}

export const HELD_CLAIM = "__held__";
export const HEARTBEAT_MS = 10_000;
export const INSTANCE_ALIVE_MS = 45_000;
export const INSTANCE_PURGE_MS = 4 * INSTANCE_ALIVE_MS;
export const INSERT_BATCH = 50;
export const UPLOADS_DB = "sqlite:uploads.db";
/** Raised on the window when the heartbeat freed rows of a dead instance (its unfinished ones held). */
export const uploadRowsFreedEvent = "kestro:upload-rows-freed";

function randomId(prefix: string): string {
  const c = typeof crypto !== "undefined" ? crypto : undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `${prefix}${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** This page instance's id: the claim of the rows it works and the key of its heartbeat row. */
export const uploadInstanceId = randomId("w");

const activeStatuses: UploadStatus[] = ["pending", "resizing", "uploading"];
/** The statuses the window shows, in display rank. */
const windowStatuses: UploadStatus[] = ["uploading", "resizing", "error", "pending"];
const knownStatuses = new Set<string>(["pending", "resizing", "uploading", "done", "error"]);
/** A status's place in the window: its place in windowStatuses, any other status's with pending. */
const displayRank = (status: string) => {
  const at = windowStatuses.indexOf(status as UploadStatus);
  return at < 0 ? windowStatuses.length - 1 : at;
};

export function targetKey(kind: string, id: number): string {
  return `${kind}:${id}`;
}

function emptyCounts(): UploadCounts {
  return { total: 0, pending: 0, resizing: 0, uploading: 0, done: 0, error: 0, held: 0 };
}

/** Meta as stored: JSON text, or null when there is none. */
function metaText(meta: UploadMeta | undefined): string | null {
  return meta === undefined || meta === null ? null : JSON.stringify(meta);
}

function parseMeta(text: unknown): UploadMeta | undefined {
  if (typeof text !== "string" || text === "") return undefined;
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as UploadMeta) : undefined;
  } catch {
    return undefined;
  }
}

// The patch's keys and the columns they write: the only column names that ever reach SQL text.
const patchColumns: ReadonlyArray<[keyof UploadRowPatch, string]> = [
  ["status", "status"],
  ["error", "error"],
  ["originalSize", "original_size"],
  ["finalSize", "final_size"],
  ["resized", "resized"],
  ["retrying", "retrying"],
  ["startedAt", "started_at"],
];

function sqlValueOf(v: unknown): SqlValue {
  if (v === undefined || v === null) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  return v as SqlValue;
}

/** "col = ?" pieces and their values for the keys present in the patch. */
function patchAssignments(patch: UploadRowPatch): { sets: string[]; values: SqlValue[] } {
  const sets: string[] = [];
  const values: SqlValue[] = [];
  for (const [key, column] of patchColumns) {
    if (!Object.prototype.hasOwnProperty.call(patch, key)) continue;
    sets.push(`${column} = ?`);
    values.push(sqlValueOf(patch[key]));
  }
  return { sets, values };
}

const placeholders = (n: number) => Array.from({ length: n }, () => "?").join(", ");

// ---- SQLite store -----------------------------------------------------------------------------

/** What the store needs of a SQL connection; the shell's Database is one, tests pass a Node one. */
export interface QueueSql {
  execute(query: string, values?: SqlValue[]): Promise<{ rowsAffected: number }>;
  select<T = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<T[]>;
}

export interface QueueOptions {
  instanceId?: string;
  now?: () => number;
}

interface QueueRow {
  id: string;
  seq: number;
  client_upload_id: string;
  target_kind: UploadTargetKind;
  target_id: number;
  target_name: string;
  name: string;
  path: string | null;
  has_blob: number;
  meta: string | null;
  status: UploadStatus;
  error: string | null;
  original_size: number | null;
  final_size: number | null;
  resized: number | null;
  retrying: number | null;
  started_at: number | null;
}

const recordColumns =
  "id, seq, client_upload_id, target_kind, target_id, target_name, name, path, has_blob, meta, status, error, original_size, final_size, resized, retrying, started_at";

function countsOf(rows: ReadonlyArray<{ status: string; held: number; n: number }>): UploadCounts {
  const counts = emptyCounts();
  for (const r of rows) {
    const n = Number(r.n) || 0;
    counts.total += n;
    if (Number(r.held) === 1) counts.held += n;
    else if (knownStatuses.has(r.status)) counts[r.status as UploadStatus] = n;
  }
  return counts;
}

function heldTargetOf(r: {
  target_kind: UploadTargetKind;
  target_id: number;
  target_name: string | null;
  n: number;
}): HeldUploadTarget {
  return {
    kind: r.target_kind,
    id: Number(r.target_id),
    nome: r.target_name ? r.target_name : `#${r.target_id}`,
    count: Number(r.n),
  };
}

function recordOf(r: QueueRow): UploadQueueRecord {
  const rec: UploadQueueRecord = {
    id: r.id,
    seq: Number(r.seq),
    clientUploadId: r.client_upload_id,
    name: r.name,
    hasBlob: Number(r.has_blob) === 1,
    targetKind: r.target_kind,
    targetId: Number(r.target_id),
    targetName: r.target_name,
    status: r.status,
    originalSize: r.original_size === null ? 0 : Number(r.original_size),
  };
  if (r.path !== null) rec.path = r.path;
  const meta = parseMeta(r.meta);
  if (meta) rec.meta = meta;
  if (r.error !== null) rec.error = r.error;
  if (r.final_size !== null) rec.finalSize = Number(r.final_size);
  if (r.resized !== null) rec.resized = Number(r.resized) === 1;
  if (r.retrying !== null) rec.retrying = Number(r.retrying);
  if (r.started_at !== null) rec.startedAt = Number(r.started_at);
  return rec;
}

const schema = [
  `CREATE TABLE IF NOT EXISTS upload_queue (
    id TEXT PRIMARY KEY,
    scope TEXT NOT NULL,
    seq INTEGER NOT NULL,
    identity TEXT NOT NULL,
    client_upload_id TEXT NOT NULL,
    target_kind TEXT NOT NULL,
    target_id INTEGER NOT NULL,
    target_name TEXT NOT NULL,
    name TEXT NOT NULL,
    path TEXT,
    has_blob INTEGER NOT NULL DEFAULT 0,
    meta TEXT,
    status TEXT NOT NULL,
    error TEXT,
    original_size INTEGER NOT NULL DEFAULT 0,
    final_size INTEGER,
    resized INTEGER,
    retrying INTEGER,
    started_at INTEGER,
    claimed_by TEXT,
    updated_at INTEGER NOT NULL
  )`,
  "CREATE UNIQUE INDEX IF NOT EXISTS ux_upload_queue_identity ON upload_queue (scope, identity)",
  "CREATE INDEX IF NOT EXISTS ix_upload_queue_pick ON upload_queue (scope, status, seq)",
  // the claims of other instances, looked over before every claim, found without reading the rows
  // that are free, held or this instance's own (see reclaimDead)
  "CREATE INDEX IF NOT EXISTS ix_upload_queue_claim ON upload_queue (claimed_by)",
  // the refresh's counts (by status and hold, and the active rows by target) read from the index
  // alone: they read every row of the scope, and through the pick index each row was also looked up
  // in the table (a 10,300-row queue: 32 ms a refresh, four refreshes a second, each holding the
  // database while the rows being sent waited)
  "CREATE INDEX IF NOT EXISTS ix_upload_queue_counts ON upload_queue (scope, status, claimed_by, target_kind, target_id)",
  "CREATE TABLE IF NOT EXISTS upload_queue_instances (id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL)",
];

/** Held-row condition of one target or of all: SQL text and values. */
function heldWhere(scope: string, target?: UploadTargetRef): { where: string; values: SqlValue[] } {
  const values: SqlValue[] = [scope, HELD_CLAIM];
  let where = "scope = ? AND claimed_by = ?";
  if (target) {
    where += " AND target_kind = ? AND target_id = ?";
    values.push(target.kind, target.id);
  }
  return { where, values };
}

/**
 * What reclaiming does to a row (values: this instance's id, the held claim, the time): a row of
 * this instance goes back to the queue; an unfinished row of another (dead) instance is held; a
 * row in flight is pending again with its retry count cleared; failed and sent rows keep their
 * status and lose the claim.
 */
const reclaimSets = `claimed_by = CASE WHEN claimed_by <> ? AND status IN ('pending', 'resizing', 'uploading') THEN ? ELSE NULL END,
       status = CASE WHEN status IN ('resizing', 'uploading') THEN 'pending' ELSE status END,
       retrying = NULL, updated_at = ?`;

export class SqliteUploadQueue implements UploadQueueStore {
  readonly instanceId: string;
  private readonly now: () => number;
  private db: QueueSql | null = null;
  private seq = 0;

  constructor(
    private readonly connect: () => Promise<QueueSql> = () => Database.load(UPLOADS_DB),
    options: QueueOptions = {},
  ) {
    this.instanceId = options.instanceId ?? uploadInstanceId;
    this.now = options.now ?? Date.now;
  }

  private sql(): QueueSql {
    if (!this.db) throw new Error("fila de envios não aberta");
    return this.db;
  }

  async init(): Promise<void> {
    this.db ??= await this.connect();
    try {
      await this.db.execute("PRAGMA journal_mode=WAL");
    } catch {
      // a database that keeps its rollback journal still works
    }
    for (const statement of schema) await this.db.execute(statement);
    const rows = await this.db.select<{ m: number | null }>("SELECT MAX(seq) AS m FROM upload_queue");
    this.seq = Number(rows[0]?.m ?? 0) || 0;
    await this.heartbeat();
  }

  async insert(scope: string, rows: NewUploadRow[]): Promise<number> {
    let inserted = 0;
    const at = this.now();
    for (let i = 0; i < rows.length; i += INSERT_BATCH) {
      const batch = rows.slice(i, i + INSERT_BATCH);
      const values: SqlValue[] = [];
      for (const r of batch) {
        values.push(
          r.id,
          scope,
          ++this.seq,
          r.identity,
          r.clientUploadId,
          r.targetKind,
          r.targetId,
          r.targetName,
          r.name,
          r.path ?? null,
          r.hasBlob ? 1 : 0,
          metaText(r.meta),
          "pending",
          r.originalSize ?? 0,
          at,
        );
      }
      const groups = batch.map(() => `(${placeholders(15)})`).join(", ");
      const res = await this.sql().execute(
        "INSERT OR IGNORE INTO upload_queue (id, scope, seq, identity, client_upload_id, target_kind, target_id, target_name, name, path, has_blob, meta, status, original_size, updated_at) VALUES " +
          groups,
        values,
      );
      inserted += Number(res.rowsAffected) || 0;
    }
    return inserted;
  }

  async patch(id: string, patch: UploadRowPatch): Promise<void> {
    const { sets, values } = patchAssignments(patch);
    if (sets.length === 0) return;
    await this.sql().execute(`UPDATE upload_queue SET ${sets.join(", ")}, updated_at = ? WHERE id = ?`, [
      ...values,
      this.now(),
      id,
    ]);
  }

  async remove(id: string): Promise<void> {
    await this.sql().execute("DELETE FROM upload_queue WHERE id = ?", [id]);
  }

  async removeMany(scope: string, statuses: UploadStatus[]): Promise<void> {
    if (statuses.length === 0) return;
    await this.sql().execute(
      `DELETE FROM upload_queue WHERE scope = ? AND status IN (${placeholders(statuses.length)})`,
      [scope, ...statuses],
    );
  }

  async claimNext(scope: string): Promise<UploadQueueRecord | null> {
    // The statements run in the order handed over: the rows of dead instances are settled (held)
    // before the pick, so none of them is taken without the user's word. The pick and the claim are one statement, so no other window can take the row
    // between them, and the row comes back as it was picked (claimed_by is not among its fields).
    const reclaimed = this.reclaimDead(scope);
    const claimed = this.sql().select<QueueRow>(
      `UPDATE upload_queue SET claimed_by = ?, updated_at = ? WHERE id = (SELECT id FROM upload_queue WHERE scope = ? AND status = 'pending' AND claimed_by IS NULL ORDER BY seq LIMIT 1) AND claimed_by IS NULL AND status = 'pending' RETURNING ${recordColumns}`,
      [this.instanceId, this.now(), scope],
    );
    const [, rows] = await Promise.all([reclaimed, claimed]);
    return rows[0] ? recordOf(rows[0]) : null;
  }

  async release(id: string, patch: UploadRowPatch = {}): Promise<void> {
    const { sets, values } = patchAssignments(patch);
    await this.sql().execute(
      `UPDATE upload_queue SET claimed_by = NULL, ${[...sets, "updated_at = ?"].join(", ")} WHERE id = ?`,
      [...values, this.now(), id],
    );
  }

  async releaseAll(scope: string, statuses: UploadStatus[], patch: UploadRowPatch): Promise<void> {
    if (statuses.length === 0) return;
    const { sets, values } = patchAssignments(patch);
    await this.sql().execute(
      `UPDATE upload_queue SET claimed_by = NULL, ${[...sets, "updated_at = ?"].join(", ")} WHERE scope = ? AND status IN (${placeholders(statuses.length)})`,
      [...values, this.now(), scope, ...statuses],
    );
  }

  async counts(scope: string): Promise<UploadCounts> {
    const rows = await this.sql().select<{ status: string; held: number; n: number }>(
      "SELECT status, CASE WHEN claimed_by = ? THEN 1 ELSE 0 END AS held, COUNT(*) AS n FROM upload_queue WHERE scope = ? GROUP BY status, held",
      [HELD_CLAIM, scope],
    );
    return countsOf(rows);
  }

  async activeByTarget(scope: string): Promise<Map<string, number>> {
    const rows = await this.sql().select<{ target_kind: string; target_id: number; n: number }>(
      `SELECT target_kind, target_id, COUNT(*) AS n FROM upload_queue WHERE scope = ? AND status IN (${placeholders(activeStatuses.length)}) AND (claimed_by IS NULL OR claimed_by <> ?) GROUP BY target_kind, target_id`,
      [scope, ...activeStatuses, HELD_CLAIM],
    );
    return new Map(rows.map((r) => [targetKey(r.target_kind, Number(r.target_id)), Number(r.n)]));
  }

  async window(scope: string, limit: number): Promise<UploadQueueRecord[]> {
    const rows = await this.sql().select<QueueRow>(
      `SELECT ${recordColumns} FROM upload_queue WHERE scope = ? AND status <> 'done' AND (claimed_by IS NULL OR claimed_by <> ?)
       ORDER BY CASE status WHEN 'uploading' THEN 0 WHEN 'resizing' THEN 1 WHEN 'error' THEN 2 ELSE 3 END, seq LIMIT ?`,
      [scope, HELD_CLAIM, limit],
    );
    return rows.map(recordOf);
  }

  async errors(scope: string, limit: number): Promise<UploadQueueRecord[]> {
    const rows = await this.sql().select<QueueRow>(
      `SELECT ${recordColumns} FROM upload_queue WHERE scope = ? AND status = 'error' ORDER BY seq LIMIT ?`,
      [scope, limit],
    );
    return rows.map(recordOf);
  }

  async allIds(): Promise<string[]> {
    const rows = await this.sql().select<{ id: string }>("SELECT id FROM upload_queue");
    return rows.map((r) => r.id);
  }

  async ids(scope: string, statuses: UploadStatus[]): Promise<string[]> {
    if (statuses.length === 0) return [];
    const rows = await this.sql().select<{ id: string }>(
      `SELECT id FROM upload_queue WHERE scope = ? AND status IN (${placeholders(statuses.length)}) ORDER BY seq`,
      [scope, ...statuses],
    );
    return rows.map((r) => r.id);
  }

  /**
   * Frees the scope's claims of this instance and of instances silent for 45 s, and purges old
   * instances. This instance's rows go back to the queue; the unfinished rows of a dead instance
   * are held (see reclaimDead).
   */
  async reclaimAbandoned(scope: string): Promise<void> {
    const now = this.now();
    await this.sql().execute(
      `UPDATE upload_queue SET ${reclaimSets}
       WHERE scope = ? AND claimed_by IS NOT NULL AND claimed_by <> ?
         AND (claimed_by = ? OR claimed_by NOT IN (SELECT id FROM upload_queue_instances WHERE seen_at > ?))`,
      [this.instanceId, HELD_CLAIM, now, scope, HELD_CLAIM, this.instanceId, now - INSTANCE_ALIVE_MS],
    );
    await this.sql().execute("DELETE FROM upload_queue_instances WHERE seen_at < ?", [now - INSTANCE_PURGE_MS]);
  }

  /**
   * Frees the claims of instances silent for 45 s (never this one's, never held ones), in one scope
   * or in all; answers how many rows changed. A dead window's unfinished rows are held: they were
   * cut off mid-way, and like the rows left waiting at a start they go up again only when the user
   * says so. Its failed and sent rows just lose the claim.
   */
  async reclaimDead(scope: string | null): Promise<number> {
    const now = this.now();
    // claimed, and neither held nor this instance's: the claim index's ranges around those two
    // values, so that a long queue's free rows and this instance's finished ones are not read
    // (the scope is checked row by row: its index would read them all)
    const [lo, hi] = [HELD_CLAIM, this.instanceId].sort();
    const values: SqlValue[] = [this.instanceId, HELD_CLAIM, now, lo, lo, hi, hi, now - INSTANCE_ALIVE_MS];
    let where =
      "(claimed_by < ? OR (claimed_by > ? AND claimed_by < ?) OR claimed_by > ?) AND claimed_by NOT IN (SELECT id FROM upload_queue_instances WHERE seen_at > ?)";
    if (scope !== null) {
      where += " AND +scope = ?";
      values.push(scope);
    }
    const r = await this.sql().execute(`UPDATE upload_queue SET ${reclaimSets} WHERE ${where}`, values);
    return r.rowsAffected;
  }

  async heartbeat(): Promise<void> {
    await this.sql().execute(
      "INSERT INTO upload_queue_instances (id, seen_at) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET seen_at = excluded.seen_at",
      [this.instanceId, this.now()],
    );
  }

  async holdPending(scope: string): Promise<void> {
    await this.sql().execute(
      "UPDATE upload_queue SET claimed_by = ?, updated_at = ? WHERE scope = ? AND status = 'pending' AND claimed_by IS NULL",
      [HELD_CLAIM, this.now(), scope],
    );
  }

  async heldTargets(scope: string): Promise<HeldUploadTarget[]> {
    const rows = await this.sql().select<{
      target_kind: UploadTargetKind;
      target_id: number;
      target_name: string | null;
      n: number;
    }>(
      "SELECT target_kind, target_id, MIN(target_name) AS target_name, COUNT(*) AS n, MIN(seq) AS first_seq FROM upload_queue WHERE scope = ? AND claimed_by = ? GROUP BY target_kind, target_id ORDER BY first_seq",
      [scope, HELD_CLAIM],
    );
    return rows.map(heldTargetOf);
  }

  async snapshot(scope: string, limit: number): Promise<UploadSnapshot> {
    // One statement, one answer: the five reads of a refresh as parts of a compound SELECT over
    // the row columns (aggregate parts fill theirs with NULL), each part in its own order.
    const values: SqlValue[] = [];
    const part = (no: number, extra: Record<string, string>, rest: string, vals: SqlValue[]) => {
      values.push(...vals);
      const cols = ["part", "n", "held", "ord", ...recordColumns.split(", ")].map(
        (c) => `${extra[c] ?? (c === "part" ? String(no) : "NULL")} AS ${c}`,
      );
      return `SELECT * FROM (SELECT ${cols.join(", ")} FROM upload_queue ${rest})`;
    };
    const row = Object.fromEntries(recordColumns.split(", ").map((c) => [c, c]));
    const sql = [
      part(
        0,
        { n: "COUNT(*)", held: "CASE WHEN claimed_by = ? THEN 1 ELSE 0 END", status: "status" },
        "WHERE scope = ? GROUP BY status, held",
        [HELD_CLAIM, scope],
      ),
      part(
        1,
        { n: "COUNT(*)", target_kind: "target_kind", target_id: "target_id" },
        `WHERE scope = ? AND status IN (${placeholders(activeStatuses.length)}) AND (claimed_by IS NULL OR claimed_by <> ?) GROUP BY target_kind, target_id`,
        [scope, ...activeStatuses, HELD_CLAIM],
      ),
      // the window: the first rows of each shown status in display rank, each read from the pick
      // index in seq order (a long queue is not sorted whole); cut to the limit below
      ...windowStatuses.map((status, ord) =>
        part(
          2,
          { ...row, ord: String(ord) },
          "WHERE scope = ? AND status = ? AND (claimed_by IS NULL OR claimed_by <> ?) ORDER BY seq LIMIT ?",
          [scope, status, HELD_CLAIM, limit],
        ),
      ),
      part(3, row, "WHERE scope = ? AND status = 'error' ORDER BY seq LIMIT ?", [scope, limit]),
      part(
        4,
        {
          n: "COUNT(*)",
          target_kind: "target_kind",
          target_id: "target_id",
          target_name: "MIN(target_name)",
          seq: "MIN(seq)",
        },
        "WHERE scope = ? AND claimed_by = ? GROUP BY target_kind, target_id",
        [scope, HELD_CLAIM],
      ),
    ].join(" UNION ALL ");
    const rows = await this.sql().select<QueueRow & { part: number; n: number; held: number }>(
      `${sql} ORDER BY part, ord, seq`,
      values,
    );
    const of = (no: number) => rows.filter((r) => Number(r.part) === no);
    return {
      counts: countsOf(of(0)),
      activeByTarget: new Map(of(1).map((r) => [targetKey(r.target_kind, Number(r.target_id)), Number(r.n)])),
      window: of(2).slice(0, limit).map(recordOf),
      errors: of(3).map(recordOf),
      heldTargets: of(4).map(heldTargetOf),
    };
  }

  async heldIds(scope: string, target?: UploadTargetRef): Promise<string[]> {
    const { where, values } = heldWhere(scope, target);
    const rows = await this.sql().select<{ id: string }>(
      `SELECT id FROM upload_queue WHERE ${where} ORDER BY seq`,
      values,
    );
    return rows.map((r) => r.id);
  }

  async releaseHeld(scope: string, target?: UploadTargetRef): Promise<void> {
    const { where, values } = heldWhere(scope, target);
    await this.sql().execute(`UPDATE upload_queue SET claimed_by = NULL, updated_at = ? WHERE ${where}`, [
      this.now(),
      ...values,
    ]);
  }

  async removeHeld(scope: string, target?: UploadTargetRef): Promise<void> {
    const { where, values } = heldWhere(scope, target);
    await this.sql().execute(`DELETE FROM upload_queue WHERE ${where}`, values);
  }
}

// ---- memory store -----------------------------------------------------------------------------

interface MemoryRow {
  rec: UploadQueueRecord;
  scope: string;
  identity: string;
  claimedBy: string | null;
}

/** Applies a patch to a record: present keys only, absent values delete the field. */
function applyPatch(rec: UploadQueueRecord, patch: UploadRowPatch): void {
  const target = rec as unknown as Record<string, unknown>;
  for (const [key] of patchColumns) {
    if (!Object.prototype.hasOwnProperty.call(patch, key)) continue;
    const v = patch[key];
    if (v === undefined || v === null) {
      if (key === "originalSize") rec.originalSize = 0;
      else delete target[key];
    } else {
      target[key] = v;
    }
  }
}

const identityKey = (scope: string, identity: string) => `${scope}\n${identity}`;

const copyRecord = (r: UploadQueueRecord): UploadQueueRecord => ({ ...r, ...(r.meta ? { meta: { ...r.meta } } : {}) });

export class MemoryUploadQueue implements UploadQueueStore {
  /** In insertion order, which is seq order. */
  private rows: MemoryRow[] = [];
  /** The rows by id, and the scopes' identities: what an insert and a row's write look up. */
  private readonly byId = new Map<string, MemoryRow>();
  private readonly identities = new Set<string>();
  private seq = 0;
  readonly instanceId: string;

  constructor(options: QueueOptions = {}) {
    this.instanceId = options.instanceId ?? uploadInstanceId;
  }

  /** Removes the rows that match, with their id and identity. */
  private drop(gone: (r: MemoryRow) => boolean): void {
    this.rows = this.rows.filter((r) => {
      if (!gone(r)) return true;
      this.byId.delete(r.rec.id);
      this.identities.delete(identityKey(r.scope, r.identity));
      return false;
    });
  }

  private of(scope: string): MemoryRow[] {
    return this.rows.filter((r) => r.scope === scope);
  }

  private held(scope: string, target?: UploadTargetRef): MemoryRow[] {
    return this.of(scope).filter(
      (r) =>
        r.claimedBy === HELD_CLAIM && (!target || (r.rec.targetKind === target.kind && r.rec.targetId === target.id)),
    );
  }

  async init(): Promise<void> {}

  async heartbeat(): Promise<void> {}

  async insert(scope: string, rows: NewUploadRow[]): Promise<number> {
    let inserted = 0;
    for (const r of rows) {
      if (this.byId.has(r.id) || this.identities.has(identityKey(scope, r.identity))) continue;
      const rec: UploadQueueRecord = {
        id: r.id,
        seq: ++this.seq,
        clientUploadId: r.clientUploadId,
        name: r.name,
        hasBlob: r.hasBlob,
        targetKind: r.targetKind,
        targetId: r.targetId,
        targetName: r.targetName,
        status: "pending",
        originalSize: r.originalSize ?? 0,
      };
      if (r.path !== undefined && r.path !== null) rec.path = r.path;
      if (r.meta) rec.meta = JSON.parse(JSON.stringify(r.meta)) as UploadMeta;
      const added: MemoryRow = { rec, scope, identity: r.identity, claimedBy: null };
      this.rows.push(added);
      this.byId.set(r.id, added);
      this.identities.add(identityKey(scope, r.identity));
      inserted++;
    }
    return inserted;
  }

  async patch(id: string, patch: UploadRowPatch): Promise<void> {
    const row = this.byId.get(id);
    if (row) applyPatch(row.rec, patch);
  }

  async remove(id: string): Promise<void> {
    this.drop((r) => r.rec.id === id);
  }

  async removeMany(scope: string, statuses: UploadStatus[]): Promise<void> {
    if (statuses.length === 0) return;
    this.drop((r) => r.scope === scope && statuses.includes(r.rec.status));
  }

  async claimNext(scope: string): Promise<UploadQueueRecord | null> {
    // the first free pending row in insertion order has the lowest seq
    const best = this.rows.find((r) => r.scope === scope && r.rec.status === "pending" && r.claimedBy === null);
    if (!best) return null;
    best.claimedBy = this.instanceId;
    return copyRecord(best.rec);
  }

  async release(id: string, patch: UploadRowPatch = {}): Promise<void> {
    const row = this.byId.get(id);
    if (!row) return;
    row.claimedBy = null;
    applyPatch(row.rec, patch);
  }

  async releaseAll(scope: string, statuses: UploadStatus[], patch: UploadRowPatch): Promise<void> {
    if (statuses.length === 0) return;
    for (const r of this.of(scope)) {
      if (!statuses.includes(r.rec.status)) continue;
      r.claimedBy = null;
      applyPatch(r.rec, patch);
    }
  }

  async counts(scope: string): Promise<UploadCounts> {
    const counts = emptyCounts();
    for (const r of this.of(scope)) {
      counts.total++;
      if (r.claimedBy === HELD_CLAIM) counts.held++;
      else counts[r.rec.status]++;
    }
    return counts;
  }

  async activeByTarget(scope: string): Promise<Map<string, number>> {
    const out = new Map<string, number>();
    for (const r of this.of(scope)) {
      if (r.claimedBy === HELD_CLAIM || r.rec.status === "done" || r.rec.status === "error") continue;
      const key = targetKey(r.rec.targetKind, r.rec.targetId);
      out.set(key, (out.get(key) ?? 0) + 1);
    }
    return out;
  }

  async window(scope: string, limit: number): Promise<UploadQueueRecord[]> {
    return this.of(scope)
      .filter((r) => r.rec.status !== "done" && r.claimedBy !== HELD_CLAIM)
      .sort((a, b) => displayRank(a.rec.status) - displayRank(b.rec.status) || a.rec.seq - b.rec.seq)
      .slice(0, limit)
      .map((r) => copyRecord(r.rec));
  }

  async errors(scope: string, limit: number): Promise<UploadQueueRecord[]> {
    return this.of(scope)
      .filter((r) => r.rec.status === "error")
      .sort((a, b) => a.rec.seq - b.rec.seq)
      .slice(0, limit)
      .map((r) => copyRecord(r.rec));
  }

  async allIds(): Promise<string[]> {
    return this.rows.map((r) => r.rec.id);
  }

  async ids(scope: string, statuses: UploadStatus[]): Promise<string[]> {
    if (statuses.length === 0) return [];
    return this.of(scope)
      .filter((r) => statuses.includes(r.rec.status))
      .map((r) => r.rec.id);
  }

  async reclaimAbandoned(scope: string): Promise<void> {
    for (const r of this.of(scope)) {
      if (r.claimedBy === null || r.claimedBy === HELD_CLAIM) continue;
      const unfinished = r.rec.status === "pending" || r.rec.status === "resizing" || r.rec.status === "uploading";
      // as in SQLite: another instance's unfinished rows are held, this one's go back to the queue
      r.claimedBy = unfinished && r.claimedBy !== this.instanceId ? HELD_CLAIM : null;
      if (r.rec.status === "resizing" || r.rec.status === "uploading") r.rec.status = "pending";
      delete r.rec.retrying;
    }
  }

  async holdPending(scope: string): Promise<void> {
    for (const r of this.of(scope)) if (r.rec.status === "pending" && r.claimedBy === null) r.claimedBy = HELD_CLAIM;
  }

  async heldTargets(scope: string): Promise<HeldUploadTarget[]> {
    const groups = new Map<string, HeldUploadTarget>();
    for (const r of this.held(scope)) {
      const key = targetKey(r.rec.targetKind, r.rec.targetId);
      const g = groups.get(key);
      if (g) {
        g.count++;
        if (r.rec.targetName && (g.nome.startsWith("#") || r.rec.targetName < g.nome)) g.nome = r.rec.targetName;
      } else {
        groups.set(key, {
          kind: r.rec.targetKind,
          id: r.rec.targetId,
          nome: r.rec.targetName || `#${r.rec.targetId}`,
          count: 1,
        });
      }
    }
    return [...groups.values()];
  }

  async heldIds(scope: string, target?: UploadTargetRef): Promise<string[]> {
    return this.held(scope, target).map((r) => r.rec.id);
  }

  async snapshot(scope: string, limit: number): Promise<UploadSnapshot> {
    return {
      counts: await this.counts(scope),
      activeByTarget: await this.activeByTarget(scope),
      window: await this.window(scope, limit),
      errors: await this.errors(scope, limit),
      heldTargets: await this.heldTargets(scope),
    };
  }

  async releaseHeld(scope: string, target?: UploadTargetRef): Promise<void> {
    for (const r of this.held(scope, target)) r.claimedBy = null;
  }

  async removeHeld(scope: string, target?: UploadTargetRef): Promise<void> {
    const gone = new Set(this.held(scope, target));
    this.drop((r) => gone.has(r));
  }
}

// ---- the page's store -------------------------------------------------------------------------

let chain: Promise<unknown> = Promise.resolve();

/** Runs writes of this window one after another; a failed write does not stop the next one. */
export function serializeQueueOp<T>(op: () => Promise<T>): Promise<T> {
  const run = chain.then(op, op);
  chain = run.catch(() => undefined);
  return run;
}

/**
 * As serializeQueueOp, for a write of one statement: it starts after every write asked before it,
 * but the next write starts as soon as this one has handed its statement to the database, without
 * waiting for the answer. The shell runs a database's statements in the order they arrive, so the
 * writes keep their order while their answers travel at once.
 */
export function pipelineQueueOp<T>(op: (q: UploadQueueStore) => Promise<T>): Promise<T> {
  let result: Promise<T> | undefined;
  const begun = chain.then(getUploadQueue).then((q) => {
    // an async store method hands its statement over before its first await
    result = op(q);
  });
  chain = begun.catch(() => undefined);
  return begun.then(() => result as Promise<T>);
}

let opened: Promise<UploadQueueStore> | null = null;
let heartbeatTimer: ReturnType<typeof setInterval> | null = null;

async function openStore(): Promise<UploadQueueStore> {
  const desktop = isDesktopShell();
  let store: UploadQueueStore = desktop ? new SqliteUploadQueue() : new MemoryUploadQueue();
  try {
    await store.init();
  } catch (err) {
    console.error("[uploadQueueDb] falha ao abrir o SQLite, usando memória:", err);
    store = new MemoryUploadQueue();
  }
  if (desktop && heartbeatTimer === null) {
    const beating = store;
    heartbeatTimer = setInterval(() => {
      // not behind this window's writes: a late heartbeat would let other windows take our rows
      void (async () => {
        await beating.heartbeat();
        const freed = beating instanceof SqliteUploadQueue ? await beating.reclaimDead(null) : 0;
        // the engines of this page look again: held rows wait in the main window's dialog
        if (freed > 0) window.dispatchEvent(new Event(uploadRowsFreedEvent));
      })().catch(() => {});
    }, HEARTBEAT_MS);
  }
  return store;
}

/** The page's one queue store, opened on the first call. */
export function getUploadQueue(): Promise<UploadQueueStore> {
  opened ??= openStore();
  return opened;
}

/** Test hook: forgets the page's store and stops its heartbeat; a store given is used from then on. */
export function resetUploadQueueForTests(store?: UploadQueueStore): void {
  opened = store ? Promise.resolve(store) : null;
  chain = Promise.resolve();
  if (heartbeatTimer !== null) clearInterval(heartbeatTimer);
  heartbeatTimer = null;
}

const write =
  <A extends unknown[], R>(op: (q: UploadQueueStore, ...args: A) => Promise<R>) =>
  (...args: A): Promise<R> =>
    serializeQueueOp(async () => op(await getUploadQueue(), ...args));
const posted =
  <A extends unknown[], R>(op: (q: UploadQueueStore, ...args: A) => Promise<R>) =>
  (...args: A): Promise<R> =>
    pipelineQueueOp((q) => op(q, ...args));
const read =
  <A extends unknown[], R>(op: (q: UploadQueueStore, ...args: A) => Promise<R>) =>
  async (...args: A): Promise<R> =>
    op(await getUploadQueue(), ...args);

/**
 * The queue operations as the engine calls them: writes in the order asked (one-statement writes
 * pipelined, the others one after another), reads at once.
 */
export const uploadQueue = {
  reclaimAbandoned: write((q, scope: string) => q.reclaimAbandoned(scope)),
  insert: write((q, scope: string, rows: NewUploadRow[]) => q.insert(scope, rows)),
  patch: posted((q, id: string, patch: UploadRowPatch) => q.patch(id, patch)),
  remove: posted((q, id: string) => q.remove(id)),
  removeMany: write((q, scope: string, statuses: UploadStatus[]) => q.removeMany(scope, statuses)),
  /** Claims the scope's next row; `wanted` is asked again when the claim's turn comes. */
  claimNext: posted((q, scope: string, wanted?: () => boolean) =>
    wanted && !wanted() ? Promise.resolve(null) : q.claimNext(scope),
  ),
  release: posted((q, id: string, patch?: UploadRowPatch) => q.release(id, patch)),
  /** Sends every failed row of the scope back to pending. */
  releaseAll: write((q, scope: string) =>
    q.releaseAll(scope, ["error"], { status: "pending", error: undefined, retrying: undefined }),
  ),
  holdPending: write((q, scope: string) => q.holdPending(scope)),
  releaseHeld: write((q, scope: string, target?: UploadTargetRef) => q.releaseHeld(scope, target)),
  removeHeld: write((q, scope: string, target?: UploadTargetRef) => q.removeHeld(scope, target)),
  counts: read((q, scope: string) => q.counts(scope)),
  activeByTarget: read((q, scope: string) => q.activeByTarget(scope)),
  window: read((q, scope: string, limit: number) => q.window(scope, limit)),
  errors: read((q, scope: string, limit: number) => q.errors(scope, limit)),
  ids: read((q, scope: string, statuses: UploadStatus[]) => q.ids(scope, statuses)),
  allIds: read((q) => q.allIds()),
  heldTargets: read((q, scope: string) => q.heldTargets(scope)),
  heldIds: read((q, scope: string, target?: UploadTargetRef) => q.heldIds(scope, target)),
  snapshot: read((q, scope: string, limit: number) => q.snapshot(scope, limit)),
};
