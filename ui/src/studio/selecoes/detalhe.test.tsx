import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import * as kanban from "../producao/api";
import {
  acceptanceDate,
  firstDueDate,
  installmentBody,
  paymentBody,
  paymentDate,
  paymentMethodLabel,
  paymentNote,
  primaryActionOf,
  productBody,
} from "./detalhe";
import { SelecaoActions } from "./SelecaoActions";
import { conviteCount, SelecaoDetalheModal } from "./SelecaoDetalheModal";
import { SelecaoInfoPanel } from "./SelecaoInfoPanel";
import { normalizeSelectionStatus } from "./status";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  updateSelection: vi.fn(),
  deleteSelection: vi.fn(),
  getSelection: vi.fn(),
  listActivePhotographers: vi.fn(),
  listActiveSellers: vi.fn(),
  listAvailableProducts: vi.fn(),
  listSelectionProducts: vi.fn(),
  listSelectionPayments: vi.fn(),
}));
vi.mock("../producao/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../producao/api")>()),
  sendToProduction: vi.fn(),
}));
const m = vi.mocked(api);
const k = vi.mocked(kanban);

beforeEach(() => {
  vi.resetAllMocks();
  m.listActivePhotographers.mockResolvedValue([]);
  m.listActiveSellers.mockResolvedValue([]);
  m.listAvailableProducts.mockResolvedValue([]);
  m.listSelectionProducts.mockResolvedValue([]);
  m.listSelectionPayments.mockResolvedValue({ valor_total: 0, recebimentos: [] });
});

describe("statuses and the primary step", () => {
  it.each([
    ["Concluida", "concluida", "Reabrir seleção"],
    ["Cancelada", "cancelada", "Reabrir seleção"],
    ["Expirada", "expirada", "Reabrir seleção"],
    ["Em Selecao", "emselecao", "Concluir seleção"],
    ["EmSelecao", "emselecao", "Concluir seleção"],
    ["em_selecao", "emselecao", "Concluir seleção"],
    ["Aguardando", "aguardando", "Enviar para seleção"],
    ["pendente", "aguardando", "Enviar para seleção"],
    ["Pendente de pagamento", "pendente de pagamento", null],
    ["Arquivada", "arquivada", null],
    [null, "", null],
  ])("%j → %j", (status, normal, label) => {
    expect(normalizeSelectionStatus(status)).toBe(normal);
    expect(primaryActionOf(status)?.label ?? null).toBe(label);
  });
});

describe("typed amounts", () => {
  const product = (preco: string, quantidade = "1") =>
    productBody({ produtoId: "91", variacaoId: "", quantidade, preco, observacoes: "" });
  it.each([
    ["12,5", "1", { preco_unitario: 12.5, quantidade: 1 }],
    ["", "2", { preco_unitario: 0, quantidade: 2 }],
    ["10", "0", { preco_unitario: 10, quantidade: 1 }],
    ["10", "", { preco_unitario: 10, quantidade: 1 }],
    ["10", "abc", { preco_unitario: 10, quantidade: 1 }],
  ])("price %j, quantity %j", (preco, quantidade, expected) => {
    const r = product(preco, quantidade);
    expect(r.ok && r.body).toMatchObject({ ...expected, produto_id: 91, variacao_id: null, observacoes: null });
  });

  it.each([
    [
      "no product",
      productBody({ produtoId: "", variacaoId: "", quantidade: "1", preco: "1", observacoes: "" }),
      "Selecione um produto.",
    ],
    ["a negative price", product("-1"), "Preço inválido."],
    ["a price that is not a number", product("doze"), "Preço inválido."],
    [
      "a payment of 0",
      paymentBody({ valor: "0", data: "", forma: "pix", observacoes: "" }),
      "Informe um valor válido.",
    ],
    [
      "an empty payment",
      paymentBody({ valor: "", data: "", forma: "pix", observacoes: "" }),
      "Informe um valor válido.",
    ],
  ])("%s is refused", (_what, r, message) => {
    expect(r).toEqual({ ok: false, message });
  });

  it("a payment reads the comma and sends empty fields as null", () => {
    expect(paymentBody({ valor: "150,75", data: "", forma: "pix", observacoes: " " })).toEqual({
      ok: true,
      body: { valor: 150.75, data_pagamento: null, forma_pagamento: "pix", observacoes: null },
    });
  });

  const plan = (over: Partial<Parameters<typeof installmentBody>[0]>) =>
    installmentBody({ total: "300", entrada: "", parcelas: "3", forma: "pix", primeira: "", observacoes: "", ...over });
  it.each([
    ["an entry equal to the total", { entrada: "300" }, "A entrada deve ser menor que o valor total."],
    ["an empty total", { total: "" }, "Valor total inválido."],
    ["a zero total", { total: "0" }, "Valor total inválido."],
    ["no instalments", { parcelas: "" }, "Número de parcelas inválido."],
    ["0 instalments", { parcelas: "0" }, "Número de parcelas inválido."],
  ])("an instalment plan with %s is refused", (_what, over, message) => {
    expect(plan(over)).toEqual({ ok: false, message });
  });

  it("an instalment plan with an empty entry sends 0 and leaves empty optional fields out", () => {
    expect(plan({})).toEqual({
      ok: true,
      body: { valor_total: 300, num_parcelas: 3, valor_entrada: 0, forma_pagamento: "pix" },
    });
    expect(plan({ total: "1234,5", entrada: "34,5", primeira: "2025-04-01", observacoes: "álbum" })).toEqual({
      ok: true,
      body: {
        valor_total: 1234.5,
        num_parcelas: 3,
        valor_entrada: 34.5,
        forma_pagamento: "pix",
        data_primeira_parcela: "2025-04-01",
        observacoes: "álbum",
      },
    });
  });
});

