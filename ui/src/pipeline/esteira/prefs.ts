// The Esteira's preferences, one record per tenant in local storage. Every caller writes the stored
// record back with its own keys changed, so keys it does not set stay as they were. The NAS record
// never carries its password here: that lives in the secret store.
import { normalizeAdjustments, type Adjustments } from "../pixels/adjustments";

export interface SynologyConfig {
  host: string;
  port: number;
  https: boolean;
  account: string;
  password: string;
  folders: string[];
  allowInvalidCert: boolean;
}

export interface EsteiraPrefs {
  presetId?: string;
  baseAdj?: Adjustments;
  exportQuality?: number;
  notificar?: boolean;
  ultimasPastas?: string[];
  synology?: SynologyConfig;
}

export const prefsKey = (scope: string) => `kestro_uploader_esteira_prefs_v1:${scope}`;

export function loadEsteiraPrefs(scope: string): EsteiraPrefs {
  try {
    const raw = localStorage.getItem(prefsKey(scope));
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const prefs = { ...(parsed as EsteiraPrefs) };
    if (prefs.baseAdj) prefs.baseAdj = normalizeAdjustments(prefs.baseAdj);
    return prefs;
  } catch {
    return {};
  }
}

export function saveEsteiraPrefs(scope: string, prefs: EsteiraPrefs): void {
  try {
    const out: EsteiraPrefs = prefs.synology ? { ...prefs, synology: { ...prefs.synology, password: "" } } : prefs;
    localStorage.setItem(prefsKey(scope), JSON.stringify(out));
  } catch {
    // a full or unavailable storage only loses the preference
  }
}
