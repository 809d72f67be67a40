// Finds every selected photo's best original: a RAW on this computer, any local image, a RAW on
// the NAS, any NAS image, the selection's cloud copy, or nothing; and reads an original's bytes.
import { extensionOf, fileNameOf, isRawPath } from "../../platform/files/nativeFiles";
import { ImageFileError } from "../../platform/uploads/imageHeader";
import { esteiraServices, type StemMatch } from "./services";
import type { EsteiraFoto, FonteOriginal } from "./state";

export type { StemMatch } from "./services";
export type { FonteOriginal } from "./state";

export const SEARCH_TIMEOUT_MS = 120_000;
export const SEARCH_TIMEOUT_MESSAGE = "A busca nas pastas demorou demais. Verifique se o volume está acessível.";
export const SOURCE_NOT_FOUND = "Arquivo fonte não encontrado.";
const ORIGINAL_SUFFIX = "_original";

export function fonteLabel(tipo: string | null | undefined): string {
  switch (tipo) {
    case "raw-local":
      return "RAW";
    case "jpeg-local":
      return "Local";
    case "s3":
      return "Nuvem";
    default:
      return "Não encontrada";
  }
}

/** The name without its last extension, lower-cased, with a trailing "_original" removed. */
export function originalStem(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const stem = (dot > 0 ? fileName.slice(0, dot) : fileName).toLowerCase();
  return stem.endsWith(ORIGINAL_SUFFIX) ? stem.slice(0, -ORIGINAL_SUFFIX.length) : stem;
}

/** The stems a search must ask for to find a photo's stem and its "_original" twin. */
export function searchStems(stems: Iterable<string>): string[] {
  const out = new Set<string>();
  for (const s of stems) {
    out.add(s);
    out.add(s + ORIGINAL_SUFFIX);
  }
  return [...out];
}

export function matchesForStem(stem: string, matches: readonly StemMatch[]): StemMatch[] {
  const twin = stem + ORIGINAL_SUFFIX;
  return matches.filter((m) => m.stem === stem || m.stem === twin);
}

/**
 * The matches grouped by stem once, so that looking up every photo stays linear in the number of
 * photos plus matches. Each lookup answers the matches in their original order.
 */
export class MatchIndex {
  private readonly byStem = new Map<string, number[]>();

  constructor(readonly matches: readonly StemMatch[]) {
    matches.forEach((m, i) => {
      const list = this.byStem.get(m.stem);
      if (list) list.push(i);
      else this.byStem.set(m.stem, [i]);
    });
  }

  forStem(stem: string): StemMatch[] {
    const a = this.byStem.get(stem) ?? [];
    const b = this.byStem.get(stem + ORIGINAL_SUFFIX) ?? [];
    if (b.length === 0) return a.map((i) => this.matches[i]);
    if (a.length === 0) return b.map((i) => this.matches[i]);
    const out: StemMatch[] = [];
    let x = 0;
    let y = 0;
    while (x < a.length || y < b.length) {
      if (y >= b.length || (x < a.length && a[x] < b[y])) out.push(this.matches[a[x++]]);
      else out.push(this.matches[b[y++]]);
    }
    return out;
  }
}

/**
 * Originals the Esteira cannot open: the page decodes JPEG, PNG, WebP and BMP, and the shell
 * develops RAW files at full size, but nothing here reads TIFF or HEIC at full size.
 */
const UNREADABLE_ORIGINALS: Record<string, string> = { tif: "TIFF", tiff: "TIFF", heic: "HEIC", heif: "HEIC" };

/** Why an original cannot be edited or delivered, or null when it can. */
export function originalRefusal(path: string): string | null {
  const kind = UNREADABLE_ORIGINALS[extensionOf(path)];
  if (!kind) return null;
  return `${fileNameOf(path)}: originais ${kind} não são lidos pela esteira. Exporte o original em JPEG ou use o RAW.`;
}

function resolveFrom(
  urlOriginal: string | null | undefined,
  allLocal: StemMatch[],
  allNas: StemMatch[],
): FonteOriginal {
  const usable = (m: StemMatch) => originalRefusal(m.path) === null;
  const local = allLocal.filter(usable);
  const nas = allNas.filter(usable);
  const refused = [...allLocal, ...allNas].find((m) => !usable(m));
  const fonte = resolveUsable(urlOriginal, local, nas);
  // a match left out is told on the card, so the operator knows why it was not taken
  if (refused && fonte.localPath === undefined && fonte.syno === undefined) {
    fonte.motivo = originalRefusal(refused.path) ?? undefined;
  }
  return fonte;
}

