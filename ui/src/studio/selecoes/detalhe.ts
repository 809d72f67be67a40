// Rules of the selection detail: the action bar's primary step, payment methods, typed amounts,
// and the bodies of a new product line, payment and instalment plan.
import { toLocalIsoDate } from "../agenda/model";
import { formatDate } from "../../platform/ui/format";
import { normalizeSelectionStatus } from "./status";

/** The primary button of the action bar for a status: its label and the status it sends; none for other statuses. */
export function primaryActionOf(status: string | null | undefined): { label: string; status: string } | null {
  switch (normalizeSelectionStatus(status)) {
    case "aguardando":
      return { label: "Enviar para seleção", status: "EmSelecao" };
    case "emselecao":
      return { label: "Concluir seleção", status: "Concluida" };
    case "concluida":
    case "expirada":
    case "cancelada":
      return { label: "Reabrir seleção", status: "EmSelecao" };
    default:
      return null;
  }
}

export const paymentMethodLabels: Readonly<Record<string, string>> = {
  dinheiro: "Dinheiro",
  pix: "PIX",
  credito: "Cartão de Crédito",
  cartao: "Cartão",
  debito: "Cartão de Débito",
  boleto: "Boleto",
  transferencia: "Transferência",
  outro: "Outro",
};

/** The methods offered for a new payment, in order. */
export const paymentMethods = ["dinheiro", "pix", "credito", "debito", "boleto", "transferencia", "outro"] as const;
/** The methods of an instalment plan, in order; the first is the default. */
export const installmentMethods = ["pix", "boleto", "credito", "dinheiro"] as const;

export function paymentMethodLabel(key: string | null | undefined): string {
  if (!key) return " ";
  return Object.prototype.hasOwnProperty.call(paymentMethodLabels, key) ? paymentMethodLabels[key] : key;
}

/** A payment's notes without the leading manual-payment marker; " " when nothing is left. */
export function paymentNote(notes: string | null | undefined): string {
  const rest = (notes ?? "").replace(/^\[Recebimento manual\]\s*/, "");
  return rest || " ";
}

/** A payment date: "YYYY-MM-DD…" as dd/mm/yyyy, other texts as they are, empty as " ". */
export function paymentDate(v: string | null | undefined): string {
  if (!v) return " ";
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(v);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : v;
}

/** When the term was accepted: dd/mm/yyyy hh:mm, else the platform's date text, " " when absent. */
export function acceptanceDate(v: string | null | undefined): string {
  if (!v) return " ";
  const d = new Date(v);
  if (Number.isNaN(d.getTime())) return formatDate(v);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getDate())}/${p(d.getMonth() + 1)}/${d.getFullYear()} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** A typed amount, its first comma read as the decimal point; an empty text is 0; NaN when not a number. */
export function typedAmount(text: string): number {
  const t = text.trim().replace(",", ".");
  return t === "" ? 0 : Number(t);
}

/** A money value with two decimals for a field; empty when absent, not a number or 0 (when `emptyZero`). */
export function twoDecimals(v: unknown, emptyZero = true): string {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (!Number.isFinite(n) || (emptyZero && n === 0)) return "";
  return n.toFixed(2);
}

/** The first due date of a plan: a calendar month after today, rolling over as dates do (31 Jan → 2 or 3 Mar). */
export function firstDueDate(today: Date = new Date()): string {
  return toLocalIsoDate(new Date(today.getFullYear(), today.getMonth() + 1, today.getDate()));
}

export type Checked<T> = { ok: true; body: T } | { ok: false; message: string };

export interface ProductForm {
  produtoId: string;
  variacaoId: string;
  quantidade: string;
  preco: string;
  observacoes: string;
}

export function productBody(f: ProductForm): Checked<{
  produto_id: number;
  variacao_id: number | null;
  quantidade: number;
  preco_unitario: number;
  observacoes: string | null;
}> {
  if (!f.produtoId) return { ok: false, message: "Selecione um produto." };
  const preco = typedAmount(f.preco);
  if (!Number.isFinite(preco) || preco < 0) return { ok: false, message: "Preço inválido." };
  const q = Number(f.quantidade);
  return {
    ok: true,
    body: {
      produto_id: Number(f.produtoId),
      variacao_id: f.variacaoId ? Number(f.variacaoId) : null,
      quantidade: Number.isNaN(q) || f.quantidade.trim() === "" ? 1 : Math.max(1, q),
      preco_unitario: preco,
      observacoes: f.observacoes.trim() ? f.observacoes : null,
    },
  };
}

export interface PaymentForm {
  valor: string;
  data: string;
  forma: string;
  observacoes: string;
}

export function paymentBody(
  f: PaymentForm,
): Checked<{ valor: number; data_pagamento: string | null; forma_pagamento: string; observacoes: string | null }> {
  const valor = typedAmount(f.valor);
  if (!Number.isFinite(valor) || valor <= 0) return { ok: false, message: "Informe um valor válido." };
  return {
    ok: true,
    body: {
      valor,
      data_pagamento: f.data || null,
      forma_pagamento: f.forma,
      observacoes: f.observacoes.trim() ? f.observacoes : null,
    },
  };
}

export interface InstallmentForm {
  total: string;
  entrada: string;
  parcelas: string;
  forma: string;
  primeira: string;
  observacoes: string;
}

export interface InstallmentPlan {
  valor_total: number;
  num_parcelas: number;
  valor_entrada: number;
  forma_pagamento: string;
  data_primeira_parcela?: string;
  observacoes?: string;
}

export function installmentBody(f: InstallmentForm): Checked<InstallmentPlan> {
  const total = f.total.trim() === "" ? NaN : typedAmount(f.total);
  if (!Number.isFinite(total) || total <= 0) return { ok: false, message: "Valor total inválido." };
  const n = Number(f.parcelas.trim() === "" ? NaN : f.parcelas);
  const parcelas = Number.isNaN(n) ? 0 : n;
  if (parcelas < 1) return { ok: false, message: "Número de parcelas inválido." };
  const e = typedAmount(f.entrada);
  const entrada = Number.isFinite(e) ? e : 0;
  if (entrada >= total) return { ok: false, message: "A entrada deve ser menor que o valor total." };
  const body: InstallmentPlan = {
    valor_total: total,
    num_parcelas: parcelas,
    valor_entrada: entrada,
    forma_pagamento: f.forma,
  };
  if (f.primeira) body.data_primeira_parcela = f.primeira;
  if (f.observacoes.trim()) body.observacoes = f.observacoes;
  return { ok: true, body };
}
