// The "Produtos do pedido" card of a selection's information: the order's lines with their totals
// and the form that adds a product (its variation and price taken from the catalogue).
import { formatBRL } from "../format";
import { InputField, memberOptions, SelectField } from "../FormField";
import { CardFoot, InlineRemove } from "./SelecaoInfoParts";
import type { SelecaoInfo } from "./useSelecaoInfo";

export function SelecaoProdutosCard({ info }: { info: SelecaoInfo }) {
  const { linhas, productsTotal, askProduct, setAskProduct, removeProduct, produto, setProduto, catalogo, variacoes } =
    info;
  const { chooseProduct, chooseVariation, lineTotal, adding, addProduct } = info;
  return (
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
  );
}
