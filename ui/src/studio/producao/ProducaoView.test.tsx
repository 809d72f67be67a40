import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import * as studioApi from "../api";
import * as api from "./api";
import { ProducaoView } from "./ProducaoView";

vi.mock("./api", async (importOriginal) => {
  const real = await importOriginal<typeof import("./api")>();
  const mocked = Object.fromEntries(Object.keys(real).map((k) => [k, vi.fn()]));
  return mocked;
});
vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  listSelections: vi.fn(),
}));
const k = vi.mocked(api);
const s = vi.mocked(studioApi);

const columns = [
  { id: 1, nome: "Fila", cor: "#3b82f6", recebe_selecao: 1, finaliza_selecao: 0 },
  { id: 2, nome: "Edição", cor: "#a855f7", recebe_selecao: 0, finaliza_selecao: 0 },
  { id: 3, nome: "Pronto", cor: "#10b981", recebe_selecao: 0, finaliza_selecao: 1 },
];
const cards = () => [
  { selecao_id: 11, coluna_id: 1, ordem: 0 },
  { selecao_id: 12, coluna_id: 1, ordem: 1 },
  { selecao_id: 13, coluna_id: 1, ordem: 2 },
  { selecao_id: 21, coluna_id: 2, ordem: 0 },
];
const sel = (id: number, nome: string) => ({
  id,
  formando_nome: nome,
  status: "Concluida",
  total_fotos: 10,
  fotos_selecionadas: 5,
});
const perColumn: Record<number, unknown[]> = {
  1: [sel(11, "Ana"), sel(12, "Bia"), sel(13, "Caio")],
  2: [sel(21, "Duda")],
  3: [],
};

beforeEach(() => {
  vi.resetAllMocks();
  k.getKanbanBoard.mockImplementation(async () => ({ colunas: columns.map((c) => ({ ...c })), selecoes: cards() }));
  k.getDeliveryConfig.mockResolvedValue({ config: [] });
  k.getColumnCards.mockImplementation(async (id) => ({ selecoes: perColumn[Number(id)] as never }));
  for (const f of [
    k.moveCard,
    k.moveCards,
    k.reorderCards,
    k.updateColumn,
    k.deleteColumn,
    k.createColumn,
    k.reorderColumns,
  ])
    f.mockResolvedValue({});
});

function renderBoard() {
  render(
    <ToastProvider>
      <ProducaoView />
    </ToastProvider>,
  );
  return screen.findByText("Ana");
}
const cardOf = (name: string) => screen.getByText(name).closest("[data-testid=kb-card]") as HTMLElement;
const columnOf = (name: string) =>
  screen.getByText(name, { selector: ".kb-col__title" }).closest("[data-testid=kb-coluna]") as HTMLElement;
const dataFor = (id: number) => ({ getData: () => String(id), setData: () => {}, effectAllowed: "", dropEffect: "" });
const namesIn = (name: string) =>
  within(columnOf(name))
    .queryAllByTestId("kb-card")
    .map((el) => el.querySelector(".kb-card__name")?.textContent);

