// The status vocabulary of studio selections.

const LABELS: Record<string, [string, string]> = {
  EmSelecao: ["Em seleção", "status--info"],
  "Em Selecao": ["Em seleção", "status--info"],
  em_selecao: ["Em seleção", "status--info"],
  Concluida: ["Concluída", "status--ok"],
  Aguardando: ["Aguardando", "status--warn"],
  pendente: ["Aguardando", "status--warn"],
  Expirada: ["Expirada", "status--muted"],
  Cancelada: ["Cancelada", "status--muted"],
};

const known = (s: string | null | undefined) =>
  s && Object.prototype.hasOwnProperty.call(LABELS, s) ? LABELS[s] : null;

export const selectionStatusLabel = (status: string | null | undefined) => known(status)?.[0] ?? (status || " ");
export const selectionStatusClass = (status: string | null | undefined) => known(status)?.[1] ?? "status--muted";

/** The status chips of the selection list, in order; the empty value lists every selection. */
export const selectionStatusFilters: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Todas" },
  { value: "Aguardando", label: "Aguardando" },
  { value: "EmSelecao", label: "Em seleção" },
  { value: "Concluida", label: "Concluídas" },
  { value: "Expirada", label: "Expiradas" },
];

export interface Selecao {
  id: number;
  status?: string | null;
  formando_nome?: string | null;
  formando_avatar?: string | null;
  servico_nome?: string | null;
  turma_nome?: string | null;
  total_fotos?: number | null;
  fotos_selecionadas?: number | null;
  liberado_app?: boolean | number | null;
  data_limite?: string | null;
  [key: string]: unknown;
}

export const selectionName = (s: Pick<Selecao, "id" | "formando_nome">) => s.formando_nome || `Seleção #${s.id}`;

/**
 * A selection status folded to one of the bar's keys: "concluida", "cancelada", "expirada",
 * "emselecao" or "aguardando" (tested in that order); any other text in lower case; none → "".
 */
export function normalizeSelectionStatus(status: string | null | undefined): string {
  const s = (status ?? "").toLowerCase();
  if (s.includes("conclu")) return "concluida";
  if (s.includes("cancel")) return "cancelada";
  if (s.includes("expir")) return "expirada";
  if (s.includes("selec")) return "emselecao";
  if (s.includes("aguard") || s === "pendente") return "aguardando";
  return s;
}
