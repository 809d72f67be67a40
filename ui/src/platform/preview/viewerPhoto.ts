// The photo the preview window shows, read from its page address or from another window's request,
// and the texts the viewer derives from it.
import type { PreviewPhoto } from "../events";

type Id = number | string;

export interface ViewerPhoto {
  url: string;
  nome: string;
  fotoId: Id | null;
  galeriaId: Id | null;
  provider: string | null;
  urlAlta: string;
  faceCount: number | null;
}

export interface StatusMessage {
  tipo: "info" | "ok" | "erro";
  texto: string;
}

const idOrNull = (v: unknown): Id | null => {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
};

const countOrNull = (v: unknown): number | null => {
  if (v === null || v === undefined || v === "") return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The viewer's photo from the window's page address. */
export function photoFromQuery(search: string): ViewerPhoto {
  const q = new URLSearchParams(search);
  const url = q.get("url") ?? "";
  return {
    url,
    nome: q.get("nome") ?? "",
    fotoId: idOrNull(q.get("fotoId")),
    galeriaId: idOrNull(q.get("galeriaId")),
    provider: q.get("provider") || null,
    urlAlta: q.get("urlAlta") || url,
    faceCount: countOrNull(q.get("faceCount")),
  };
}

/** The viewer's photo from another window's request. */
export function photoFromRequest(p: PreviewPhoto): ViewerPhoto {
  return {
    url: p.url,
    nome: p.nome ?? "",
    fotoId: idOrNull(p.fotoId),
    galeriaId: idOrNull(p.galeriaId),
    provider: p.provider || null,
    urlAlta: p.urlAlta || p.url,
    faceCount: countOrNull(p.faceCount),
  };
}

export function errorText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "string" && e) return e;
  if (
    e &&
    typeof e === "object" &&
    typeof (e as { message?: unknown }).message === "string" &&
    (e as { message: string }).message
  )
    return (e as { message: string }).message;
  return fallback;
}

export const facesText = (n: number) => `${n} ${n === 1 ? "rosto" : "rostos"}`;
