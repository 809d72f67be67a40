// The production board's rules, apart from the view: grouping the cards per column, the last
// column, moving a card, the bulk move order, the "Reorganizar" orders and the list mode.
import { isOn } from "../format";
import type { Selecao } from "../selecoes/status";
import type { KanbanCard, KanbanColuna } from "./api";

/** A selection as the board reads it. */
export interface BoardSelecao extends Selecao {
  fotografo_nome?: string | null;
  created_at?: string | null;
  data_envio?: string | null;
  data_conclusao?: string | null;
  nome_convite?: string | null;
  valor_total?: number | string | null;
}

export interface CardEntry {
  card: KanbanCard;
  selecao: BoardSelecao | undefined;
}

/** Cards in ascending `ordem`; ties keep their list order. */
export const byOrdem = (cards: readonly KanbanCard[]) =>
  [...cards].sort((a, b) => (Number(a.ordem) || 0) - (Number(b.ordem) || 0));

/** Every column's cards in display order, with their selection (when known). Cards of unknown columns are left out. */
export function groupCards(
  columns: readonly KanbanColuna[],
  cards: readonly KanbanCard[],
  selections: ReadonlyMap<number, BoardSelecao>,
) {
  const groups = new Map<number, CardEntry[]>();
  for (const c of columns) groups.set(c.id, []);
  for (const card of byOrdem(cards)) {
    groups.get(card.coluna_id)?.push({ card, selecao: selections.get(card.selecao_id) });
  }
  return groups;
}

/** The column whose cards go to delivery: the first finishing column, else the rightmost. */
export function lastColumnId(columns: readonly KanbanColuna[]): number | null {
  const finishing = columns.find((c) => isOn(c.finaliza_selecao));
  if (finishing) return finishing.id;
  return columns.length ? columns[columns.length - 1].id : null;
}

export interface SingleMove {
  /** The board's cards after the move. */
  cards: KanbanCard[];
  /** The card left another column. */
  changedColumn: boolean;
  /** Its place in the target column. */
  ordem: number;
  /** The target column's new order of selection ids. */
  order: number[];
}

/**
 * Card `sid` dropped on column `columnId`, before card `beforeId` (null: at the end). The card
 * lands immediately before the target card, also when it comes from above it in the same column;
 * dropped on itself it keeps its place. Null when the card is not on the board.
 */
export function planSingleMove(
  cards: readonly KanbanCard[],
  sid: number,
  columnId: number,
  beforeId: number | null,
  nowIso: string,
): SingleMove | null {
  const moving = cards.find((c) => c.selecao_id === sid);
  if (!moving) return null;
  const changedColumn = moving.coluna_id !== columnId;
  const columnOrder = byOrdem(cards.filter((c) => c.coluna_id === columnId)).map((c) => c.selecao_id);
  const rest = columnOrder.filter((id) => id !== sid);
  let place = rest.length;
  if (beforeId !== null) {
    if (beforeId === sid) {
      const former = columnOrder.indexOf(sid);
      place = former >= 0 ? former : rest.length;
    } else {
      const i = rest.indexOf(beforeId);
      if (i >= 0) place = i;
    }
  }
  const order = [...rest.slice(0, place), sid, ...rest.slice(place)];
  const next = cards.map((c) => {
    if (c.selecao_id === sid) return { ...c, coluna_id: columnId, ordem: place, moved_at: nowIso };
    if (c.coluna_id === columnId) return { ...c, ordem: order.indexOf(c.selecao_id) };
    return c;
  });
  return { cards: next, changedColumn, ordem: place, order };
}

/** The ticked cards' selection ids in ascending `ordem`. */
export function tickedInOrder(cards: readonly KanbanCard[], ticked: ReadonlySet<number>): number[] {
  return byOrdem(cards.filter((c) => ticked.has(c.selecao_id))).map((c) => c.selecao_id);
}

// ---- "Reorganizar" ------------------------------------------------------------------------------

export type SortKey =
  | "envio_desc"
  | "envio_asc"
  | "selecao_desc"
  | "selecao_asc"
  | "ensaio_desc"
  | "ensaio_asc"
  | "prazo"
  | "nome_az"
  | "nome_za";

export const sortOptions: ReadonlyArray<{ key: SortKey; label: string }> = [
  { key: "envio_desc", label: "Envio  mais recente primeiro" },
  { key: "envio_asc", label: "Envio  mais antigo primeiro" },
  { key: "selecao_desc", label: "Seleção  mais recente primeiro" },
  { key: "selecao_asc", label: "Seleção  mais antiga primeiro" },
  { key: "ensaio_desc", label: "Ensaio  mais recente primeiro" },
  { key: "ensaio_asc", label: "Ensaio  mais antigo primeiro" },
  { key: "prazo", label: "Prazo  urgentes primeiro" },
  { key: "nome_az", label: "Nome  A → Z" },
  { key: "nome_za", label: "Nome  Z → A" },
];

