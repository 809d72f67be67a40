// Test-only timings of the search of originals in a running window (reached through the edit
// probe entry): the page call of the folder search, and the matching of many photos.
import { findLocalOriginals, MatchIndex, originalStem, resolveOriginals, resolveSource, searchStems } from "./finder";
import type { EsteiraFoto } from "./state";

/** One page call of the folder search for the photo stems (and their "_original" twins). */
export async function timeFindLocal(dirs: string[], stems: string[]): Promise<{ ms: number; matches: number }> {
  const names = searchStems(stems);
  const t0 = performance.now();
  const found = await findLocalOriginals(dirs, names);
  return { ms: performance.now() - t0, matches: found.length };
}

function fotosNamed(names: readonly string[]): EsteiraFoto[] {
  return names.map((nomeArquivo, i) => ({
    selecaoFotoId: i + 1,
    nomeArquivo,
    urlThumbnail: null,
    urlOriginal: `https://armazenamento.invalid/${nomeArquivo}`,
    fonte: { tipo: "nao-encontrada" },
    adj: null,
    decisao: "editar",
  }));
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * The matching of the photos named against what the folder search finds for them (searched once,
 * not timed): the grouped matching the Esteira runs, and for reference the plain filter of every
 * match per photo. Medians and best of `runs`.
 */
export async function timeMatching(
  dirs: string[],
  photoNames: string[],
  runs = 5,
): Promise<{
  ms: number;
  bestMs: number;
  plainMs: number;
  plainBestMs: number;
  matches: number;
  photos: number;
  agree: boolean;
}> {
  const fotos = fotosNamed(photoNames);
  const matches = await findLocalOriginals(dirs, searchStems(new Set(fotos.map((f) => originalStem(f.nomeArquivo)))));
  const grouped: number[] = [];
  const plain: number[] = [];
  let a: EsteiraFoto[] = [];
  let b: EsteiraFoto[] = [];
  for (let r = 0; r < runs; r++) {
    let t0 = performance.now();
    a = resolveOriginals(fotos, new MatchIndex(matches), new MatchIndex([]));
    grouped.push(performance.now() - t0);
    t0 = performance.now();
    b = fotos.map((f) => ({ ...f, fonte: resolveSource(f.nomeArquivo, f.urlOriginal, matches, []) }));
    plain.push(performance.now() - t0);
  }
  return {
    ms: median(grouped),
    bestMs: Math.min(...grouped),
    plainMs: median(plain),
    plainBestMs: Math.min(...plain),
    matches: matches.length,
    photos: fotos.length,
    agree: JSON.stringify(a) === JSON.stringify(b),
  };
}
