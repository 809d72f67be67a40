// Upload options kept in local storage (worker count, automatic or chosen, and gallery originals
// sent unprocessed) and the computer's memory and processors.
import { invokeCommand, isDesktopShell } from "../shell/core";

export const uploadConcurrencyMin = 1;
export const uploadConcurrencyMax = 8;
export const uploadConcurrencyDefault = 8;
export const originalWithoutProcessingEvent = "kestro:original-sem-processamento";

const AUTO_KEY = "kestro_uploader_upload_auto";
const RECOMMENDED_KEY = "kestro_uploader_upload_recommended";
const MANUAL_KEY = "kestro_uploader_upload_concurrency";
const ORIGINAL_KEY = "kestro_uploader_original_sem_processamento";

export interface RamTier {
  label: string;
  /** Upper bound in GB, inclusive; null for the last tier. */
  maxGb: number | null;
  workers: number;
}

export const ramConcurrencyTiers: readonly RamTier[] = Object.freeze([
  { label: "Até 4 GB", maxGb: 4, workers: 2 },
  { label: "4 a 8 GB", maxGb: 8, workers: 4 },
  { label: "8 a 16 GB", maxGb: 16, workers: 6 },
  { label: "Mais de 16 GB", maxGb: null, workers: 8 },
]);

interface NavigatorExtras {
  deviceMemory?: number;
  hardwareConcurrency?: number;
  connection?: { saveData?: boolean; effectiveType?: string };
}

function nav(): NavigatorExtras {
  return (typeof navigator !== "undefined" ? navigator : {}) as NavigatorExtras;
}

function storageGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // the option lasts for this page only
  }
}

export function clampConcurrency(n: number): number {
  return Math.min(uploadConcurrencyMax, Math.max(uploadConcurrencyMin, Math.round(n)));
}

/** A stored count that is a number above 0, clamped; else null. */
function storedCount(key: string): number | null {
  const raw = storageGet(key);
  if (raw === null || raw.trim() === "") return null;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? clampConcurrency(n) : null;
}

export function ramTierIndex(ramGb: number | null): number {
  if (ramGb === null || !Number.isFinite(ramGb)) return -1;
  return ramConcurrencyTiers.findIndex((t) => t.maxGb === null || ramGb <= t.maxGb);
}

export function recommendedConcurrencyForRam(ramGb: number | null): number {
  const i = ramTierIndex(ramGb);
  return i < 0 ? 4 : ramConcurrencyTiers[i].workers;
}

export function isAutoConcurrency(): boolean {
  return storageGet(AUTO_KEY) !== "false";
}

export function setAutoConcurrency(auto: boolean): void {
  storageSet(AUTO_KEY, auto ? "true" : "false");
}

export function setRecommendedConcurrency(n: number): void {
  storageSet(RECOMMENDED_KEY, String(clampConcurrency(n)));
}

export function setManualConcurrency(n: number): void {
  storageSet(MANUAL_KEY, String(clampConcurrency(n)));
}

function browserRamGb(): number | null {
  const m = nav().deviceMemory;
  return typeof m === "number" && m > 0 ? m : null;
}

/** How many files are sent at once. */
export function uploadConcurrency(): number {
  if (!isAutoConcurrency()) return storedCount(MANUAL_KEY) ?? uploadConcurrencyDefault;
  let n = storedCount(RECOMMENDED_KEY) ?? recommendedConcurrencyForRam(browserRamGb());
  const conn = nav().connection;
  if (conn?.saveData || conn?.effectiveType === "2g" || conn?.effectiveType === "slow-2g") n = 1;
  else if (conn?.effectiveType === "3g") n = Math.min(n, 2);
  return clampConcurrency(n);
}

export function isOriginalWithoutProcessing(): boolean {
  return storageGet(ORIGINAL_KEY) === "true";
}

export function setOriginalWithoutProcessing(on: boolean): void {
  storageSet(ORIGINAL_KEY, on ? "true" : "false");
  window.dispatchEvent(new CustomEvent<boolean>(originalWithoutProcessingEvent, { detail: on }));
}

export interface SystemInfo {
  ramGb: number | null;
  cpuCount: number;
}

/** Memory and processors of this computer (the browser's figures outside the shell). */
export async function getSystemInfo(): Promise<SystemInfo> {
  if (isDesktopShell()) {
    try {
      const info = await invokeCommand<{ totalMemBytes?: number; cpuCount?: number }>("system_info");
      const total = Number(info?.totalMemBytes ?? 0);
      return { ramGb: total > 0 ? total / 1024 ** 3 : null, cpuCount: Number(info?.cpuCount ?? 0) || 0 };
    } catch {
      // the browser's figures below
    }
  }
  const cpus = nav().hardwareConcurrency;
  return { ramGb: browserRamGb(), cpuCount: typeof cpus === "number" && cpus > 0 ? cpus : 0 };
}
