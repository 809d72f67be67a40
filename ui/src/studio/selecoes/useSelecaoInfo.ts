// The state of a selection's "Informações" tab: the team and the product catalogue to choose from,
// the order's products and the payments received (each loaded for the selection shown, an answer
// for another one never lands), the forms of each card and their actions.
import { useEffect, useState } from "react";
import { errorMessage } from "../../platform/errors/errorMessage";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { toLocalIsoDate } from "../agenda/model";
import {
  addSelectionPayment,
  addSelectionProduct,
  generateInstallments,
  listActivePhotographers,
  listActiveSellers,
  listAvailableProducts,
  listSelectionPayments,
  listSelectionProducts,
  removeSelectionPayment,
  removeSelectionProduct,
  updateSelection,
} from "../api";
import { moneyAmount } from "../format";
import {
  firstDueDate,
  installmentBody,
  paymentBody,
  productBody,
  twoDecimals,
  typedAmount,
  type InstallmentForm,
  type PaymentForm,
  type ProductForm,
} from "./detalhe";
import type { Selecao } from "./status";

export interface SelecaoProduto {
  id: number;
  produto_id: number;
  produto_nome?: string | null;
  variacao_id?: number | null;
  variacao_nome?: string | null;
  quantidade?: number | string | null;
  preco_unitario?: number | string | null;
  preco_total?: number | string | null;
  observacoes?: string | null;
}

export interface Recebimento {
  id: number;
  valor: number | string;
  data_pagamento?: string | null;
  forma_pagamento?: string | null;
  observacoes?: string | null;
}

export interface PaymentSummary {
  valor_total?: number | string | null;
  total_app?: number | string | null;
  total_manual?: number | string | null;
  saldo?: number | string | null;
  recebimentos?: Recebimento[];
}

interface Variacao {
  id: number;
  nome: string;
  preco?: number | string | null;
}
interface Produto {
  id: number;
  nome: string;
  preco_base?: number | string | null;
  preco?: number | string | null;
  variacoes?: Variacao[] | null;
}
interface Member {
  id: number;
  nome: string;
  ativo?: unknown;
}

/** A list answer: the list itself, or the list under `data`. */
function listAnswer<T>(v: unknown): T[] {
  if (Array.isArray(v)) return v as T[];
  if (v && typeof v === "object" && Array.isArray((v as { data?: unknown }).data)) return (v as { data: T[] }).data;
  return [];
}
const members = (v: unknown) => listAnswer<Member>(v).filter((m) => m.ativo !== false && m.ativo !== 0);

/** A list loaded once per selection (or once, without keys); a failed load keeps what is shown. */
function useList<T>(load: () => Promise<unknown>, read: (v: unknown) => T[], keys: unknown[]) {
  return useResource(async () => read(await load()), keys, { initial: [] as T[] });
}

const emptyProduct: ProductForm = { produtoId: "", variacaoId: "", quantidade: "1", preco: "", observacoes: "" };

function dadosOf(s: Selecao) {
  const str = (v: unknown) => (v === null || v === undefined ? "" : String(v));
  return {
    dataLimite: str(s.data_limite).slice(0, 10),
    fotografoId: str(s.fotografo_id),
    vendedorId: str(s.vendedor_id),
    qtd: str(s.qtd_fotos_inclusas),
    observacoes: str(s.observacoes),
  };
}

