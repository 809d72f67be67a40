// The diagnostics log: a small list of network trouble kept in local storage, shared by every
// window and kept across restarts. Newest first, at most 300 entries; identical entries less
// than 5 s apart fold into one. Every append re-reads the stored list first, so windows that
// append in turn keep each other's entries.

export type DiagnosticSeverity = "ok" | "aviso" | "erro";
export type DiagnosticKind = "tier-queda" | "tier-volta" | "conexao" | "reconexao" | "sondagem" | "http" | "teste";

export interface DiagnosticEntry {
  tipo: DiagnosticKind | string;
  severidade: DiagnosticSeverity;
  base?: string;
  rota?: string;
  status?: number;
  mensagem: string;
  resposta?: string;
  detalhe?: string;
  /** Milliseconds since the epoch of the (last) occurrence; set by the log. */
  em: number;
  /** Occurrences folded into this entry (2 or more). */
  repetidos?: number;
}

export type NewDiagnosticEntry = Omit<DiagnosticEntry, "em" | "repetidos">;

/** Labels of the kinds, as the support report writes them. */
export const diagnosticKindLabels: Readonly<Record<DiagnosticKind, string>> = Object.freeze({
  "tier-queda": "Troca de tier",
  "tier-volta": "Voltou ao principal",
  conexao: "Sem conexão",
  reconexao: "Conexão refeita",
  sondagem: "Causa da falha",
  http: "Erro da API",
  teste: "Teste manual",
});

export const DIAGNOSTICS_STORAGE_KEY = "uploader.diagnostico.v1";
export const DIAGNOSTICS_MAX_ENTRIES = 300;
export const DIAGNOSTICS_FOLD_MS = 5000;
const CLIP_CHARS = 800;

let memory: DiagnosticEntry[] | null = null;
const subscribers = new Set<() => void>();

function isEntry(v: unknown): v is DiagnosticEntry {
  if (v === null || typeof v !== "object") return false;
  const e = v as Record<string, unknown>;
  return typeof e.tipo === "string" && typeof e.em === "number";
}

/** The stored list; null when storage cannot be read at all (then the memory copy stands). */
function readStored(): DiagnosticEntry[] | null {
  let raw: string | null;
  try {
    raw = window.localStorage.getItem(DIAGNOSTICS_STORAGE_KEY);
  } catch {
    return null;
  }
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
  } catch {
    return [];
  }
}

function writeStored(list: DiagnosticEntry[]): void {
  try {
    window.localStorage.setItem(DIAGNOSTICS_STORAGE_KEY, JSON.stringify(list));
  } catch {
    // not persisted; the memory copy still holds it for this window
  }
}

function notify(): void {
  for (const cb of subscribers) {
    try {
      cb();
    } catch (err) {
      console.error("[diagnostico]", err);
    }
  }
}

const same = (a: unknown, b: unknown) => (a ?? undefined) === (b ?? undefined);

/** This window's copy of the log, newest first (read from storage on first use). */
export function getDiagnostics(): readonly DiagnosticEntry[] {
  if (memory === null) memory = readStored() ?? [];
  return memory;
}

/** Drops this window's copy and reads the stored list again (other windows write to it). */
export function reloadDiagnostics(): readonly DiagnosticEntry[] {
  memory = readStored() ?? memory ?? [];
  return memory;
}

/** Appends an entry, folding it into the newest one when it repeats within 5 s. */
export function logDiagnostic(entry: NewDiagnosticEntry): void {
  const list = [...reloadDiagnostics()];
  const now = Date.now();
  const newest = list[0];
  if (
    newest &&
    same(newest.tipo, entry.tipo) &&
    same(newest.rota, entry.rota) &&
    same(newest.base, entry.base) &&
    same(newest.status, entry.status) &&
    now - newest.em < DIAGNOSTICS_FOLD_MS
  ) {
    list[0] = { ...entry, em: now, repetidos: (newest.repetidos ?? 1) + 1 };
  } else {
    list.unshift({ ...entry, em: now });
    list.length = Math.min(list.length, DIAGNOSTICS_MAX_ENTRIES);
  }
  memory = list;
  writeStored(list);
  notify();
}

/** Calls back after every change this window makes to the log; returns the unsubscribe. */
export function subscribeDiagnostics(callback: () => void): () => void {
  subscribers.add(callback);
  return () => {
    subscribers.delete(callback);
  };
}

/** A response body as the log keeps it: trimmed, at most 800 characters; nothing when blank. */
export function clipResponseText(text: string | null | undefined): string | undefined {
  if (!text) return undefined;
  const t = text.trim();
  if (!t) return undefined;
  return t.length > CLIP_CHARS ? `${t.slice(0, CLIP_CHARS)}\n[…]` : t;
}
