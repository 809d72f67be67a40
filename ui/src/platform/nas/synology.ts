// The window's NAS session. The native NAS commands are stateless: this module keeps the session
// id with the connection settings, passes both on every call and signs in once more when a call
// fails because the session expired. Every window has its own session (or none); nothing of it
// survives a reload.
import { secretDelete, secretGet, secretSet } from "../auth/secrets";
import { rethrowForUser } from "../errors/userMessage";
import { invokeCommand, isDesktopShell } from "../shell/core";

export interface SynologyConfig {
  host: string;
  port: number;
  https: boolean;
  account: string;
  /** Filled from the secret store; never kept in the preferences. */
  password: string;
  /** NAS folders searched for originals, in the operator's order. */
  folders: string[];
  /** Accept the NAS's own certificate (kept and checked on later connections). */
  allowInvalidCert: boolean;
}

export interface SynoFolder {
  path: string;
  name: string;
}

export interface StemMatch {
  path: string;
  stem: string;
  ext: string;
  isRaw: boolean;
  size: number;
}

export function newSynologyConfig(): SynologyConfig {
  return { host: "", port: 5001, https: true, account: "", password: "", folders: [], allowInvalidCert: false };
}

export const synologyPasswordKey = (tenantId: string | number): string => `synology.password.${tenantId}`;

export const NOT_CONNECTED = "Synology não conectado.";
export const DESKTOP_ONLY = "Synology disponível apenas no app desktop.";

interface SynologySession {
  cfg: SynologyConfig;
  sid: string;
  /** Which connection this is: a re-login only renews the connection it started from. */
  connection: number;
}

let synologySession: SynologySession | null = null;
let connections = 0;

// ---- password ---------------------------------------------------------------------------------

/**
 * The configuration with its password: a password still standing in `cfg` moves to the secret
 * store (callers then write the configuration back blanked); otherwise it is read from the store.
 */
export async function loadSynologyConfig(tenantId: string | number, cfg: SynologyConfig): Promise<SynologyConfig> {
  const key = synologyPasswordKey(tenantId);
  if (cfg.password) {
    await secretSet(key, cfg.password);
    return cfg;
  }
  return { ...cfg, password: (await secretGet(key)) ?? "" };
}

export async function storeSynologyPassword(tenantId: string | number, password: string): Promise<void> {
  const key = synologyPasswordKey(tenantId);
  if (password) await secretSet(key, password);
  else await secretDelete(key);
}

// ---- session ------------------------------------------------------------------------------------

export function isSynologyConnected(): boolean {
  return synologySession !== null;
}

export function getSynologyConfig(): SynologyConfig | null {
  return synologySession?.cfg ?? null;
}

function loginArgs(cfg: SynologyConfig) {
  return {
    host: cfg.host,
    port: cfg.port,
    https: cfg.https,
    account: cfg.account,
    password: cfg.password,
    allowInvalidCert: Boolean(cfg.allowInvalidCert),
  };
}

function sidOf(answer: unknown): string {
  return typeof answer === "string" ? answer : String(answer ?? "");
}

export async function synoConnect(cfg: SynologyConfig): Promise<void> {
  if (!isDesktopShell()) throw new Error(DESKTOP_ONLY);
  const answer = await invokeCommand("syno_login", loginArgs(cfg)).catch(rethrowForUser);
  synologySession = { cfg, sid: sidOf(answer), connection: ++connections };
}

export async function synoDisconnect(): Promise<void> {
  const held = synologySession;
  if (!held) return;
  synologySession = null;
  const { cfg, sid } = held;
  try {
    await invokeCommand("syno_logout", {
      host: cfg.host,
      port: cfg.port,
      https: cfg.https,
      allowInvalidCert: Boolean(cfg.allowInvalidCert),
      sid,
    });
  } catch {
    // the NAS may be unreachable: the session is dropped here anyway
  }
  try {
    await invokeCommand("syno_clear_cache", { host: cfg.host, account: cfg.account });
  } catch {
    // nothing cached, or the cache could not be cleared: not the caller's concern
  }
}

/** Forgets the cached originals and the kept certificate of one NAS and account. */
export function synoClearCache(host: string, account: string): Promise<unknown> {
  return invokeCommand("syno_clear_cache", { host, account });
}

export function isSynologySessionError(error: unknown): boolean {
  const text =
    error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string"
      ? (error as { message: string }).message
      : String(error);
  return /expirad|sess/i.test(text);
}

function requireSynologySession(): SynologySession {
  if (!synologySession) throw new Error(NOT_CONNECTED);
  return synologySession;
}

async function synoRelogin(): Promise<void> {
  const held = requireSynologySession();
  const answer = await invokeCommand("syno_login", loginArgs(held.cfg));
  // a disconnect while signing in wins; so does a new connection made meanwhile
  if (!synologySession) throw new Error(NOT_CONNECTED);
  if (synologySession.connection === held.connection) synologySession = { ...synologySession, sid: sidOf(answer) };
}

async function withRelogin<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return await operation();
  } catch (error) {
    if (!isSynologySessionError(error)) throw error;
  }
  await synoRelogin();
  return operation();
}

function connection(s: SynologySession) {
  return {
    host: s.cfg.host,
    port: s.cfg.port,
    https: s.cfg.https,
    allowInvalidCert: Boolean(s.cfg.allowInvalidCert),
    sid: s.sid,
  };
}

export function synoListFolders(path?: string | null): Promise<SynoFolder[]> {
  return withRelogin(async () => {
    const s = requireSynologySession();
    return invokeCommand<SynoFolder[]>("syno_list_folders", { ...connection(s), path: path ?? "" });
  }).catch(rethrowForUser);
}

export async function synoFindByStems(stems: readonly string[]): Promise<StemMatch[]> {
  if (!synologySession || stems.length === 0 || synologySession.cfg.folders.length === 0) return [];
  return withRelogin(async () => {
    const s = requireSynologySession();
    const { host, port, https, sid, allowInvalidCert } = connection(s);
    return invokeCommand<StemMatch[]>("syno_find_by_stems", {
      host,
      port,
      https,
      sid,
      allowInvalidCert,
      folders: [...s.cfg.folders],
      stems: [...stems],
    });
  }).catch(rethrowForUser);
}

/** Fetches one NAS original into the local cache: the local file path. */
export function synoFetchOriginal(path: string): Promise<string> {
  return withRelogin(async () => {
    const s = requireSynologySession();
    const { host, port, https, sid, allowInvalidCert } = connection(s);
    return invokeCommand<string>("syno_fetch_original", {
      host,
      port,
      https,
      sid,
      allowInvalidCert,
      account: s.cfg.account,
      path,
    });
  }).catch(rethrowForUser);
}

export function addSynologyFolder(folder: string): string[] {
  if (!synologySession) return [];
  const { cfg } = synologySession;
  if (!cfg.folders.includes(folder))
    synologySession = { ...synologySession, cfg: { ...cfg, folders: [...cfg.folders, folder] } };
  return [...synologySession.cfg.folders];
}

export function removeSynologyFolder(folder: string): string[] {
  if (!synologySession) return [];
  const { cfg } = synologySession;
  synologySession = { ...synologySession, cfg: { ...cfg, folders: cfg.folders.filter((f) => f !== folder) } };
  return [...synologySession.cfg.folders];
}

/** Drops the held session without signing out (tests; a fresh page starts this way). */
export function resetSynologySessionForTests(): void {
  synologySession = null;
}
