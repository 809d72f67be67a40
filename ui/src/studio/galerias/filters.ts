// The sidebar's and the home grid's in-memory filtering and sorting of the loaded galleries.
import type { Galeria } from "../api";
import { isOn } from "../format";

export const SIDEBAR_PAGE_SIZE = 30;
export const HOME_PAGE_SIZE = 24;

export const categoryChips: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Todas" },
  { value: "fotos", label: "Fotos" },
  { value: "selecao-pedido", label: "Seleção" },
  { value: "video", label: "Vídeo" },
  { value: "facial-formandos", label: "Facial" },
];

export type AttributeFilter = "facial" | "restritas" | "publicas" | "vazias";

export const attributeChips: ReadonlyArray<{ value: AttributeFilter; label: string }> = [
  { value: "facial", label: "Facial" },
  { value: "restritas", label: "Restritas" },
  { value: "publicas", label: "Públicas" },
  { value: "vazias", label: "Vazias" },
];

export type GallerySort = "recentes" | "antigas" | "nome" | "mais-fotos" | "menos-fotos";

export const sortOptions: ReadonlyArray<{ value: GallerySort; label: string }> = [
  { value: "recentes", label: "Mais recentes" },
  { value: "antigas", label: "Mais antigas" },
  { value: "nome", label: "Nome (A–Z)" },
  { value: "mais-fotos", label: "Mais fotos" },
  { value: "menos-fotos", label: "Menos fotos" },
];

export interface SidebarFilters {
  search: string;
  category: string;
  attributes: ReadonlySet<AttributeFilter>;
  classId: string;
  sort: GallerySort;
}

export const defaultFilters: SidebarFilters = {
  search: "",
  category: "",
  attributes: new Set(),
  classId: "",
  sort: "recentes",
};

const collator = new Intl.Collator("pt-BR");
const text = (v: unknown) => (v === null || v === undefined ? "" : String(v));
const photos = (g: Galeria) => Number(g.qtd_fotos) || 0;

const passesAttribute: Record<AttributeFilter, (g: Galeria) => boolean> = {
  facial: (g) => isOn(g.reconhecimento_facial_ativo),
  restritas: (g) => isOn(g.restricao_plano_ativa) || isOn(g.restricao_extra_ativa),
  publicas: (g) => isOn(g.is_publica),
  vazias: (g) => !g.qtd_fotos,
};

const comparators: Record<GallerySort, (a: Galeria, b: Galeria) => number> = {
  recentes: (a, b) => compareText(text(b.created_at), text(a.created_at)),
  antigas: (a, b) => compareText(text(a.created_at), text(b.created_at)),
  nome: (a, b) => collator.compare(text(a.nome), text(b.nome)),
  "mais-fotos": (a, b) => photos(b) - photos(a),
  "menos-fotos": (a, b) => photos(a) - photos(b),
};

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The galleries the sidebar shows, in its order (stable for equal keys). */
export function filterGalleries(list: readonly Galeria[], f: SidebarFilters): Galeria[] {
  const q = f.search.trim().toLowerCase();
  const cat = f.category.toLowerCase();
  const out = list.filter((g) => {
    if (q && ![g.nome, g.turma_nome, g.usuario_nome].some((v) => text(v).toLowerCase().includes(q))) return false;
    if (cat) {
      const own = text(g.categoria || "fotos").toLowerCase();
      if (cat === "video" ? !own.startsWith("video") : own !== cat) return false;
    }
    if (f.classId && text(g.codigo_turma_id) !== f.classId) return false;
    for (const a of f.attributes) if (!passesAttribute[a](g)) return false;
    return true;
  });
  // Array.prototype.sort is stable
  return out.sort(comparators[f.sort]);
}

/** The number shown on the filter button: category, class, each attribute, and a sort other than the default. */
export function activeFilterCount(f: SidebarFilters): number {
  return (f.category ? 1 : 0) + (f.classId ? 1 : 0) + f.attributes.size + (f.sort !== "recentes" ? 1 : 0);
}

export interface ClassOption {
  id: string;
  nome: string;
}

/** The distinct classes of the loaded galleries (the last name seen wins), sorted by name. */
export function classOptions(list: readonly Galeria[]): ClassOption[] {
  const byId = new Map<string, string>();
  for (const g of list) {
    if (g.codigo_turma_id === null || g.codigo_turma_id === undefined || !g.turma_nome) continue;
    byId.set(String(g.codigo_turma_id), g.turma_nome);
  }
  return [...byId.entries()].map(([id, nome]) => ({ id, nome })).sort((a, b) => collator.compare(a.nome, b.nome));
}

/** The home grid's search: name and class only. */
export function searchHome(list: readonly Galeria[], search: string): Galeria[] {
  const q = search.trim().toLowerCase();
  if (!q) return list.slice();
  return list.filter((g) => [g.nome, g.turma_nome].some((v) => text(v).toLowerCase().includes(q)));
}

export const pageCountOf = (n: number, size: number) => Math.max(1, Math.ceil(n / size));
export const pageSlice = <T>(list: readonly T[], page: number, size: number) =>
  list.slice((page - 1) * size, page * size);
