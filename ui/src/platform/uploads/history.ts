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
  const list = readUploadHistory(entry.tenantId).filter((e) => e.id !== entry.id);
  list.unshift(entry);
  try {
    window.localStorage.setItem(historyKey(entry.tenantId), JSON.stringify(list.slice(0, UPLOAD_HISTORY_LIMIT)));
  } catch {
    // a full storage keeps the older history
  }
}

export function clearUploadHistory(tenantId: string | number): void {
  try {
    window.localStorage.removeItem(historyKey(tenantId));
  } catch {
    // nothing to clear
  }
}
