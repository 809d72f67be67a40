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
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(historyKey(tenantId)) ?? "null");
    return Array.isArray(parsed) ? (parsed as UploadHistoryEntry[]).slice(0, UPLOAD_HISTORY_LIMIT) : [];
  } catch {
    return [];
  }
}

/** Puts the entry first (replacing one of the same id) and keeps the newest 500. */
export function appendUploadHistory(entry: UploadHistoryEntry): void {
  const key = historyKey(entry.tenantId);
  let before: KeptList;
  try {
    before = storedList(key);
  } catch {
    before = { text: "", ids: [], parts: [] };
  }
  const ids: unknown[] = [entry.id];
  const parts = [JSON.stringify(entry)];
  for (let i = 0; i < before.parts.length && parts.length < UPLOAD_HISTORY_LIMIT; i++) {
    if (before.ids[i] === entry.id) continue;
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
  kept.delete(historyKey(tenantId));
  try {
    window.localStorage.removeItem(historyKey(tenantId));
  } catch {
    // nothing to clear
  }
}
