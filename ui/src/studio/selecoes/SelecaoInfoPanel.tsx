// The "Informações" tab of a selection's detail: its data and team, the products of the order,
// the payments received and the generation of an instalment plan.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { DeleteIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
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
import { toLocalIsoDate } from "../agenda/model";
import { formatBRL, moneyAmount } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import {
  firstDueDate,
  installmentBody,
  installmentMethods,
  paymentBody,
  paymentDate,
  paymentMethodLabel,
  paymentMethods,
  paymentNote,
  productBody,
  twoDecimals,
  typedAmount,
  type InstallmentForm,
  type PaymentForm,
  type ProductForm,
} from "./detalhe";
import type { Selecao } from "./status";
import { InputField, memberOptions, SelectField } from "../FormField";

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

export interface SelecaoInfoPanelProps {
  selecao: Selecao;
  onChanged?: () => unknown;
}

export function SelecaoInfoPanel({ selecao, onChanged }: SelecaoInfoPanelProps) {
  const { notify } = useToast();
  const id = selecao.id;
  const [fotografos, setFotografos] = useState<Member[]>([]);
  const [vendedores, setVendedores] = useState<Member[]>([]);
  const [catalogo, setCatalogo] = useState<Produto[]>([]);
  const [linhas, setLinhas] = useState<SelecaoProduto[]>([]);
  const [pagamentos, setPagamentos] = useState<PaymentSummary | null>(null);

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

  const loadProducts = useCallback(
    () =>
      listSelectionProducts(id).then(
        (v) => setLinhas(listAnswer<SelecaoProduto>(v)),
        () => {},
      ),
    [id],
  );
  const loadPayments = useCallback(
    () =>
      listSelectionPayments(id).then(
        (v) => {
          const summary = v && typeof v === "object" && !Array.isArray(v) ? (v as PaymentSummary) : null;
          setPagamentos(summary);
          const saldo = moneyAmount(summary?.saldo);
          if (saldo > 0) setPagamento((p) => (p.valor === "" ? { ...p, valor: saldo.toFixed(2) } : p));
        },
        () => {},
      ),
    [id],
  );

  useEffect(() => {
    listActivePhotographers().then(
      (v) => setFotografos(members(v)),
      () => {},
    );
    listActiveSellers().then(
      (v) => setVendedores(members(v)),
      () => {},
    );
    listAvailableProducts(id).then(
      (v) => setCatalogo(listAnswer<Produto>(v)),
      () => {},
    );
    void loadProducts();
    void loadPayments();
  }, [id, loadProducts, loadPayments]);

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
      void loadProducts();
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
    reload: () => Promise<void>,
  ) => {
    try {
      await remove();
    } catch (err) {
      notify(errorMessage(err, failure), "error");
      return;
    }
    closeAsk();
    notify(done, "success");
    void reload();
    await onChanged?.();
  };
  const removeProduct = (lineId: number) =>
    removeLine(
      () => removeSelectionProduct(id, lineId),
      "Erro ao remover produto.",
      "Produto removido.",
      () => setAskProduct(null),
      loadProducts,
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
      void loadPayments();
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
      loadPayments,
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
      void loadPayments();
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao gerar parcelas."), "error");
    } finally {
      setGenerating(false);
    }
  };

  const valorTotal = moneyAmount(pagamentos?.valor_total);
  const saldo = moneyAmount(pagamentos?.saldo);
  const recebimentos = pagamentos?.recebimentos ?? [];

  return (
    <div className="sdm-info">
      <section className="sdm-card" data-testid="sdm-dados">
        <header className="sdm-card__head">
          <h4>Dados da seleção</h4>
          <button type="button" className="btn btn--primary btn--sm" disabled={saving} onClick={() => void save()}>
            {saving ? <span className="spinner spinner--xs" /> : "Salvar"}
          </button>
        </header>
        <div className="sdm-grid">
          <InputField
            label="Data limite de seleção"
            type="date"
            value={dados.dataLimite}
            onValue={(v) => setDados({ ...dados, dataLimite: v })}
          />
          <SelectField
            label="Fotógrafo"
            value={dados.fotografoId}
            emptyLabel="  Sem fotógrafo  "
            options={memberOptions(fotografos)}
            onValue={(v) => setDados({ ...dados, fotografoId: v })}
          />
          <SelectField
            label="Vendedor"
            value={dados.vendedorId}
            emptyLabel="  Sem vendedor  "
            options={memberOptions(vendedores)}
            onValue={(v) => setDados({ ...dados, vendedorId: v })}
          />
          <InputField
            label="Qtd. de fotos inclusas"
            optional
            type="number"
            min={0}
            placeholder="Padrão do serviço"
            value={dados.qtd}
            onValue={(v) => setDados({ ...dados, qtd: v })}
          />
        </div>
        <label className="gal-form__field">
          <span className="gal-form__label">Observações</span>
          <textarea
            className="input"
            rows={3}
            value={dados.observacoes}
            onChange={(e) => setDados({ ...dados, observacoes: e.target.value })}
          />
        </label>
      </section>

      <section className="sdm-card" data-testid="sdm-produtos">
        <header className="sdm-card__head">
          <h4>Produtos do pedido</h4>
          {productsTotal > 0 && <span className="sdm-card__total">Total: {formatBRL(productsTotal)}</span>}
        </header>
        {linhas.length === 0 ? (
          <p className="sdm-empty">Nenhum produto adicionado.</p>
        ) : (
          <table className="sdm-table">
            <thead>
              <tr>
                <th>Produto</th>
                <th>Variação</th>
                <th>Qtd</th>
                <th>Unitário</th>
                <th>Total</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {linhas.map((l) => (
                <tr key={l.id}>
                  <td>
                    {l.produto_nome || `#${l.produto_id}`}
                    {l.observacoes ? ` · ${l.observacoes}` : ""}
                  </td>
                  <td>{l.variacao_nome || " "}</td>
                  <td>{l.quantidade}</td>
                  <td>{formatBRL(l.preco_unitario)}</td>
                  <td>{formatBRL(l.preco_total)}</td>
                  <td>
                    <InlineRemove
                      asking={askProduct === l.id}
                      onAsk={() => setAskProduct(l.id)}
                      onNo={() => setAskProduct(null)}
                      onYes={() => void removeProduct(l.id)}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <div className="sdm-grid sdm-grid--add">
          <SelectField
            label="Produto"
            value={produto.produtoId}
            emptyLabel="  Selecione  "
            options={memberOptions(catalogo)}
            onValue={(v) => chooseProduct(v)}
          />
          <SelectField
            label="Variação"
            value={produto.variacaoId}
            disabled={variacoes.length === 0}
            emptyLabel={variacoes.length > 0 ? "  Nenhuma  " : "  Sem variação  "}
            options={memberOptions(variacoes)}
            onValue={(v) => chooseVariation(v)}
          />
          <InputField
            label="Qtd."
            type="number"
            min={1}
            value={produto.quantidade}
            onValue={(v) => setProduto({ ...produto, quantidade: v })}
          />
          <InputField
            label="Preço unit. (R$)"
            type="number"
            step={0.01}
            value={produto.preco}
            onValue={(v) => setProduto({ ...produto, preco: v })}
          />
        </div>
        <InputField
          label="Observações"
          optional
          placeholder="Observações sobre o item"
          value={produto.observacoes}
          onValue={(v) => setProduto({ ...produto, observacoes: v })}
        />
        <CardFoot
          info={<span>Total: {formatBRL(lineTotal)}</span>}
          busy={adding}
          disabled={adding || !produto.produtoId}
          label="Adicionar"
          onClick={() => void addProduct()}
        />
      </section>

      <section className="sdm-card" data-testid="sdm-recebimentos">
        <header className="sdm-card__head">
          <h4>Recebimentos</h4>
        </header>
        <div className="sdm-chips">
          {valorTotal > 0 && <Chip label="Valor total" value={formatBRL(pagamentos?.valor_total)} />}
          <Chip label="Recebido via app" value={formatBRL(pagamentos?.total_app)} />
          <Chip label="Recebido manual" value={formatBRL(pagamentos?.total_manual)} />
          {valorTotal > 0 && (
            <Chip
              label="Saldo"
              value={formatBRL(pagamentos?.saldo)}
              tone={saldo > 0 ? "err" : "ok"}
              testId="sdm-saldo"
            />
          )}
        </div>
        {recebimentos.length > 0 && (
          <table className="sdm-table">
            <thead>
              <tr>
                <th>Data</th>
                <th>Forma</th>
                <th>Valor</th>
                <th>Observação</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {recebimentos.map((r) => (
                <tr key={r.id}>
                  <td>{paymentDate(r.data_pagamento)}</td>
                  <td>{paymentMethodLabel(r.forma_pagamento)}</td>
                  <td>{formatBRL(r.valor)}</td>
                  <td>{paymentNote(r.observacoes)}</td>
                  <td>
                    <InlineRemove
                      asking={askPayment === r.id}
                      onAsk={() => setAskPayment(r.id)}
                      onNo={() => setAskPayment(null)}
                      onYes={() => void removePayment(r.id)}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <div className="sdm-grid sdm-grid--add">
          <InputField
            label="Valor recebido"
            type="number"
            step={0.01}
            placeholder="0,00"
            value={pagamento.valor}
            onValue={(v) => setPagamento({ ...pagamento, valor: v })}
          />
          <InputField
            label="Data"
            type="date"
            value={pagamento.data}
            onValue={(v) => setPagamento({ ...pagamento, data: v })}
          />
          <SelectField
            label="Forma"
            value={pagamento.forma}
            options={paymentMethods.map((k) => ({ value: k, label: paymentMethodLabel(k) }))}
            onValue={(v) => setPagamento({ ...pagamento, forma: v })}
          />
          <InputField
            label="Observação"
            optional
            placeholder="Ex.: sinal"
            value={pagamento.observacoes}
            onValue={(v) => setPagamento({ ...pagamento, observacoes: v })}
          />
        </div>
        <CardFoot busy={registering} label="Registrar recebimento" onClick={() => void registerPayment()} />
      </section>

      <section className="sdm-card" data-testid="sdm-parcelas">
        <header className="sdm-card__head">
          <h4>Gerar parcelas (plano de pagamento)</h4>
        </header>
        <p className="sdm-hint">
          Lança as parcelas no financeiro como <b>pendente</b>. As cobranças (PIX/boleto) são geradas depois.
        </p>
        <div className="sdm-grid sdm-grid--add">
          <InputField
            label="Valor total"
            type="number"
            step={0.01}
            value={plano.total}
            onValue={(v) => setPlano({ ...plano, total: v })}
          />
          <InputField
            label="Entrada"
            optional
            type="number"
            step={0.01}
            value={plano.entrada}
            onValue={(v) => setPlano({ ...plano, entrada: v })}
          />
          <InputField
            label="Nº de parcelas"
            type="number"
            min={1}
            max={120}
            value={plano.parcelas}
            onValue={(v) => setPlano({ ...plano, parcelas: v })}
          />
          <SelectField
            label="Forma"
            value={plano.forma}
            options={installmentMethods.map((k) => ({ value: k, label: paymentMethodLabel(k) }))}
            onValue={(v) => setPlano({ ...plano, forma: v })}
          />
          <InputField
            label="1º vencimento"
            type="date"
            value={plano.primeira}
            onValue={(v) => setPlano({ ...plano, primeira: v })}
          />
          <InputField
            label="Observação"
            optional
            placeholder="Ex.: pacote álbum + fotos extras"
            value={plano.observacoes}
            onValue={(v) => setPlano({ ...plano, observacoes: v })}
          />
        </div>
        <CardFoot busy={generating} label="Gerar parcelas" onClick={() => void generate()} />
      </section>
    </div>
  );
}

function Chip({ label, value, tone, testId }: { label: string; value: string; tone?: "ok" | "err"; testId?: string }) {
  return (
    <span className={`sdm-chip${tone ? ` sdm-chip--${tone}` : ""}`} data-testid={testId}>
      <span className="sdm-chip__label">{label}</span>
      <span className="sdm-chip__value">{value}</span>
    </span>
  );
}

function InlineRemove({
  asking,
  onAsk,
  onYes,
  onNo,
}: {
  asking: boolean;
  onAsk: () => void;
  onYes: () => void;
  onNo: () => void;
}) {
  if (!asking) {
    return (
      <button
        type="button"
        className="icon-btn icon-btn--xs icon-btn--danger"
        title="Remover"
        aria-label="Remover"
        onClick={onAsk}
      >
        <DeleteIcon size={14} />
      </button>
    );
  }
  return (
    <span className="sdm-ask">
      <button type="button" className="btn btn--danger btn--sm" onClick={onYes}>
        Sim
      </button>
      <button type="button" className="btn btn--ghost btn--sm" onClick={onNo}>
        Não
      </button>
    </span>
  );
}

/** A card's footer: a note on the left, the card's action on the right (a spinner while it runs). */
function CardFoot({
  info = <span />,
  busy,
  disabled = busy,
  label,
  onClick,
}: {
  info?: ReactNode;
  busy: boolean;
  disabled?: boolean;
  label: string;
  onClick: () => void;
}) {
  return (
    <footer className="sdm-card__foot">
      {info}
      <button type="button" className="btn btn--primary btn--sm" disabled={disabled} onClick={onClick}>
        {busy ? <span className="spinner spinner--xs" /> : label}
      </button>
    </footer>
  );
}
