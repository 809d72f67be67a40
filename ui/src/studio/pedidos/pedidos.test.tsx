import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import { orderDisplayName, orderStatusClass, orderStatusLabel, orderStatusTransitions } from "../orders";
import { PedidosSidebar, searchOrders } from "./PedidosSidebar";
import { PedidoView } from "./PedidoView";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  getOrder: vi.fn(),
  updateOrderStatus: vi.fn(),
}));
const m = vi.mocked(api);

describe("order statuses", () => {
  it.each([
    ["pendente", "Pendente", "status--warn", ["Confirmar", "Cancelar"], ["confirmado", "cancelado"]],
    ["confirmado", "Confirmado", "status--info", ["Iniciar produção", "Cancelar"], ["em_producao", "cancelado"]],
    ["em_producao", "Em produção", "status--info", ["Marcar entregue", "Cancelar"], ["entregue", "cancelado"]],
    ["entregue", "Entregue", "status--ok", [], []],
    ["cancelado", "Cancelado", "status--muted", [], []],
    ["arquivado", "arquivado", "status--muted", [], []],
    ["", " ", "status--muted", [], []],
    ["constructor", "constructor", "status--muted", [], []],
  ])("%s", (status, label, cls, buttons, targets) => {
    expect(orderStatusLabel(status)).toBe(label);
    expect(orderStatusClass(status)).toBe(cls);
    expect(orderStatusTransitions(status).map((t) => t.label)).toEqual(buttons);
    expect(orderStatusTransitions(status).map((t) => t.to)).toEqual(targets);
  });

  it("names an order by graduate, else number, else id", () => {
    expect(orderDisplayName({ id: 5, formando_nome: "Ana", numero_pedido: "A17" })).toBe("Ana");
    expect(orderDisplayName({ id: 5, formando_nome: null, numero_pedido: "A17" })).toBe("Pedido #A17");
    expect(orderDisplayName({ id: 5 })).toBe("Pedido #5");
  });
});

describe("PedidosSidebar", () => {
  const pedidos: api.SelecaoPedido[] = [
    { id: 801, numero_pedido: "A17", status: "pendente", formando_nome: null, total_fotos: 3 },
    {
      id: 1802,
      numero_pedido: "B2",
      status: "entregue",
      formando_nome: "Ana",
      formando_email: "ana@x.test",
      galeria_nome: "Baile",
    },
  ];
  it("searches name, e-mail, gallery, number and id; rows show name, status and photos", () => {
    expect(searchOrders(pedidos, " a17 ").map((o) => o.id)).toEqual([801]);
    expect(searchOrders(pedidos, "BAILE").map((o) => o.id)).toEqual([1802]);
    expect(searchOrders(pedidos, "180").map((o) => o.id)).toEqual([1802]);
    const onSelect = vi.fn();
    const onFilter = vi.fn();
    render(
      <PedidosSidebar
        pedidos={pedidos}
        loading={false}
        selectedId={1802}
        statusFilter=""
        onStatusFilter={onFilter}
        onSelect={onSelect}
      />,
    );
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["Pedido #A17Pendente · 3 fotos", "AnaEntregue · 0 fotos"]);
    expect(rows[1].className).toContain("gallery-item--active");
    fireEvent.click(rows[0]);
    fireEvent.click(screen.getByRole("button", { name: "Em produção" }));
    expect([onSelect.mock.calls, onFilter.mock.calls]).toEqual([[[801]], [["em_producao"]]]);
    expect(screen.getByRole("button", { name: "Todos" }).className).toContain("is-active");
  });
});

describe("PedidoView", () => {
  const order = (p: Partial<api.SelecaoPedido> = {}): api.SelecaoPedido => ({
    id: 801,
    numero_pedido: "A17",
    status: "pendente",
    formando_nome: "Larissa",
    galeria_nome: "Baile",
    formando_email: "l@x.test",
    valor_total: 150,
    ...p,
  });
  const fotos: api.PedidoFoto[] = [
    { id: 1, url_thumbnail: "http://x/1.png", is_extra: 1 },
    { id: 2, url_thumbnail: "http://x/2.png", is_extra: true },
    { id: 3, url_thumbnail: "http://x/3.png", is_extra: 0 },
  ];
  beforeEach(() => {
    vi.resetAllMocks();
  });
  const counter = (label: string) =>
    within(screen.getByText(label).parentElement as HTMLElement).getByText(/./, { selector: ".ped-counter__value" })
      .textContent;
  const nb = (s: string | null) => (s ?? "").replace(/\u00a0/g, " ");

  it("counts extras from the photos, shows the value, and moves the status in place", async () => {
    m.getOrder.mockResolvedValue({ pedido: order(), fotos });
    m.updateOrderStatus.mockResolvedValue({});
    const onChanged = vi.fn();
    render(
      <ToastProvider>
        <PedidoView pedidoId={801} onChanged={onChanged} />
      </ToastProvider>,
    );
    await screen.findByText("Larissa");
    expect([counter("Fotos"), counter("Extras"), counter("Inclusas"), nb(counter("Valor"))]).toEqual([
      "3",
      "2",
      "0",
      "R$ 150,00",
    ]);
    expect(screen.getByText("Pedido #A17")).toBeTruthy();
    expect(screen.getByText("Baile · l@x.test")).toBeTruthy();
    expect(screen.getAllByText("Extra")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Confirmar" }));
    await screen.findByText('Pedido marcado como "Confirmado"');
    expect(screen.getByTestId("pedido-status").textContent).toBe("Confirmado");
    expect(m.updateOrderStatus).toHaveBeenCalledWith(801, "confirmado");
    expect(m.getOrder).toHaveBeenCalledTimes(1);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Iniciar produção" })).toBeTruthy();
  });

  it("a refused move keeps the status and shows the backend's message", async () => {
    m.getOrder.mockResolvedValue({ pedido: order({ valor_total: "1890,5" }), fotos: [] });
    m.updateOrderStatus.mockRejectedValue(new ApiError("Não é possível mudar o pedido.", 409));
    render(
      <ToastProvider>
        <PedidoView pedidoId={801} />
      </ToastProvider>,
    );
    await screen.findByText("Larissa");
    expect(nb(counter("Valor"))).toBe("R$ 1.890,50");
    expect(screen.getByText("Nenhuma foto no pedido")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    await screen.findByText("Não é possível mudar o pedido.");
    expect(screen.getByTestId("pedido-status").textContent).toBe("Pendente");
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancelar" })).toHaveProperty("disabled", false));
  });

  it.each([
    ["entregue", "Pedido entregue sem ações."],
    ["Arquivado", "Pedido arquivado sem ações."],
  ])("an order in %s offers no action", async (status, text) => {
    m.getOrder.mockResolvedValue({ pedido: order({ status, fotos_extras: 0 }), fotos });
    render(
      <ToastProvider>
        <PedidoView pedidoId={801} />
      </ToastProvider>,
    );
    await screen.findByText(text);
    expect(counter("Extras")).toBe("0");
    expect(screen.queryByRole("button", { name: "Cancelar" })).toBeNull();
  });

  it("a failed load toasts its message and names the order by id", async () => {
    m.getOrder.mockRejectedValue(new ApiError("Pedido não encontrado.", 404));
    render(
      <ToastProvider>
        <PedidoView pedidoId={4242} />
      </ToastProvider>,
    );
    await screen.findByText("Pedido não encontrado.");
    expect(screen.getByText("Pedido #4242")).toBeTruthy();
  });
});