describe("dates and labels", () => {
  it.each([
    ["31 January of a leap year", new Date(2024, 0, 31, 10), "2024-03-02"],
    ["31 January of a common year", new Date(2025, 0, 31, 10), "2025-03-03"],
    ["31 March", new Date(2025, 2, 31, 10), "2025-05-01"],
    ["15 December", new Date(2025, 11, 15, 10), "2026-01-15"],
  ])("the first due date after %s", (_what, today, expected) => {
    expect(firstDueDate(today)).toBe(expected);
  });

  it.each([
    ["cartao", "Cartão"],
    ["credito", "Cartão de Crédito"],
    ["cheque", "cheque"],
    ["", " "],
    [null, " "],
  ])("method %j is shown as %j", (key, label) => {
    expect(paymentMethodLabel(key)).toBe(label);
  });

  it.each([
    ["[Recebimento manual] sinal", "sinal"],
    ["[Recebimento manual]", " "],
    ["Pago pelo app [Recebimento manual]", "Pago pelo app [Recebimento manual]"],
    [null, " "],
  ])("note %j is listed as %j", (notes, shown) => {
    expect(paymentNote(notes)).toBe(shown);
  });

  it("formats payment and acceptance dates", () => {
    expect([paymentDate("2024-05-10T13:00:00Z"), paymentDate("ontem"), paymentDate(null)]).toEqual([
      "10/05/2024",
      "ontem",
      " ",
    ]);
    expect(acceptanceDate(new Date(2024, 4, 3, 9, 7).toISOString())).toBe("03/05/2024 09:07");
    expect([acceptanceDate(null), acceptanceDate("não é data")]).toEqual([" ", " "]);
    expect([conviteCount(1), conviteCount(3)]).toEqual([
      "1 foto marcada como convite.",
      "3 fotos marcadas como convite.",
    ]);
  });
});

