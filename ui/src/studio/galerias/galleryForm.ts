// The gallery form's model: the categories and types offered, a class's display text, the
// fields' state when the form opens and the body sent to the backend.
import { isOn } from "../format";
import type { Galeria, GaleriaInput, Turma } from "../api";

export type DisplayForm = "overlay" | "window";

export const newGalleryCategories: ReadonlyArray<{ value: string; title: string; description: string }> = [
  { value: "fotos", title: "Fotos", description: "Upload de imagens" },
  { value: "selecao-pedido", title: "Seleção + Pedido", description: "Formandos escolhem e compram" },
  { value: "video", title: "Vídeo (Vimeo)", description: "Links do Vimeo" },
  { value: "video-local", title: "Vídeo Local", description: "Upload direto de arquivos" },
];

export const galleryTypes: ReadonlyArray<{ value: string; label: string }> = [
  { value: "meeting", label: "Reunião" },
  { value: "photoshoot", label: "Ensaio fotográfico" },
  { value: "party", label: "Festa" },
  { value: "graduation", label: "Formatura" },
  { value: "ceremony", label: "Cerimônia" },
  { value: "personal", label: "Pessoal" },
  { value: "other", label: "Outro" },
];

/** "Medicina UFMG 2024 · Medicina · 2024": name (or "Turma"), course and year, the non-empty ones. */
export function classDisplayText(t: Turma): string {
  return [t.nome || "Turma", t.curso, t.anoFormatura]
    .filter((v) => v !== null && v !== undefined && String(v) !== "")
    .map(String)
    .join(" · ");
}

export interface GalleryFormState {
  categoria: string;
  nome: string;
  descricao: string;
  turmaId: number | null;
  tipo: string;
  facial: boolean;
  publica: boolean;
  restringirPlano: boolean;
  planos: number[];
  restringirExtra: boolean;
  extras: number[];
}

const idList = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number).filter((n) => !Number.isNaN(n)) : []);

export function initialFormState(g?: Galeria): GalleryFormState {
  if (!g) {
    return {
      categoria: "fotos",
      nome: "",
      descricao: "",
      turmaId: null,
      tipo: "photoshoot",
      facial: true,
      publica: true,
      restringirPlano: false,
      planos: [],
      restringirExtra: false,
      extras: [],
    };
  }
  const turma =
    g.codigo_turma_id === null || g.codigo_turma_id === undefined || g.codigo_turma_id === ""
      ? null
      : Number(g.codigo_turma_id);
  return {
    categoria: g.categoria ?? "fotos",
    nome: g.nome ?? "",
    descricao: g.descricao ?? "",
    turmaId: turma === null || Number.isNaN(turma) ? null : turma,
    tipo: g.tipo || "photoshoot",
    facial: isOn(g.reconhecimento_facial_ativo),
    publica: isOn(g.is_publica),
    restringirPlano: isOn(g.restricao_plano_ativa),
    planos: idList(g.planos),
    restringirExtra: isOn(g.restricao_extra_ativa),
    extras: idList(g.extras),
  };
}

/** The body sent to create (with the category) or change (without it) a gallery, in the backend's key order. */
export function galleryBody(s: GalleryFormState, creating: boolean): GaleriaInput {
  const descricao = s.descricao.trim();
  const body: GaleriaInput = {
    nome: s.nome.trim(),
    descricao: descricao || null,
    tipo: s.tipo,
    ...(creating ? { categoria: s.categoria } : {}),
    codigo_turma_id: Number(s.turmaId),
    is_publica: s.publica,
    reconhecimento_facial_ativo: s.facial,
    restricao_plano_ativa: s.restringirPlano,
    planos: s.restringirPlano ? s.planos : [],
    restricao_extra_ativa: s.restringirExtra,
    extras: s.restringirExtra ? s.extras : [],
  };
  return body;
}
