// The last step of the photo modes: render each approved photo at full size and hand it to the
// upload engine while the target's queue holds at most 6 active files, wait for the queue to
// drain, and retry failures up to 3 rounds.
import type { Adjustments } from "../pixels/adjustments";
import { isImageFileFault } from "../../platform/uploads/imageHeader";
import { errorText, originalAsJpeg } from "./editJob";
import { loadSourceBlob } from "./finder";
import type { EsteiraFoto, EsteiraState } from "./state";
import { sleep as realSleep } from "../../platform/async/sleep";

export const MAX_ACTIVE = 6;
export const POLL_MS = 600;
export const RETRY_ROUNDS = 3;
export const ROUND_PAUSE_MS = 500;
export const INTERRUPTED = "Envio interrompido.";
/** Polls a round waits at most for the engine to list its released items anew. */
const REFRESH_POLLS = 50;

export type TargetKind = "gallery" | "selecao" | "entrega";

export interface HandoffTarget {
  kind: TargetKind;
  id: number;
  nome?: string;
}

export interface EngineItem {
  id: string | number;
  target: { kind: string; id: number | string };
  status: "pending" | "resizing" | "uploading" | "error" | "done";
  /** Why the item failed, when it did. */
  error?: string | null;
  meta?: Record<string, unknown> | null;
  name?: string;
}

/** The upload engine as the hand-off reads it; every call reads the engine's latest figures. */
export interface HandoffEngine {
  items(): readonly EngineItem[];
  activeCount(kind: TargetKind, id: number): number;
  addFiles(target: HandoffTarget, files: { file: File; name: string; meta: Record<string, unknown> }[]): unknown;
  retryItem(id: EngineItem["id"]): unknown;
  removeItem(id: EngineItem["id"]): unknown;
}

export interface RetryRecord {
  tentativa: number;
  total: number;
}

export interface HandoffCallbacks {
  engine: () => HandoffEngine;
  /** False once the step is gone: waits then end with "Envio interrompido.". */
  alive: () => boolean;
  /** The file names the target already holds; a failure ends the attempt. */
  existingNames: () => Promise<Iterable<string>>;
  render: (foto: EsteiraFoto) => Promise<Blob>;
  onPhase: (phase: "render" | "upload" | "reenvio") => void;
  onProgress: (done: number, total: number) => void;
  onRetry: (r: RetryRecord) => void;
  warnTag: string;
  sleep?: (ms: number) => Promise<void>;
}

/** The photos a hand-off delivers: every one not decided "excluir". */
export const deliveredFotos = (fotos: readonly EsteiraFoto[]) => fotos.filter((f) => f.decisao !== "excluir");

/** The JPEG name of a photo: its last extension replaced by ".jpg", or ".jpg" appended. */
export function jpegName(nomeArquivo: string): string {
  const dot = nomeArquivo.lastIndexOf(".");
  return (dot >= 0 ? nomeArquivo.slice(0, dot) : nomeArquivo) + ".jpg";
}

/**
 * The names the photos are delivered under, in list order: a name already used (case ignored)
 * gets " (n)" before ".jpg" on its n-th repetition, so the target never holds two files of one
 * name.
 */
export function uniqueJpegNames(fotos: readonly EsteiraFoto[]): Map<number, string> {
  const out = new Map<number, string>();
  const seen = new Map<string, number>();
  const used = new Set<string>();
  for (const f of fotos) {
    const name = jpegName(f.nomeArquivo);
    const key = name.toLowerCase();
    let n = seen.get(key) ?? 0;
    let chosen = name;
    while (used.has(chosen.toLowerCase())) {
      n += 1;
      chosen = `${name.slice(0, -4)} (${n}).jpg`;
    }
    seen.set(key, n);
    used.add(chosen.toLowerCase());
    out.set(f.selecaoFotoId, chosen);
  }
  return out;
}

/** The key deliveries compare file names by: trimmed, upper-cased, without its last extension. */
export function nameKey(name: string): string {
  const t = name.trim().toUpperCase();
  const dot = t.lastIndexOf(".");
  return dot > 0 ? t.slice(0, dot) : t;
}

/**
 * The export rule: "original" sends the original's bytes (a PNG or other image the page decodes
 * goes unedited as a JPEG, since the file is named ".jpg"), the others are rendered at full size.
 */
export async function exportFoto(
  foto: EsteiraFoto,
  state: Pick<EsteiraState, "baseAdj" | "exportQuality">,
  renderAlta: (foto: EsteiraFoto, adj: Adjustments, quality: number) => Promise<Blob>,
  loadSource: (foto: EsteiraFoto) => Promise<Blob> = loadSourceBlob,
  asJpeg: (blob: Blob, quality: number) => Promise<Blob> = originalAsJpeg,
): Promise<Blob> {
  if (foto.decisao === "original") return asJpeg(await loadSource(foto), state.exportQuality);
  return renderAlta(foto, foto.adj ?? state.baseAdj, state.exportQuality);
}

const ACTIVE = new Set(["pending", "resizing", "uploading"]);
const ofTarget = (it: EngineItem, t: HandoffTarget) => it.target.kind === t.kind && Number(it.target.id) === t.id;
const fotoIdOf = (it: EngineItem) => {
  const v = it.meta?.selecaoFotoId;
  return typeof v === "number" ? v : null;
};

/** Photos refused for their file (too large, cut short, a format not read here): never retried. */
export class HandoffRefusedError extends Error {
  constructor(
    readonly refused: ReadonlyArray<{ nome: string; motivo: string }>,
    readonly remaining: number,
  ) {
    super(handoffRefusedMessage(refused, remaining));
    this.name = "HandoffRefusedError";
  }
}

