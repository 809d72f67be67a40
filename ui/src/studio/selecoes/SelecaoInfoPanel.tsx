// The "Informações" tab of a selection's detail: its data and team, the products of the order,
// the payments received and the generation of an instalment plan.
import { InputField, memberOptions, SelectField } from "../FormField";
import { SelecaoPagamentosCards } from "./SelecaoPagamentosCards";
import { SelecaoProdutosCard } from "./SelecaoProdutosCard";
import type { Selecao } from "./status";
import { useSelecaoInfo } from "./useSelecaoInfo";

export interface SelecaoInfoPanelProps {
  selecao: Selecao;
  onChanged?: () => unknown;
}

export function SelecaoInfoPanel({ selecao, onChanged }: SelecaoInfoPanelProps) {
  const info = useSelecaoInfo(selecao, onChanged);
  const { dados, setDados, saving, save, fotografos, vendedores } = info;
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

      <SelecaoProdutosCard info={info} />
      <SelecaoPagamentosCards info={info} />
    </div>
  );
}
