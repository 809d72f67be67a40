// Where the signed-in session lives and how a window finds it at start.
//   window session storage  kestro_uploader_session   a session the user chose not to keep
//   credential store         "session.current"         a kept session, shared by every window
//   local storage            kestro_uploader_session   legacy clear-text copy: read once, removed
// A session the user chose not to keep never reaches the credential store.
import { secretDelete, secretGet, secretSet } from "./secrets";
import type { SessionData, SessionTenant, SessionUser } from "./authApi";

export interface Session {
  token: string;
  user: SessionUser;
  tenant: SessionTenant;
}

/** A session and whether it is kept in the credential store (else this window's session storage). */
export interface StoredSession {
  session: Session;
  kept: boolean;
}

export const SESSION_STORAGE_KEY = "kestro_uploader_session";
export const SESSION_SECRET_KEY = "session.current";

function read(storage: () => Storage, key: string): string | null {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}
function write(storage: () => Storage, key: string, value: string): void {
  try {
    storage().setItem(key, value);
  } catch {
    // storage unavailable: the session lasts as long as this page
  }
}
function remove(storage: () => Storage, key: string): void {
  try {
    storage().removeItem(key);
  } catch {
    // nothing to remove
  }
}
const local = () => window.localStorage;
const perWindow = () => window.sessionStorage;

function parseSession(text: string): Session | null {
  const v: unknown = JSON.parse(text);
  if (v === null || typeof v !== "object") return null;
  const s = v as Record<string, unknown>;
  if (typeof s.token !== "string" || !s.token) return null;
  return {
    ...(s as object),
    token: s.token,
    user: (s.user ?? {}) as SessionUser,
    tenant: (s.tenant ?? {}) as SessionTenant,
  };
}

export function sessionFromData(data: SessionData): Session {
  return { token: data.access_token, user: data.user, tenant: data.tenant };
}

/** Finds this window's session: its session storage first, then the credential store, then the legacy copy. */
export async function restoreSession(): Promise<StoredSession | null> {
  try {
    const s = read(perWindow, SESSION_STORAGE_KEY);
    const legacy = read(local, SESSION_STORAGE_KEY);
    let k: string | null = null;
    try {
      k = await secretGet(SESSION_SECRET_KEY);
    } catch {
      k = null;
    }
    // the clear-text copy of older versions never stays once read
    if (legacy !== null) remove(local, SESSION_STORAGE_KEY);
    if (s !== null) {
      const session = parseSession(s);
      return session ? { session, kept: false } : null;
    }
    if (k !== null) {
      const session = parseSession(k);
      return session ? { session, kept: true } : null;
    }
    if (legacy === null) return null;
    const session = parseSession(legacy);
    if (!session) return null;
    try {
      await secretSet(SESSION_SECRET_KEY, legacy);
      return { session, kept: true };
    } catch {
      write(perWindow, SESSION_STORAGE_KEY, legacy);
      return { session, kept: false };
    }
  } catch {
    return null;
  }
}

/**
 * Stores a new session where the user asked. Kept: the credential store, falling back to this
 * window's session storage when the store refuses. Not kept: the stored copy is deleted (a
 * failure fails the sign-in) and the session lives in this window's session storage only.
 * Resolves with whether the session ended up kept.
 */
export async function storeNewSession(session: Session, keep: boolean): Promise<boolean> {
  const text = JSON.stringify(session);
  let kept = false;
  if (keep) {
    try {
      await secretSet(SESSION_SECRET_KEY, text);
      remove(perWindow, SESSION_STORAGE_KEY);
      kept = true;
    } catch {
      write(perWindow, SESSION_STORAGE_KEY, text);
    }
  } else {
    await secretDelete(SESSION_SECRET_KEY);
    write(perWindow, SESSION_STORAGE_KEY, text);
  }
  remove(local, SESSION_STORAGE_KEY);
  return kept;
}

/** Writes a refreshed session back to the store it came from; errors are ignored. */
export async function rewriteSession(session: Session, kept: boolean): Promise<void> {
  const text = JSON.stringify(session);
  if (kept) {
    await secretSet(SESSION_SECRET_KEY, text).catch(() => {});
  } else {
    write(perWindow, SESSION_STORAGE_KEY, text);
  }
}

/** Removes every copy of the session; the credential store's delete is not awaited. */
export function clearStoredSession(): void {
  remove(local, SESSION_STORAGE_KEY);
  remove(perWindow, SESSION_STORAGE_KEY);
  secretDelete(SESSION_SECRET_KEY).catch(() => {});
}