/** A date's time, 0 when missing or unreadable. */
export function timeOf(v: unknown): number {
  if (v === null || v === undefined || v === "") return 0;
  const t = new Date(v as string).getTime();
  return Number.isNaN(t) ? 0 : t;
}

function comparator(
  key: SortKey,
  sel: (c: KanbanCard) => BoardSelecao | undefined,
): (a: KanbanCard, b: KanbanCard) => number {
  const date = (field: keyof BoardSelecao, dir: 1 | -1) => (a: KanbanCard, b: KanbanCard) =>
    dir * (timeOf(sel(a)?.[field]) - timeOf(sel(b)?.[field]));
  const name = (c: KanbanCard) => sel(c)?.formando_nome ?? "";
  switch (key) {
    case "envio_desc":
      return date("data_envio", -1);
    case "envio_asc":
      return date("data_envio", 1);
    case "selecao_desc":
      return date("data_conclusao", -1);
    case "selecao_asc":
      return date("data_conclusao", 1);
    case "ensaio_desc":
      return date("created_at", -1);
    case "ensaio_asc":
      return date("created_at", 1);
    case "prazo":
      return (a, b) => timeOf(a.entrada_producao || a.moved_at) - timeOf(b.entrada_producao || b.moved_at);
    case "nome_az":
      return (a, b) => name(a).localeCompare(name(b));
    case "nome_za":
      return (a, b) => name(b).localeCompare(name(a));
  }
}

/**
 * Every column sorted by itself (stable: ties keep their present order) with `ordem` 0, 1, 2… in
 * the new order. Answers the new cards and the orders to send.
 */
export function sortBoard(cards: readonly KanbanCard[], selections: ReadonlyMap<number, BoardSelecao>, key: SortKey) {
  const cmp = comparator(key, (c) => selections.get(c.selecao_id));
  const perColumn = new Map<number, KanbanCard[]>();
  for (const c of byOrdem(cards)) {
    const list = perColumn.get(c.coluna_id) ?? [];
    list.push(c);
    perColumn.set(c.coluna_id, list);
  }
  const ordem = new Map<number, number>();
  for (const list of perColumn.values()) list.sort(cmp).forEach((c, i) => ordem.set(c.selecao_id, i));
  const next = cards.map((c) => ({ ...c, ordem: ordem.get(c.selecao_id) ?? c.ordem }));
  const ordens = [...perColumn.values()]
    .flat()
    .map((c) => ({ selecao_id: c.selecao_id, ordem: ordem.get(c.selecao_id) ?? 0 }));
  return { cards: next, ordens };
}

// ---- list mode ----------------------------------------------------------------------------------

export type ListKey = "nome" | "turma" | "envio" | "fotos" | "etapa";

export interface ListRow {
  card: KanbanCard;
  selecao: BoardSelecao | undefined;
  coluna: KanbanColuna;
}

/** The list's rows: every card (of the chosen column when set) matching the search, sorted by the key. */
export function listRows(
  columns: readonly KanbanColuna[],
  groups: ReadonlyMap<number, CardEntry[]>,
  search: string,
  stage: string,
  sort: { key: ListKey; dir: 1 | -1 },
): ListRow[] {
  const q = search.trim().toLowerCase();
  const rows: ListRow[] = [];
  for (const coluna of columns) {
    if (stage !== "" && String(coluna.id) !== stage) continue;
    for (const e of groups.get(coluna.id) ?? []) {
      if (q) {
        const s = e.selecao;
        const hay = [s?.formando_nome, s?.turma_nome, s?.servico_nome].map((v) => (v ?? "").toLowerCase());
        if (!hay.some((h) => h.includes(q))) continue;
      }
      rows.push({ card: e.card, selecao: e.selecao, coluna });
    }
  }
  const text = (r: ListRow) => {
    if (sort.key === "nome") return r.selecao?.formando_nome ?? "";
    if (sort.key === "turma") return r.selecao?.turma_nome ?? "";
    return r.coluna.nome ?? "";
  };
  const num = (r: ListRow) =>
    sort.key === "envio" ? timeOf(r.selecao?.data_envio) : Number(r.selecao?.fotos_selecionadas) || 0;
  const cmp =
    sort.key === "envio" || sort.key === "fotos"
      ? (a: ListRow, b: ListRow) => num(a) - num(b)
      : (a: ListRow, b: ListRow) => text(a).localeCompare(text(b));
  return rows.sort((a, b) => sort.dir * cmp(a, b));
}