describe("moving cards", () => {
  it("A dropped on C of A, B, C sends only the new order B, A, C", async () => {
    await renderBoard();
    fireEvent.dragStart(cardOf("Ana"), { dataTransfer: dataFor(11) });
    fireEvent.drop(cardOf("Caio"), { dataTransfer: dataFor(11) });
    await waitFor(() => expect(k.reorderCards).toHaveBeenCalledTimes(1));
    expect(k.moveCard).not.toHaveBeenCalled();
    expect(k.reorderCards.mock.calls[0][0]).toEqual([
      { selecao_id: 12, ordem: 0 },
      { selecao_id: 11, ordem: 1 },
      { selecao_id: 13, ordem: 2 },
    ]);
    expect(namesIn("Fila")).toEqual(["Bia", "Ana", "Caio"]);
  });

  it("a drop on another column's empty area moves the card to its end, then sends that column's order", async () => {
    await renderBoard();
    fireEvent.drop(columnOf("Edição"), { dataTransfer: dataFor(12) });
    await waitFor(() => expect(k.reorderCards).toHaveBeenCalledTimes(1));
    expect(k.moveCard.mock.calls).toEqual([[12, 2, 1]]);
    expect(k.moveCard.mock.invocationCallOrder[0]).toBeLessThan(k.reorderCards.mock.invocationCallOrder[0]);
    expect(k.reorderCards.mock.calls[0][0]).toEqual([
      { selecao_id: 21, ordem: 0 },
      { selecao_id: 12, ordem: 1 },
    ]);
    expect(namesIn("Edição")).toEqual(["Duda", "Bia"]);
  });

  it("three ticked cards dropped together move with one bulk call", async () => {
    await renderBoard();
    for (const n of ["Ana", "Bia", "Caio"]) fireEvent.click(screen.getByLabelText(`Selecionar ${n}`));
    expect(screen.getByTestId("kb-bulk").textContent).toContain("3 selecionado(s)");
    fireEvent.drop(columnOf("Pronto"), { dataTransfer: dataFor(12) });
    await screen.findByText("3 seleção(ões) movida(s)");
    expect(k.moveCards.mock.calls).toEqual([[[11, 12, 13], 3]]);
    expect(k.moveCard).not.toHaveBeenCalled();
    expect(screen.queryByTestId("kb-bulk")).toBeNull();
    // the board is loaded again after the bulk move
    await waitFor(() => expect(k.getKanbanBoard).toHaveBeenCalledTimes(2));
  });

  it("a failed move says so and reloads the board", async () => {
    await renderBoard();
    k.moveCard.mockRejectedValueOnce(new ApiError("Coluna não encontrada.", 404));
    fireEvent.drop(columnOf("Pronto"), { dataTransfer: dataFor(21) });
    await screen.findByText("Coluna não encontrada.");
    await waitFor(() => expect(k.getKanbanBoard).toHaveBeenCalledTimes(2));
    expect(k.reorderCards).not.toHaveBeenCalled();
  });

  it("the column head's tick box ticks and unticks the whole column", async () => {
    await renderBoard();
    fireEvent.click(screen.getByLabelText("Selecionar Bia"));
    const head = within(columnOf("Fila")).getByTitle("Selecionar todos desta etapa") as HTMLInputElement;
    expect(head.indeterminate).toBe(true);
    fireEvent.click(head);
    expect(screen.getByTestId("kb-bulk").textContent).toContain("3 selecionado(s)");
    fireEvent.click(within(columnOf("Fila")).getByTitle("Desmarcar todos desta etapa"));
    expect(screen.queryByTestId("kb-bulk")).toBeNull();
  });
});

describe("loading the board", () => {
  it("takes the selection data from the full list when the per-column route is missing", async () => {
    k.getColumnCards.mockImplementation(async (id) => {
      if (Number(id) === 2) throw new ApiError("Rota não encontrada.", 404);
      return { selecoes: [] };
    });
    s.listSelections.mockResolvedValue([
      sel(11, "Ana"),
      sel(12, "Bia"),
      sel(13, "Caio"),
      sel(21, "Duda"),
      sel(99, "Fora do quadro"),
    ]);
    await renderBoard();
    expect(s.listSelections).toHaveBeenCalledWith();
    expect(screen.getByText("Duda")).toBeTruthy();
    expect(screen.queryByText("Fora do quadro")).toBeNull();
  });

  it("a failed column (not 404) leaves its cards without data", async () => {
    k.getColumnCards.mockImplementation(async (id) => {
      if (Number(id) === 2) throw new ApiError("Erro interno.", 500);
      return { selecoes: perColumn[Number(id)] as never };
    });
    await renderBoard();
    await screen.findByText("Seleção #21");
    expect(s.listSelections).not.toHaveBeenCalled();
  });

  it("shows the studio's levels in the legend and on the cards", async () => {
    k.getDeliveryConfig.mockResolvedValue({
      config: [
        { nivel: 0, label: "Rápido", max_dias: 1, cor: "#000001" },
        { nivel: 1, label: "Demorado", max_dias: null, cor: "#000002" },
      ],
    });
    const old = new Date(Date.now() - 3 * 86_400_000).toISOString();
    k.getKanbanBoard.mockResolvedValue({
      colunas: columns,
      selecoes: [{ selecao_id: 11, coluna_id: 1, ordem: 0, entrada_producao: old }],
    });
    await renderBoard();
    expect(screen.getByTestId("kb-legenda").textContent).toBe("Rápido ≤1dDemorado");
    expect(screen.getByTitle("Demorado").textContent).toBe("3d");
  });

  it("offers the delivery step on the finishing column's cards only", async () => {
    k.getKanbanBoard.mockResolvedValue({
      colunas: columns,
      selecoes: [...cards(), { selecao_id: 31, coluna_id: 3, ordem: 0 }],
    });
    perColumn[3] = [sel(31, "Edu")];
    try {
      await renderBoard();
      expect(within(cardOf("Edu")).getByRole("button", { name: "Enviar p/ Entrega" })).toBeTruthy();
      expect(screen.getAllByRole("button", { name: "Enviar p/ Entrega" })).toHaveLength(1);
    } finally {
      perColumn[3] = [];
    }
  });
});