export function handoffRefusedMessage(refused: ReadonlyArray<{ nome: string; motivo: string }>, remaining: number) {
  const [first] = refused;
  const more = refused.length > 1 ? ` (e mais ${refused.length - 1})` : "";
  const text = `${refused.length} foto(s) não puderam ser enviadas por um problema no próprio arquivo, não na conexão: ${first.nome}: ${first.motivo}${more}`;
  return remaining > 0 ? `${text} Além disso, ${handoffErrorMessage(remaining)}` : text;
}

/**
 * Sends the photos to the target. Resolves with the number of photos that could not be sent (0
 * on success); rejects when the step goes away or the target's files cannot be read, and with a
 * HandoffRefusedError when photos were refused for their file (those are not retried: decoding
 * the same bytes again fails the same way).
 */
export async function handOff(
  target: HandoffTarget,
  fotos: readonly EsteiraFoto[],
  cb: HandoffCallbacks,
): Promise<number> {
  const sleep = cb.sleep ?? realSleep;
  const waitActive = async (limit: number) => {
    for (;;) {
      if (!cb.alive()) throw new Error(INTERRUPTED);
      if (cb.engine().activeCount(target.kind, target.id) <= limit) return;
      await sleep(POLL_MS);
    }
  };

  const names = uniqueJpegNames(fotos);
  const held = new Set<string>();
  for (const n of await cb.existingNames()) held.add(nameKey(n));

  const items = cb
    .engine()
    .items()
    .filter((it) => ofTarget(it, target));
  const skip = new Set<number>();
  for (const it of items) {
    const id = fotoIdOf(it);
    if (id !== null && (it.status === "done" || ACTIVE.has(it.status))) skip.add(id);
  }
  for (const it of items) if (it.status === "error") await cb.engine().removeItem(it.id);

  const toSend = fotos.filter(
    (f) => !skip.has(f.selecaoFotoId) && !held.has(nameKey(names.get(f.selecaoFotoId) ?? "")),
  );

  const refused = new Map<number, { nome: string; motivo: string }>();
  const pass = async (list: readonly EsteiraFoto[]): Promise<EsteiraFoto[]> => {
    const failed: EsteiraFoto[] = [];
    let done = 0;
    cb.onProgress(0, list.length);
    for (const foto of list) {
      await waitActive(MAX_ACTIVE);
      const name = names.get(foto.selecaoFotoId) ?? jpegName(foto.nomeArquivo);
      try {
        const blob = await cb.render(foto);
        const file = new File([blob], name, { type: "image/jpeg" });
        await cb.engine().addFiles(target, [{ file, name, meta: { selecaoFotoId: foto.selecaoFotoId } }]);
      } catch (err) {
        if (isImageFileFault(err)) refused.set(foto.selecaoFotoId, { nome: foto.nomeArquivo, motivo: errorText(err) });
        else failed.push(foto);
        console.warn(`${cb.warnTag} falha ao renderizar`, foto.nomeArquivo, errorText(err));
      }
      done += 1;
      cb.onProgress(done, list.length);
    }
    return failed;
  };

  cb.onPhase("render");
  let failed = await pass(toSend);
  cb.onPhase("upload");
  // the engine counts a file queued just now from its next refresh on
  if (toSend.length > failed.length) await sleep(POLL_MS);
  await waitActive(0);

  // items the engine refused for their file stay in error as they are: a retry decodes the same bytes
  const fileFault = (it: EngineItem) => isImageFileFault(it.error ?? "");
  const errorItems = () =>
    cb
      .engine()
      .items()
      .filter((it) => ofTarget(it, target) && it.status === "error" && !fileFault(it));
  // The engine lists a released item anew from its next refresh on; until then it still shows
  // the failed one, and a round would end before its retry ran.
  const waitRefreshed = async (released: readonly EngineItem[]) => {
    const old = new Set(released);
    for (
      let i = 0;
      i < REFRESH_POLLS &&
      cb
        .engine()
        .items()
        .some((it) => old.has(it) && it.status === "error");
      i++
    ) {
      if (!cb.alive()) throw new Error(INTERRUPTED);
      await sleep(POLL_MS);
    }
  };
  for (let round = 1; round <= RETRY_ROUNDS; round++) {
    const errors = errorItems();
    if (errors.length === 0 && failed.length === 0) break;
    cb.onRetry({ tentativa: round, total: errors.length + failed.length });
    cb.onPhase("reenvio");
    for (const it of errors) await cb.engine().retryItem(it.id);
    await waitRefreshed(errors);
    failed = await pass(failed);
    await sleep(ROUND_PAUSE_MS);
    await waitActive(0);
  }
  const remaining = errorItems().length + failed.length;
  for (const it of cb.engine().items()) {
    if (!ofTarget(it, target) || it.status !== "error" || !fileFault(it)) continue;
    const id = fotoIdOf(it);
    const foto = fotos.find((f) => f.selecaoFotoId === id);
    refused.set(id ?? -refused.size - 1, { nome: foto?.nomeArquivo ?? it.name ?? "", motivo: it.error ?? "" });
  }
  if (refused.size > 0) throw new HandoffRefusedError([...refused.values()], remaining);
  return remaining;
}

export function handoffErrorMessage(remaining: number): string {
  return `${remaining} foto(s) não puderam ser enviadas mesmo após ${RETRY_ROUNDS} tentativa(s) de reenvio automático. Verifique a conexão e tente novamente.`;
}