function resolveUsable(urlOriginal: string | null | undefined, local: StemMatch[], nas: StemMatch[]): FonteOriginal {
  if (local.length > 0) {
    const raw = local.find((m) => m.isRaw);
    const chosen = raw ?? local[0];
    const fonte: FonteOriginal = { tipo: raw ? "raw-local" : "jpeg-local", localPath: chosen.path };
    if (local.length > 1) fonte.candidatos = local.map((m) => m.path);
    return fonte;
  }
  if (nas.length > 0) {
    const chosen = nas.find((m) => m.isRaw) ?? nas[0];
    const fonte: FonteOriginal = {
      tipo: chosen.isRaw ? "raw-local" : "jpeg-local",
      syno: { path: chosen.path, isRaw: chosen.isRaw },
    };
    if (nas.length > 1) fonte.candidatos = nas.map((m) => m.path);
    return fonte;
  }
  return urlOriginal ? { tipo: "s3" } : { tipo: "nao-encontrada" };
}

export function resolveSource(
  fileName: string,
  urlOriginal: string | null | undefined,
  localMatches: readonly StemMatch[],
  nasMatches: readonly StemMatch[],
): FonteOriginal {
  const stem = originalStem(fileName);
  return resolveFrom(urlOriginal, matchesForStem(stem, localMatches), matchesForStem(stem, nasMatches));
}

/** The native search of the folders, given up after 120 s (its late answer is ignored). */
export async function findLocalOriginals(dirs: readonly string[], stems: readonly string[]): Promise<StemMatch[]> {
  const svc = esteiraServices();
  if (!svc.desktop() || dirs.length === 0 || stems.length === 0) return [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(SEARCH_TIMEOUT_MESSAGE)), SEARCH_TIMEOUT_MS);
  });
  try {
    return await Promise.race([svc.findImagesByStems([...dirs], [...stems], 6), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/** Every photo with a new source; the NAS is asked only for stems without a local match. */
export async function findOriginals(fotos: readonly EsteiraFoto[], dirs: readonly string[]): Promise<EsteiraFoto[]> {
  const svc = esteiraServices();
  const stems = [...new Set(fotos.map((f) => originalStem(f.nomeArquivo)))];
  const local = new MatchIndex(dirs.length > 0 ? await findLocalOriginals(dirs, searchStems(stems)) : []);
  let nas = new MatchIndex([]);
  if (svc.nas.isConnected()) {
    const missing = stems.filter((s) => local.forStem(s).length === 0);
    if (missing.length > 0) nas = new MatchIndex(await svc.nas.findByStems(searchStems(missing)));
  }
  return resolveOriginals(fotos, local, nas);
}

/** Every photo with its source from the grouped local and NAS matches. */
export function resolveOriginals(fotos: readonly EsteiraFoto[], local: MatchIndex, nas: MatchIndex): EsteiraFoto[] {
  return fotos.map((f) => {
    const stem = originalStem(f.nomeArquivo);
    return { ...f, fonte: resolveFrom(f.urlOriginal, local.forStem(stem), nas.forStem(stem)) };
  });
}

/** A data URL's bytes, decoded on the page (the page's content policy forbids fetching it). */
export function dataUrlToBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(",");
  if (!dataUrl.startsWith("data:") || comma < 0) throw new Error("Imagem inválida.");
  const header = dataUrl.slice(5, comma);
  const body = dataUrl.slice(comma + 1);
  const type = header.split(";")[0] || "application/octet-stream";
  if (!/;base64$/i.test(header)) return new Blob([decodeURIComponent(body)], { type });
  const bin = atob(body);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type });
}

/** The bytes of a photo's original: the NAS copy, the local file, else the cloud copy. */
export async function loadSourceBlob(foto: Pick<EsteiraFoto, "fonte" | "urlOriginal">): Promise<Blob> {
  const svc = esteiraServices();
  const { fonte } = foto;
  const path = fonte.syno?.path ?? fonte.localPath;
  const refusal = path && fonte.tipo !== "s3" ? originalRefusal(path) : null;
  if (refusal) throw new ImageFileError(refusal, "formato");
  if (fonte.syno) {
    const local = await svc.nas.fetchOriginal(fonte.syno.path);
    return dataUrlToBlob(await svc.readImageDataUrl(local));
  }
  if ((fonte.tipo === "raw-local" || fonte.tipo === "jpeg-local") && fonte.localPath) {
    return dataUrlToBlob(await svc.readImageDataUrl(fonte.localPath));
  }
  if (foto.urlOriginal) return svc.downloadImage(foto.urlOriginal);
  throw new Error(SOURCE_NOT_FOUND);
}

export const isRawName = isRawPath;
export const baseName = fileNameOf;

function dirName(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : at === 0 ? path.slice(0, 1) : ".";
}

/** The source of a hand-picked file: a RAW of the same stem in its folder wins over a JPEG. */
export async function sourceForPickedFile(path: string): Promise<FonteOriginal> {
  const refusal = originalRefusal(path);
  if (refusal) throw new ImageFileError(refusal, "formato");
  if (isRawName(path)) return { tipo: "raw-local", localPath: path };
  try {
    const stem = originalStem(baseName(path));
    const found = await findLocalOriginals([dirName(path)], searchStems([stem]));
    const raw = matchesForStem(stem, found).find((m) => m.isRaw);
    if (raw) return { tipo: "raw-local", localPath: raw.path };
  } catch {
    // the picked file stands
  }
  return { tipo: "jpeg-local", localPath: path };
}
