// The status vocabulary of graduates' orders and the moves an order may make.
import type { SelecaoPedido } from "./api";

const LABELS: Record<string, string> = {
  pendente: "Pendente",
  confirmado: "Confirmado",
  em_producao: "Em produção",
  entregue: "Entregue",
  cancelado: "Cancelado",
};

const CLASSES: Record<string, string> = {
  pendente: "status--warn",
  confirmado: "status--info",
  em_producao: "status--info",
  entregue: "status--ok",
  cancelado: "status--muted",
};

/** The filter chips of the order list, in order; the empty value lists every order. */
export const orderStatusFilters: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Todos" },
  { value: "pendente", label: "Pendentes" },
  { value: "confirmado", label: "Confirmados" },
  { value: "em_producao", label: "Em produção" },
  { value: "entregue", label: "Entregues" },
  { value: "cancelado", label: "Cancelados" },
];

export function orderStatusLabel(status: string | null | undefined): string {
  const s = status ?? "";
  return Object.prototype.hasOwnProperty.call(LABELS, s) ? LABELS[s] : s || " ";
}

export function orderStatusClass(status: string | null | undefined): string {
  const s = status ?? "";
  return Object.prototype.hasOwnProperty.call(CLASSES, s) ? CLASSES[s] : "status--muted";
}

export interface OrderTransition {
  to: string;
  label: string;
}

const TRANSITIONS: Record<string, OrderTransition[]> = {
  pendente: [
    { to: "confirmado", label: "Confirmar" },
    { to: "cancelado", label: "Cancelar" },
  ],
  confirmado: [
    { to: "em_producao", label: "Iniciar produção" },
    { to: "cancelado", label: "Cancelar" },
  ],
  em_producao: [
    { to: "entregue", label: "Marcar entregue" },
    { to: "cancelado", label: "Cancelar" },
  ],
  entregue: [],
  cancelado: [],
};

/** The statuses an order may move to from `status`, in button order (none outside the table). */
export function orderStatusTransitions(status: string | null | undefined): OrderTransition[] {
  const s = status ?? "";
  return Object.prototype.hasOwnProperty.call(TRANSITIONS, s) ? TRANSITIONS[s] : [];
}

/** An order's name in lists: the graduate, else "Pedido #" and its number, else its id. */
export function orderDisplayName(o: Pick<SelecaoPedido, "formando_nome" | "numero_pedido" | "id">): string {
  return o.formando_nome || `Pedido #${o.numero_pedido || o.id}`;
}
