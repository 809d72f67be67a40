// The pipeline preferences of a tenant, kept in local storage. The NAS configuration lives here
// with its password always blanked: the password itself is in the secret store.
import type { SynologyConfig } from "../nas/synology";

export interface EsteiraPrefs {
  synology?: SynologyConfig;
  [key: string]: unknown;
}

export const esteiraPrefsKey = (tenantId: string | number): string => `kestro_uploader_esteira_prefs_v1:${tenantId}`;

/** The tenant's preferences; {} when absent or unreadable. */
export function loadEsteiraPrefs(tenantId: string | number): EsteiraPrefs {
  try {
    const raw = localStorage.getItem(esteiraPrefsKey(tenantId));
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as EsteiraPrefs) : {};
  } catch {
    return {};
  }
}

export function saveEsteiraPrefs(tenantId: string | number, prefs: EsteiraPrefs): void {
  const stored: EsteiraPrefs = prefs.synology ? { ...prefs, synology: { ...prefs.synology, password: "" } } : prefs;
  try {
    localStorage.setItem(esteiraPrefsKey(tenantId), JSON.stringify(stored));
  } catch {
    // storage full or unavailable: the preferences stay as they were
  }
}