export function useSelecaoInfo(selecao: Selecao, onChanged?: () => unknown) {
  const { notify } = useToast();
  const id = selecao.id;
  const fotografos = useList(listActivePhotographers, members, []).data;
  const vendedores = useList(listActiveSellers, members, []).data;
  const catalogo = useList(() => listAvailableProducts(id), listAnswer<Produto>, [id]).data;
  const products = useList(() => listSelectionProducts(id), listAnswer<SelecaoProduto>, [id]);
  const payments = useResource(
    async () => {
      const v = await listSelectionPayments(id);
      return v && typeof v === "object" && !Array.isArray(v) ? (v as PaymentSummary) : null;
    },
    [id],
    { initial: null },
  );
  const linhas = products.data;
  const pagamentos = payments.data;

  const [dados, setDados] = useState(() => dadosOf(selecao));
  const [saving, setSaving] = useState(false);
  const [produto, setProduto] = useState<ProductForm>(emptyProduct);
  const [adding, setAdding] = useState(false);
  const [askProduct, setAskProduct] = useState<number | null>(null);
  const [pagamento, setPagamento] = useState<PaymentForm>(() => ({
    valor: "",
    data: toLocalIsoDate(new Date()),
    forma: "dinheiro",
    observacoes: "",
  }));
  const [registering, setRegistering] = useState(false);
  const [askPayment, setAskPayment] = useState<number | null>(null);
  const [plano, setPlano] = useState<InstallmentForm>(() => ({
    total: twoDecimals(selecao.valor_total),
    entrada: "",
    parcelas: "1",
    forma: "pix",
    primeira: firstDueDate(),
    observacoes: "",
  }));
  const [generating, setGenerating] = useState(false);

  useEffect(() => {
    setDados(dadosOf(selecao));
    // the fields follow the selection when another one is shown
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  // the balance is offered in an empty payment field
  useEffect(() => {
    const saldo = moneyAmount(pagamentos?.saldo);
    if (saldo > 0) setPagamento((p) => (p.valor === "" ? { ...p, valor: saldo.toFixed(2) } : p));
  }, [pagamentos]);

  // ---- data ----
  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await updateSelection(id, {
        data_limite: dados.dataLimite || null,
        fotografo_id: dados.fotografoId ? Number(dados.fotografoId) : null,
        vendedor_id: dados.vendedorId ? Number(dados.vendedorId) : null,
        qtd_fotos_inclusas: dados.qtd.trim() === "" ? null : Number(dados.qtd),
        observacoes: dados.observacoes,
      });
      notify("Dados da seleção salvos.", "success");
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar os dados."), "error");
    } finally {
      setSaving(false);
    }
  };

  // ---- products ----
  const chosen = catalogo.find((p) => String(p.id) === produto.produtoId);
  const variacoes = chosen?.variacoes ?? [];
  const chooseProduct = (produtoId: string) => {
    const p = catalogo.find((x) => String(x.id) === produtoId);
    const price = p ? moneyAmount(p.preco_base ?? p.preco) : 0;
    setProduto((f) => ({ ...f, produtoId, variacaoId: "", preco: price > 0 ? price.toFixed(2) : "" }));
  };
  const chooseVariation = (variacaoId: string) => {
    const v = variacoes.find((x) => String(x.id) === variacaoId);
    const price = moneyAmount(v?.preco);
    setProduto((f) => ({ ...f, variacaoId, preco: price > 0 ? price.toFixed(2) : f.preco }));
  };
  const addProduct = async () => {
    const checked = productBody(produto);
    if (!checked.ok) return notify(checked.message, "error");
    setAdding(true);
    try {
      await addSelectionProduct(id, checked.body);
      notify("Produto adicionado.", "success");
      setProduto(emptyProduct);
      products.reload();
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao adicionar produto."), "error");
    } finally {
      setAdding(false);
    }
  };
  /** Removes one line (a product or a payment): on success closes its question and reloads. */
  const removeLine = async (
    remove: () => Promise<unknown>,
    failure: string,
    done: string,
    closeAsk: () => void,
    reload: () => void,
  ) => {
    try {
      await remove();
    } catch (err) {
      notify(errorMessage(err, failure), "error");
      return;
    }
    closeAsk();
    notify(done, "success");
    reload();
    await onChanged?.();
  };
  const removeProduct = (lineId: number) =>
    removeLine(
      () => removeSelectionProduct(id, lineId),
      "Erro ao remover produto.",
      "Produto removido.",
      () => setAskProduct(null),
      products.reload,
    );
  const productsTotal = linhas.reduce((sum, l) => sum + moneyAmount(l.preco_total), 0);
  const qtdNumber = Number(produto.quantidade);
  const priceNumber = typedAmount(produto.preco);
  const lineTotal = (Number.isFinite(qtdNumber) ? qtdNumber : 0) * (Number.isFinite(priceNumber) ? priceNumber : 0);

  // ---- payments ----
  const registerPayment = async () => {
    const checked = paymentBody(pagamento);
    if (!checked.ok) return notify(checked.message, "error");
    setRegistering(true);
    try {
      await addSelectionPayment(id, checked.body);
      notify("Recebimento registrado.", "success");
      setPagamento((p) => ({ ...p, valor: "", observacoes: "" }));
      payments.reload();
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao registrar recebimento."), "error");
    } finally {
      setRegistering(false);
    }
  };
  const removePayment = (paymentId: number) =>
    removeLine(
      () => removeSelectionPayment(id, paymentId),
      "Erro ao remover recebimento.",
      "Recebimento removido.",
      () => setAskPayment(null),
      payments.reload,
    );

  // ---- instalments ----
  const generate = async () => {
    const checked = installmentBody(plano);
    if (!checked.ok) return notify(checked.message, "error");
    setGenerating(true);
    try {
      const answer = await generateInstallments(id, checked.body);
      notify(`${answer?.parcelas_criadas ?? checked.body.num_parcelas} parcela(s) gerada(s).`, "success");
      setPlano((p) => ({ ...p, entrada: "", observacoes: "" }));
      payments.reload();
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao gerar parcelas."), "error");
    } finally {
      setGenerating(false);
    }
  };

  return {
    fotografos,
    vendedores,
    catalogo,
    linhas,
    pagamentos,
    dados,
    setDados,
    saving,
    save,
    produto,
    setProduto,
    variacoes,
    chooseProduct,
    chooseVariation,
    adding,
    addProduct,
    askProduct,
    setAskProduct,
    removeProduct,
    pagamento,
    setPagamento,
    registering,
    registerPayment,
    askPayment,
    setAskPayment,
    removePayment,
    plano,
    setPlano,
    generating,
    generate,
    productsTotal,
    lineTotal,
  };
}
export type SelecaoInfo = ReturnType<typeof useSelecaoInfo>;
