// The base address ("tier") this window sends its backend calls to. Four interchangeable bases,
// tier 1 first; a call that finds its base down moves on to the next one, and 60 s later the
// next call tries tier 1 again. Each window keeps its own choice and follows the other windows'
// switches through the "uploader:api-tier-changed" and "uploader:api-tier-force-primary" events.
import { apiTierBases } from "../config";
import { logDiagnostic } from "../diagnostics";
import { emitApiTierChanged, onApiTierChanged, onApiTierForcePrimary } from "../events";

export { apiTierBases };

export interface ApiTierState {
  /** 1..4 */
  tier: number;
  /** 0..3 */
  index: number;
  base: string;
  /** Milliseconds since the epoch when this tier became current. */
  desde: number;
}

/** A window on a lower tier tries tier 1 again after this long. */
export const RETURN_TO_PRIMARY_MS = 60_000;

let state: ApiTierState = { tier: 1, index: 0, base: apiTierBases[0], desde: Date.now() };
/** Since when this window has been on a lower tier; 0 on tier 1. */
let lowerTierSince = 0;
const subscribers = new Set<() => void>();

export function getApiTierState(): ApiTierState {
  return state;
}

export function subscribeApiTier(callback: () => void): () => void {
  subscribers.add(callback);
  return () => {
    subscribers.delete(callback);
  };
}

function notify(): void {
  for (const cb of [...subscribers]) {
    try {
      cb();
    } catch (err) {
      console.error("[api]", err);
    }
  }
}

/** Every base address in a text replaced by "tier {n}", with and without its scheme. */
export function maskTierHosts(text: string): string {
  let out = text;
  apiTierBases.forEach((base, i) => {
    const label = `tier ${i + 1}`;
    out = out.split(base).join(label);
    const bare = base.replace(/^https?:\/\//, "");
    if (bare !== base && bare) out = out.split(bare).join(label);
  });
  return out;
}

export function tierNumberOf(base: string): number {
  const i = apiTierBases.indexOf(base);
  return i < 0 ? 0 : i + 1;
}

export function switchApiTier(index: number, silent = false): void {
  if (!Number.isInteger(index) || index < 0 || index >= apiTierBases.length) return;
  const previous = state.index;
  const changed = index !== previous;
  const now = Date.now();
  if (index === 0) lowerTierSince = 0;
  else if (changed) lowerTierSince = now;
  if (!changed) return;
  const base = apiTierBases[index];
  state = { tier: index + 1, index, base, desde: now };
  if (silent) {
    notify();
    return;
  }
  void emitApiTierChanged(index + 1, base);
  if (index > previous) {
    logDiagnostic({
      tipo: "tier-queda",
      severidade: "aviso",
      base,
      mensagem: `Tier ${previous + 1} indisponível, passou para o tier ${index + 1}.`,
    });
  } else {
    logDiagnostic({
      tipo: "tier-volta",
      severidade: "ok",
      base,
      mensagem: `Tier ${index + 1} respondeu de novo, o app voltou para ele.`,
    });
  }
  notify();
}

export function returnToPrimaryTier(): void {
  if (state.index !== 0) switchApiTier(0);
}

/** The index a call starts on: back to tier 1 first when this window has been lower for over 60 s. */
export function currentTierIndex(): number {
  if (state.index > 0 && lowerTierSince > 0 && Date.now() - lowerTierSince > RETURN_TO_PRIMARY_MS) {
    switchApiTier(0);
  }
  return state.index;
}

/** Runs attempt over the bases from the current one on; no wrap-around past tier 4. */
export async function withTierFailover<T>(
  attempt: (base: string) => Promise<T>,
  isFailover: (error: unknown) => boolean,
): Promise<T> {
  const last = apiTierBases.length - 1;
  for (let r = currentTierIndex(); ; r++) {
    try {
      const result = await attempt(apiTierBases[r]);
      switchApiTier(r);
      return result;
    } catch (err) {
      if (r < last && isFailover(err)) {
        switchApiTier(r + 1);
        continue;
      }
      throw err;
    }
  }
}

let listening = false;

/** Follows the other windows' switches (installed once per window when the module loads). */
export function installTierListeners(): void {
  if (listening) return;
  listening = true;
  void onApiTierChanged((p) => {
    const index = Number(p.tier) - 1;
    if (Number.isInteger(index) && index >= 0 && index < apiTierBases.length && index !== state.index) {
      switchApiTier(index, true);
    }
  });
  void onApiTierForcePrimary(() => {
    if (state.index !== 0) switchApiTier(0, true);
  });
}

/** Test hook: back to the state of a freshly loaded window. */
export function resetApiTierForTests(): void {
  state = { tier: 1, index: 0, base: apiTierBases[0], desde: Date.now() };
  lowerTierSince = 0;
  listening = false;
}

installTierListeners();
