// The Esteira's view of the tenant's pipeline preferences (kept by the settings module): the keys
// it reads and writes, with the base adjustments normalised on reading.
import {
  loadEsteiraPrefs as loadStored,
  saveEsteiraPrefs as saveStored,
  esteiraPrefsKey,
  type EsteiraPrefs as StoredPrefs,
} from "../../platform/settings/esteiraPrefs";
import type { SynologyConfig } from "../../platform/nas/synology";
import { normalizeAdjustments, type Adjustments } from "../pixels/adjustments";

export type { SynologyConfig };

export interface EsteiraPrefs {
  presetId?: string;
  baseAdj?: Adjustments;
  exportQuality?: number;
  notificar?: boolean;
  ultimasPastas?: string[];
  synology?: SynologyConfig;
  [key: string]: unknown;
}

export const prefsKey = esteiraPrefsKey;

export function loadEsteiraPrefs(scope: string): EsteiraPrefs {
  const prefs = loadStored(scope) as EsteiraPrefs;
  return prefs.baseAdj ? { ...prefs, baseAdj: normalizeAdjustments(prefs.baseAdj) } : prefs;
}

export function saveEsteiraPrefs(scope: string, prefs: EsteiraPrefs): void {
  saveStored(scope, prefs as StoredPrefs);
}