describe("columns", () => {
  it("renaming with Enter and then leaving the field sends one change", async () => {
    await renderBoard();
    fireEvent.doubleClick(screen.getByText("Edição", { selector: ".kb-col__title" }));
    const field = screen.getByLabelText("Nome da etapa");
    fireEvent.change(field, { target: { value: "  Tratamento " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await screen.findByText("Tratamento", { selector: ".kb-col__title" });
    expect(k.updateColumn.mock.calls).toEqual([[2, { nome: "Tratamento" }]]);
  });

  it("a blank new column sends nothing; a named one goes with the default colour", async () => {
    await renderBoard();
    fireEvent.click(screen.getByRole("button", { name: "Adicionar coluna" }));
    const field = screen.getByPlaceholderText("Nome da etapa");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(k.createColumn).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: " Impressão " } });
    fireEvent.click(screen.getByRole("button", { name: "Criar" }));
    await waitFor(() => expect(k.createColumn.mock.calls).toEqual([["Impressão", "#64748b"]]));
  });

  it("setting the entry column clears the flag on the others at once", async () => {
    await renderBoard();
    fireEvent.click(screen.getByLabelText("Menu da coluna Pronto"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Definir como entrada" }));
    await waitFor(() => expect(within(columnOf("Pronto")).getByTitle("Coluna de entrada")).toBeTruthy());
    expect(within(columnOf("Fila")).queryByTitle("Coluna de entrada")).toBeNull();
    expect(k.updateColumn.mock.calls).toEqual([[3, { recebe_selecao: true }]]);
  });

  it("deleting a column asks first and reloads the board", async () => {
    await renderBoard();
    fireEvent.click(screen.getByLabelText("Menu da coluna Edição"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Excluir coluna" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain(
      "Excluir a coluna Edição? Os cards dela serão movidos para a primeira coluna.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Excluir" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(k.deleteColumn.mock.calls).toEqual([[2]]);
    await waitFor(() => expect(k.getKanbanBoard).toHaveBeenCalledTimes(2));
  });
});

describe("events from other windows", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("reloads on a production change and takes new levels", async () => {
    await renderBoard();
    await waitFor(() => expect(shell.listenerCount("uploader:producao-changed")).toBe(1));
    act(() => shell.deliver("uploader:producao-changed", {}));
    await waitFor(() => expect(k.getKanbanBoard).toHaveBeenCalledTimes(2));
    act(() =>
      shell.deliver("uploader:delivery-changed", {
        config: [{ nivel: 0, label: "Único", max_dias: null, cor: "#123456" }],
      }),
    );
    await waitFor(() => expect(screen.getByTestId("kb-legenda").textContent).toBe("Único"));
  });
});

describe("left alone", () => {
  it("keeps no interval or animation frame running, while shown or once closed", async () => {
    perColumn[2] = [{ ...sel(21, "Duda"), formando_avatar: "/avatars/duda.png" }];
    const open = new Set<unknown>();
    const realSet = window.setInterval.bind(window);
    const realClear = window.clearInterval.bind(window);
    const setInterval = vi.spyOn(window, "setInterval").mockImplementation(((...a: Parameters<typeof realSet>) => {
      const id = realSet(...a);
      open.add(id);
      return id;
    }) as typeof window.setInterval);
    const clearInterval = vi.spyOn(window, "clearInterval").mockImplementation((id) => {
      open.delete(id);
      realClear(id);
    });
    const frame = vi.spyOn(window, "requestAnimationFrame");
    try {
      const view = render(
        <ToastProvider>
          <ProducaoView />
        </ToastProvider>,
      );
      await screen.findByText("Duda");
      expect(document.querySelector(".kb-card__avatar img")).not.toBeNull();
      const loads = k.getKanbanBoard.mock.calls.length + k.getColumnCards.mock.calls.length;
      expect(frame).not.toHaveBeenCalled();
      view.unmount();
      expect(open.size).toBe(0);
      expect(k.getKanbanBoard.mock.calls.length + k.getColumnCards.mock.calls.length).toBe(loads);
    } finally {
      perColumn[2] = [sel(21, "Duda")];
      setInterval.mockRestore();
      clearInterval.mockRestore();
      frame.mockRestore();
    }
  });
});
