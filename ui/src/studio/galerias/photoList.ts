// Pure helpers of the gallery view: the photo record as the view reads it, the name index, the
// CSV list of the gallery's photos and its proposed file name, and the same-name dialog's texts.

export interface GalleryPhoto {
  id: number;
  nome_original?: string | null;
  nome_arquivo?: string | null;
  url_thumbnail?: string | null;
  url_medium?: string | null;
  url_original?: string | null;
  tamanho_arquivo?: number | null;
  face_count?: number | null;
  storage_provider?: string | null;
  created_at?: string | null;
  largura?: number | null;
  altura?: number | null;
  galeria_id?: number | null;
  [key: string]: unknown;
}

export interface IndexedPhoto {
  id: number;
  nome_original?: string | null;
  nome_arquivo?: string | null;
  storage_provider?: string | null;
}

/** The picture a photo list shows: thumbnail, else medium, else original. */
export const photoImage = (p: {
  url_thumbnail?: string | null;
  url_medium?: string | null;
  url_original?: string | null;
}) => p.url_thumbnail || p.url_medium || p.url_original || "";

/** The name a photo list shows: the original name, else the stored one. */
export const photoName = (p: { nome_original?: string | null; nome_arquivo?: string | null }) =>
  p.nome_original || p.nome_arquivo || "";

export interface ReplaceRef {
  id: number;
  storage_provider: string | null;
  [key: string]: unknown;
}

/** Lower-cased names of the index, and the photos that bear each name (a photo once per name). */
export function nameIndexOf(index: readonly IndexedPhoto[]): {
  existingNames: Set<string>;
  byName: Map<string, ReplaceRef[]>;
} {
  const existingNames = new Set<string>();
  const byName = new Map<string, ReplaceRef[]>();
  for (const p of index) {
    const names = new Set(
      [p.nome_original, p.nome_arquivo].filter((n): n is string => !!n).map((n) => n.toLowerCase()),
    );
    for (const n of names) {
      existingNames.add(n);
      const list = byName.get(n) ?? [];
      list.push({ id: p.id, storage_provider: p.storage_provider ?? null });
      byName.set(n, list);
    }
  }
  return { existingNames, byName };
}

// ---- CSV ------------------------------------------------------------------------------------------

function csvCell(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return /[";,\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The spreadsheet text: BOM, cells joined by ";", rows by CRLF, no line break after the last. */
export function buildPhotosCsv(
  rows: ReadonlyArray<{ nome_arquivo?: string | null; nome_original?: string | null }>,
): string {
  const lines = [["#", "Nome do Arquivo", "Nome Original"]];
  rows.forEach((r, i) => lines.push([String(i + 1), r.nome_arquivo ?? "", r.nome_original || r.nome_arquivo || ""]));
  return "\uFEFF" + lines.map((cells) => cells.map(csvCell).join(";")).join("\r\n");
}

// A file name holds at most 255 bytes, and the file is written through a temporary named after
// it with a suffix of up to about 40 bytes; the proposed name stays well inside both.
const MAX_CSV_FILE_NAME = 200;

/**
 * "fotos_{name}_{YYYY-MM-DD}.csv", the name cut to ASCII letters, digits, "-" and "_", and shortened
 * so the whole name fits in MAX_CSV_FILE_NAME bytes with its date and extension kept.
 */
export function csvFileName(galleryName: string | null | undefined, now: Date = new Date()): string {
  const tail = `_${now.toISOString().slice(0, 10)}.csv`;
  const room = MAX_CSV_FILE_NAME - "fotos_".length - tail.length;
  const trim = (text: string) => text.replace(/^_+|_+$/g, "");
  const name = trim(trim((galleryName || "galeria").replace(/[^A-Za-z0-9_-]+/g, "_")).slice(0, room)) || "galeria";
  return `fotos_${name}${tail}`;
}

// ---- the same-name dialog ---------------------------------------------------------------------------

export interface SameNameTexts {
  title: string;
  body: string;
  replaceLabel: string;
  /** The explanation without its two bold words: [before "Ignorar", after it]. */
  explain: [string, string];
  names: string[];
  more: string | null;
}

/** The texts of the dialog for k held files out of m dropped. */
export function sameNameTexts(names: readonly string[], m: number): SameNameTexts {
  const k = names.length;
  const one = k === 1;
  const title = `${k} de ${m} arquivo${m !== 1 ? "s" : ""} ${one ? "está duplicado" : "estão duplicados"}`;
  let body =
    (one ? "O arquivo abaixo tem" : "Os arquivos abaixo têm") +
    " o mesmo nome de " +
    (one ? "uma foto" : "fotos") +
    " já" +
    " " +
    (one ? "enviada" : "enviadas") +
    " nesta galeria.";
  const rest = m - k;
  if (rest > 0) {
    body +=
      " " +
      (rest === 1 ? "O outro arquivo (sem repetição) já está" : `Os outros ${rest} arquivos (sem repetição) já estão`) +
      " " +
      "sendo " +
      (rest === 1 ? "enviado" : "enviados") +
      ".";
  }
  const explainA =
    " envia " +
    (one ? "a nova" : "as novas") +
    " e remove " +
    (one ? "a antiga" : "as antigas") +
    " de mesmo nome (o vínculo facial " +
    (one ? "da antiga é refeito" : "das antigas é refeito") +
    " na próxima leitura). ";
  const explainB =
    " mantém" +
    " " +
    (one ? "a atual" : "as atuais") +
    " e não" +
    " " +
    (one ? "envia o repetido" : "envia os repetidos") +
    ".";
  return {
    title,
    body,
    replaceLabel: `Substituir ${one ? "arquivo" : "arquivos"}`,
    explain: [explainA, explainB],
    names: names.slice(0, 8),
    more: k > 8 ? `… e mais ${k - 8}` : null,
  };
}