describe("the action bar", () => {
  const bar = (selecao: Record<string, unknown>, props: Partial<Parameters<typeof SelecaoActions>[0]> = {}) =>
    render(
      <ToastProvider>
        <SelecaoActions selecao={{ id: 5, ...selecao }} {...props} />
      </ToastProvider>,
    );
  const labels = () => screen.getAllByRole("button").map((b) => b.textContent?.trim());

  it.each([
    [
      { status: "Em Selecao", liberado_app: 1, em_producao: 0 },
      ["Concluir seleção", "Revogar app", "Enviar para produção", "Cancelar", "Excluir"],
    ],
    [
      { status: "pendente", liberado_app: 0, em_producao: true },
      ["Enviar para seleção", "Liberar no app (Em casa)", "Cancelar", "Excluir"],
    ],
    [{ status: "Cancelada", em_producao: 1 }, ["Reabrir seleção", "Liberar no app (Em casa)", "Excluir"]],
    [{ status: "Arquivada" }, ["Liberar no app (Em casa)", "Enviar para produção", "Cancelar", "Excluir"]],
  ])("%j offers %j", (selecao, expected) => {
    bar(selecao);
    expect(labels()).toEqual(expected);
  });

  it("runs one action at a time and frees itself after onChanged", async () => {
    let release!: () => void;
    m.updateSelection.mockReturnValue(new Promise((r) => (release = () => r({}))));
    const onChanged = vi.fn();
    bar({ status: "Aguardando" }, { onChanged });
    fireEvent.click(screen.getByRole("button", { name: "Enviar para seleção" }));
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    release();
    await screen.findByText('Status alterado para "Em seleção".');
    expect(m.updateSelection.mock.calls).toEqual([[5, { status: "EmSelecao" }]]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(false),
    );
  });

  it("sends to production and reports the removal (or the change without a removal callback)", async () => {
    k.sendToProduction.mockResolvedValue({});
    const onRemoved = vi.fn();
    const onChanged = vi.fn();
    bar({ status: "Concluida" }, { onRemoved, onChanged });
    fireEvent.click(screen.getByRole("button", { name: "Enviar para produção" }));
    await screen.findByText("Seleção enviada para a produção.");
    expect([onRemoved.mock.calls.length, onChanged.mock.calls.length]).toEqual([1, 0]);
  });

  it("asks before deleting and reports a failure with the backend's message", async () => {
    m.deleteSelection.mockRejectedValueOnce(new Error("A seleção tem pedidos."));
    const onDeleted = vi.fn();
    bar({ status: "Concluida" }, { onDeleted });
    fireEvent.click(screen.getByRole("button", { name: "Excluir" }));
    expect(screen.getByText("Excluir?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sim" }));
    await screen.findByText("A seleção tem pedidos.");
    expect(screen.queryByText("Excluir?")).toBeNull();
    m.deleteSelection.mockResolvedValueOnce({});
    fireEvent.click(screen.getByRole("button", { name: "Excluir" }));
    fireEvent.click(screen.getByRole("button", { name: "Sim" }));
    await screen.findByText("Seleção excluída.");
    expect(onDeleted).toHaveBeenCalledTimes(1);
    // the selection is gone: the bar stays busy
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("the detail", () => {
  it("counts notes and the term, and refreshes before reporting a change", async () => {
    const selecao = {
      id: 8,
      formando_nome: "Ana Souza",
      status: "EmSelecao",
      fotos: [
        { id: 1, nome_arquivo: "A.jpg", observacao: "clarear" },
        { id: 2, nome_arquivo: "B.jpg", observacao: "  " },
      ],
      assinatura_digital: "https://x/sig.png",
      nome_foto_convite: "Aninha",
    };
    m.getSelection.mockResolvedValue({ ...selecao, status: "Concluida" });
    m.updateSelection.mockResolvedValue({});
    const onChanged = vi.fn();
    render(
      <ToastProvider>
        <SelecaoDetalheModal selecao={selecao} onClose={() => {}} onChanged={onChanged} />
      </ToastProvider>,
    );
    expect(screen.getByRole("tab", { name: "Observações1" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Termo & Convite2" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Concluir seleção" }));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(m.getSelection.mock.invocationCallOrder[0]).toBeLessThan(onChanged.mock.invocationCallOrder[0]);
    expect(screen.getByTestId("sdm-status").textContent).toBe("Concluída");
  });

  it("fills the balance into an empty payment field", async () => {
    m.listSelectionPayments.mockResolvedValue({
      valor_total: 1000,
      total_app: 300,
      total_manual: 0,
      saldo: 700,
      recebimentos: [],
    });
    render(
      <ToastProvider>
        <SelecaoDetalheModal selecao={{ id: 9, status: "Concluida", valor_total: 1000 }} onClose={() => {}} />
      </ToastProvider>,
    );
    await waitFor(() => expect((screen.getByLabelText("Valor recebido") as HTMLInputElement).value).toBe("700.00"));
    expect(screen.getByTestId("sdm-saldo").className).toContain("sdm-chip--err");
  });

  it("an answer for the selection shown before never lands on the one shown now", async () => {
    const late: Record<string, (v: unknown) => void> = {};
    const line = (id: number, produto_nome: string) => ({ id, produto_id: id, produto_nome, preco_total: 80 });
    m.listSelectionProducts.mockImplementation((id) =>
      Number(id) === 1 ? new Promise((r) => (late.products = r)) : Promise.resolve([line(20, "Álbum da 2")]),
    );
    m.listSelectionPayments.mockImplementation((id) =>
      Number(id) === 1
        ? new Promise((r) => (late.payments = r))
        : Promise.resolve({ valor_total: 100, saldo: 0, recebimentos: [] }),
    );
    const panel = (id: number) => (
      <ToastProvider>
        <SelecaoInfoPanel selecao={{ id }} />
      </ToastProvider>
    );
    const { rerender } = render(panel(1));
    rerender(panel(2));
    await screen.findByText("Álbum da 2");
    await act(async () => {
      late.products([line(10, "Álbum da 1")]);
      late.payments({ valor_total: 900, saldo: 900, recebimentos: [] });
    });
    expect(screen.queryByText("Álbum da 1")).toBeNull();
    expect(screen.getByTestId("sdm-saldo").className).toContain("sdm-chip--ok");
    expect((screen.getByLabelText("Valor recebido") as HTMLInputElement).value).toBe("");
  });
});
