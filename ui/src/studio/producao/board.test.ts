// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { KanbanCard, KanbanColuna } from "./api";
import {
  groupCards,
  lastColumnId,
  listRows,
  planSingleMove,
  sortBoard,
  tickedInOrder,
  type BoardSelecao,
  type SortKey,
} from "./board";
import { deadlineLevelOf, defaultDeadlineLevels, type PrazoNivel } from "./deadline";

const NOW = "2025-03-10T12:00:00.000Z";
const card = (selecao_id: number, coluna_id: number, ordem: number, extra: Partial<KanbanCard> = {}): KanbanCard => ({
  selecao_id,
  coluna_id,
  ordem,
  ...extra,
});
const orderOf = (cards: KanbanCard[], col: number) =>
  cards
    .filter((c) => c.coluna_id === col)
    .sort((a, b) => a.ordem - b.ordem)
    .map((c) => c.selecao_id);

describe("single move", () => {
  // column 1: A=1, B=2, C=3; column 2: D=4, E=5; column 3 empty
  const board = [card(1, 1, 0), card(2, 1, 1), card(3, 1, 2), card(4, 2, 0), card(5, 2, 1)];

  it.each([
    // [what, card, column, before, changed column, place, new order of the column]
    ["A dropped on C in its own column", 1, 1, 3, false, 1, [2, 1, 3]],
    ["C dropped on A (from below)", 3, 1, 1, false, 0, [3, 1, 2]],
    ["B dropped on itself", 2, 1, 2, false, 1, [1, 2, 3]],
    ["A dropped at the end of its column", 1, 1, null, false, 2, [2, 3, 1]],
    ["A dropped on another column's empty area", 1, 2, null, true, 2, [4, 5, 1]],
    ["A dropped on E in another column", 1, 2, 5, true, 1, [4, 1, 5]],
    ["A dropped on an empty column", 1, 3, null, true, 0, [1]],
  ] as const)("%s", (_what, sid, col, before, changed, place, order) => {
    const plan = planSingleMove(board, sid, col, before, NOW)!;
    expect(plan.changedColumn).toBe(changed);
    expect(plan.ordem).toBe(place);
    expect(plan.order).toEqual(order);
    expect(orderOf(plan.cards, col)).toEqual(order);
    const moved = plan.cards.find((c) => c.selecao_id === sid)!;
    expect(moved).toMatchObject({ coluna_id: col, ordem: place, moved_at: NOW });
  });

  it("leaves the cards of the column left behind as they were", () => {
    const plan = planSingleMove(board, 1, 2, null, NOW)!;
    expect(plan.cards.filter((c) => c.coluna_id === 1)).toEqual([card(2, 1, 1), card(3, 1, 2)]);
  });

  it("does nothing for a card that is not on the board", () => {
    expect(planSingleMove(board, 99, 1, null, NOW)).toBeNull();
  });

  it("takes ticked cards in ascending order", () => {
    expect(tickedInOrder([card(7, 1, 2), card(8, 2, 0), card(9, 1, 1)], new Set([7, 8, 9]))).toEqual([8, 9, 7]);
  });
});

describe("last column", () => {
  const col = (id: number, fin?: unknown): KanbanColuna => ({ id, nome: `C${id}`, finaliza_selecao: fin as number });
  it.each([
    ["the finishing column, not the rightmost", [col(1), col(2, 1), col(3)], 2],
    ["the first finishing column", [col(1, true), col(2, 1)], 1],
    ["the rightmost without a finishing column", [col(1, 0), col(2, false), col(3)], 3],
    ["none on an empty board", [], null],
  ] as const)("%s", (_what, columns, id) => {
    expect(lastColumnId(columns as readonly KanbanColuna[])).toBe(id);
  });
});

describe("Reorganizar", () => {
  // one column, present order 1..5; 4 has no dates and no name, 5 ties with 1 on every date
  const cards = [
    card(1, 1, 0, { entrada_producao: "2025-01-05T00:00:00Z" }),
    card(2, 1, 1, { entrada_producao: null, moved_at: "2025-01-01T00:00:00Z" }),
    card(3, 1, 2, { entrada_producao: "2025-01-10T00:00:00Z", moved_at: "2024-01-01T00:00:00Z" }),
    card(4, 1, 3),
    card(5, 1, 4, { entrada_producao: "2025-01-05T00:00:00Z" }),
  ];
  const sel = (
    id: number,
    nome: string | null,
    envio: string | null,
    conclusao: string | null,
    ensaio: string | null,
  ): [number, BoardSelecao] => [
    id,
    { id, formando_nome: nome, data_envio: envio, data_conclusao: conclusao, created_at: ensaio },
  ];
  const selections = new Map([
    sel(1, "Bruno", "2025-02-01", "2025-02-10", "2024-12-01"),
    sel(2, "álvaro", "2025-02-03", "não é data", "2024-11-01"),
    sel(3, "Carla", "2025-01-20", "2025-02-12", "2024-12-20"),
    sel(4, null, null, null, null),
    sel(5, "Bruno", "2025-02-01", "2025-02-10", "2024-12-01"),
  ]);
  it.each([
    ["envio_desc", [2, 1, 5, 3, 4]],
    ["envio_asc", [4, 3, 1, 5, 2]],
    ["selecao_desc", [3, 1, 5, 2, 4]],
    ["selecao_asc", [2, 4, 1, 5, 3]],
    ["ensaio_desc", [3, 1, 5, 2, 4]],
    ["ensaio_asc", [4, 2, 1, 5, 3]],
    ["prazo", [4, 2, 1, 5, 3]],
    ["nome_az", [4, 2, 1, 5, 3]],
    ["nome_za", [3, 1, 5, 2, 4]],
  ] as const)("%s", (key, order) => {
    const sorted = sortBoard(cards, selections, key as SortKey);
    expect(orderOf(sorted.cards, 1)).toEqual(order);
    expect(sorted.ordens).toEqual(order.map((id, i) => ({ selecao_id: id, ordem: i })));
  });

  it("sorts each column by itself and sends every column in one list", () => {
    const two = [card(1, 1, 0), card(2, 2, 0), card(3, 1, 1), card(4, 2, 1)];
    const names = new Map([
      sel(1, "Zé", null, null, null),
      sel(2, "Yara", null, null, null),
      sel(3, "Ana", null, null, null),
      sel(4, "Bia", null, null, null),
    ]);
    const sorted = sortBoard(two, names, "nome_az");
    expect([orderOf(sorted.cards, 1), orderOf(sorted.cards, 2)]).toEqual([
      [3, 1],
      [4, 2],
    ]);
    expect(sorted.ordens).toHaveLength(4);
  });
});

