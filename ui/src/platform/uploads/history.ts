// The local history of finished uploads, per tenant, newest first, at most 500 entries.
import type { UploadTargetKind } from "./queue";

export interface UploadHistoryEntry {
  /** clientUploadId, ":" and the status. */
  id: string;
  clientUploadId: string;
  tenantId: string | number;
  targetKind: UploadTargetKind;
  targetId: number;
  targetName: string;
  fileName: string;
  status: "success" | "error";
  originalSize: number;
  finalSize?: number;
  startedAt: number;
  completedAt: number;
  durationMs: number;
  error?: string;
}

export const UPLOAD_HISTORY_LIMIT = 500;

const historyKey = (tenantId: string | number) => `kestro_uploader_history_${tenantId}`;

/**
 * A tenant's list as this page last wrote or read it: the stored text, and each entry's id and JSON
 * text. Every finished row writes the list again; with the list kept here, a write costs joining
 * texts instead of parsing and serialising the whole list. The stored text is still read each time:
 * when another window (or anyone) has changed it since, it is parsed again.
 */
interface KeptList {
  text: string;
  ids: unknown[];
  parts: string[];
}

const kept = new Map<string, KeptList>();

function storedList(key: string): KeptList {
  const text = window.localStorage.getItem(key) ?? "";
  const known = kept.get(key);
  if (known && known.text === text) return known;
  let entries: unknown[] = [];
  try {
    const parsed: unknown = JSON.parse(text || "null");
    if (Array.isArray(parsed)) entries = parsed.slice(0, UPLOAD_HISTORY_LIMIT);
  } catch {
    // an unreadable list is read as empty
  }
  const list: KeptList = {
    text,
    ids: entries.map((e) => (e !== null && typeof e === "object" ? (e as { id?: unknown }).id : undefined)),
    parts: entries.map((e) => JSON.stringify(e) ?? "null"),
  };
  kept.set(key, list);
  return list;
}

export function readUploadHistory(tenantId: string | number): UploadHistoryEntry[] {
  flushUploadHistory();
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(historyKey(tenantId)) ?? "null");
    return Array.isArray(parsed) ? (parsed as UploadHistoryEntry[]).slice(0, UPLOAD_HISTORY_LIMIT) : [];
  } catch {
    return [];
  }
}

/**
 * Least time between two writes of the lists. Every write stores a tenant's whole list again (up
 * to 500 entries, some 150 KB, which local storage copies to its own process and into its
 * database): written at every finished row, that cost grew with the list and slowed the sending.
 * An entry finished after a quiet spell is written at once; those that follow within this time
 * wait for it and go together as one write.
 */
export const HISTORY_WRITE_MS = 500;

/** Entries of this page not yet written, per storage key, oldest first. */
const unwritten = new Map<string, UploadHistoryEntry[]>();
let lastWrite = Number.NEGATIVE_INFINITY;
let writeTimer: ReturnType<typeof setTimeout> | null = null;
let hideHooked = false;

/** Puts the entry first (replacing one of the same id) and keeps the newest 500. */
export function appendUploadHistory(entry: UploadHistoryEntry): void {
  const key = historyKey(entry.tenantId);
  const list = unwritten.get(key);
  if (list) list.push(entry);
  else unwritten.set(key, [entry]);
  if (!hideHooked) {
    hideHooked = true;
    // a window closed or reloaded keeps what it has finished
    window.addEventListener("pagehide", flushUploadHistory);
  }
  if (writeTimer !== null) return;
  const wait = lastWrite + HISTORY_WRITE_MS - Date.now();
  if (wait <= 0) flushUploadHistory();
  else writeTimer = setTimeout(flushUploadHistory, wait);
}

/** Writes the entries that wait, each tenant's list once. */
export function flushUploadHistory(): void {
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
  if (unwritten.size === 0) return;
  lastWrite = Date.now();
  const lists = [...unwritten];
  unwritten.clear();
  for (const [key, entries] of lists) writeList(key, entries);
}

/** The stored list with the entries (oldest first) put first, as if appended one by one. */
function writeList(key: string, entries: UploadHistoryEntry[]): void {
  let before: KeptList;
  try {
    before = storedList(key);
  } catch {
    before = { text: "", ids: [], parts: [] };
  }
  const seen = new Set<unknown>();
  const ids: unknown[] = [];
  const parts: string[] = [];
  for (let i = entries.length - 1; i >= 0 && parts.length < UPLOAD_HISTORY_LIMIT; i--) {
    const e = entries[i];
    if (seen.has(e.id)) continue;
    seen.add(e.id);
    ids.push(e.id);
    parts.push(JSON.stringify(e));
  }
  for (let i = 0; i < before.parts.length && parts.length < UPLOAD_HISTORY_LIMIT; i++) {
    if (seen.has(before.ids[i])) continue;
    ids.push(before.ids[i]);
    parts.push(before.parts[i]);
  }
  const text = `[${parts.join(",")}]`;
  try {
    window.localStorage.setItem(key, text);
    kept.set(key, { text, ids, parts });
  } catch {
    // a full storage keeps the older history
  }
}

export function clearUploadHistory(tenantId: string | number): void {
  // entries finished before the clear go with it
  unwritten.delete(historyKey(tenantId));
  kept.delete(historyKey(tenantId));
  try {
    window.localStorage.removeItem(historyKey(tenantId));
  } catch {
    // nothing to clear
  }
}

/** Test hook: forgets the entries not yet written and the time of the last write. */
export function resetUploadHistoryForTests(): void {
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
  unwritten.clear();
  kept.clear();
  lastWrite = Number.NEGATIVE_INFINITY;
}
