// Small rules of the video console and the detail: the form of a catalog record, slugs, which
// videos still follow the streaming service, and the renumbering of categories.
import { isTruthyFlag, type LtvCategoria, type LtvVideo } from "./api";

export interface LtvVideoForm {
  titulo: string;
  subtitulo: string;
  descricao: string;
  classificacao: string;
  dataEvento: string;
  isPublica: boolean;
  isDestaque: boolean;
  catIds: number[];
  turmaId: number | null;
  turmaNome: string | null;
}

export function toVideoForm(v: LtvVideo): LtvVideoForm {
  return {
    titulo: v.titulo ?? "",
    subtitulo: v.subtitulo ?? "",
    descricao: v.descricao ?? "",
    classificacao: v.classificacao_etaria ?? "",
    dataEvento: v.data_evento ? v.data_evento.slice(0, 10) : "",
    isPublica: isTruthyFlag(v.is_publica),
    isDestaque: isTruthyFlag(v.is_destaque),
    catIds: [...(v.categoria_ids ?? [])].sort((a, b) => a - b),
    turmaId: v.codigo_turma_id ?? null,
    turmaNome: v.turma_nome ?? null,
  };
}

/** Equal forms, the category ids compared sorted. */
export function sameForm(a: LtvVideoForm, b: LtvVideoForm): boolean {
  const sorted = (ids: number[]) => [...ids].sort((x, y) => x - y).join(",");
  return (
    a.titulo === b.titulo &&
    a.subtitulo === b.subtitulo &&
    a.descricao === b.descricao &&
    a.classificacao === b.classificacao &&
    a.dataEvento === b.dataEvento &&
    a.isPublica === b.isPublica &&
    a.isDestaque === b.isDestaque &&
    sorted(a.catIds) === sorted(b.catIds) &&
    a.turmaId === b.turmaId &&
    a.turmaNome === b.turmaNome
  );
}

export function slugify(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9\s-]/g, "")
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-");
}

/** A video the streaming service may still be preparing. */
export function needsReconciliation(
  v: Pick<LtvVideo, "provider" | "provider_video_id" | "status" | "video_hls_url">,
): boolean {
  return (
    v.provider === "lumivardatv" &&
    Boolean(v.provider_video_id) &&
    v.status !== "falha" &&
    (v.status === "processando" || !v.video_hls_url)
  );
}

/**
 * The categories after moving one a place up (-1) or down (+1), renumbered from 0, and the
 * updates the move needs; null at either end.
 */
export function moveCategoria(
  list: LtvCategoria[],
  index: number,
  delta: -1 | 1,
): { list: LtvCategoria[]; updates: Array<{ id: number; ordem: number }> } | null {
  const other = index + delta;
  if (index < 0 || index >= list.length || other < 0 || other >= list.length) return null;
  const moved = [...list];
  [moved[index], moved[other]] = [moved[other], moved[index]];
  const updates: Array<{ id: number; ordem: number }> = [];
  const renumbered = moved.map((c, i) => {
    if ((c.ordem ?? 0) !== i) updates.push({ id: c.id, ordem: i });
    return { ...c, ordem: i };
  });
  return { list: renumbered, updates };
}

/** "1:02:05" from one hour, else "2:05"; "" for none. */
export function clockText(seconds: number | null | undefined): string {
  if (!seconds || seconds <= 0) return "";
  const total = Math.round(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}