describe("list mode", () => {
  const columns: KanbanColuna[] = [
    { id: 1, nome: "Edição" },
    { id: 2, nome: "Arte" },
  ];
  const cards = [card(1, 1, 0), card(2, 1, 1), card(3, 2, 0)];
  const selections = new Map<number, BoardSelecao>([
    [1, { id: 1, formando_nome: "Carla", turma_nome: "Direito", data_envio: "2025-01-02", fotos_selecionadas: 9 }],
    [
      2,
      {
        id: 2,
        formando_nome: "Ana",
        turma_nome: "Medicina",
        servico_nome: "Ensaio",
        data_envio: null,
        fotos_selecionadas: 3,
      },
    ],
    [3, { id: 3, formando_nome: "Bia", turma_nome: "Direito", data_envio: "2025-01-01" }],
  ]);
  const groups = groupCards(columns, cards, selections);
  const ids = (search: string, stage: string, key: "nome" | "turma" | "envio" | "fotos" | "etapa", dir: 1 | -1 = 1) =>
    listRows(columns, groups, search, stage, { key, dir }).map((r) => r.card.selecao_id);

  it.each([
    ["by name", "", "", "nome", 1, [2, 3, 1]],
    ["by name, descending", "", "", "nome", -1, [1, 3, 2]],
    ["by send date, missing first", "", "", "envio", 1, [2, 3, 1]],
    ["by photos", "", "", "fotos", 1, [3, 2, 1]],
    ["by stage", "", "", "etapa", 1, [3, 1, 2]],
    ["searching the class", " direito ", "", "nome", 1, [3, 1]],
    ["searching the service", "ENSAIO", "", "nome", 1, [2]],
    ["one stage", "", "2", "nome", 1, [3]],
  ] as const)("%s", (_what, search, stage, key, dir, expected) => {
    expect(ids(search, stage, key, dir)).toEqual(expected);
  });
});

describe("deadline levels", () => {
  const now = Date.parse(NOW);
  const before = (days: number, hours = 0) => new Date(now - days * 86_400_000 - hours * 3_600_000).toISOString();
  it.each([
    ["7 days 23 hours", before(7, 23), null, { dias: 7, label: "No prazo" }],
    ["exactly 8 days", before(8), null, { dias: 8, label: "Atenção" }],
    ["22 days", before(22), null, { dias: 22, label: "Crítico" }],
    ["an entry in the future", before(-3), null, { dias: 0, label: "No prazo" }],
    ["the move date without an entry date", null, before(15), { dias: 15, label: "Atrasado" }],
    ["the entry date before the move date", before(1), before(30), { dias: 1, label: "No prazo" }],
  ])("%s", (_what, entrada, moved, expected) => {
    expect(deadlineLevelOf(entrada, moved, undefined, now)).toMatchObject(expected);
  });

  it.each([
    ["an unreadable date", "ontem", null],
    ["no date at all", null, undefined],
  ])("%s gives no level", (_what, entrada, moved) => {
    expect(deadlineLevelOf(entrada, moved, defaultDeadlineLevels, now)).toBeNull();
  });

  it("takes the last level when every limit is below the day count", () => {
    const levels: PrazoNivel[] = [
      { nivel: 0, label: "Rápido", max_dias: 2, cor: "#000001" },
      { nivel: 1, label: "Lento", max_dias: 5, cor: "#000002" },
    ];
    expect(deadlineLevelOf(before(9), null, levels, now)).toEqual({ dias: 9, label: "Lento", cor: "#000002" });
  });

  it("uses the studio's levels in list order, the defaults for an empty list", () => {
    const levels: PrazoNivel[] = [
      { nivel: 0, label: "Curto", max_dias: 3, cor: "#111111" },
      { nivel: 1, label: "Resto", max_dias: null, cor: "#222222" },
    ];
    expect(deadlineLevelOf(before(4), null, levels, now)?.label).toBe("Resto");
    expect(deadlineLevelOf(before(4), null, [], now)?.label).toBe("No prazo");
  });
});
