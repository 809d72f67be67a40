// The payment cards of a selection's information: the payments received (figures, list, the form
// that registers one) and the generation of an instalment plan.
import { formatBRL, moneyAmount } from "../format";
import { InputField, SelectField } from "../FormField";
import { installmentMethods, paymentDate, paymentMethodLabel, paymentMethods, paymentNote } from "./detalhe";
import { CardFoot, Chip, InlineRemove } from "./SelecaoInfoParts";
import type { SelecaoInfo } from "./useSelecaoInfo";

export function SelecaoPagamentosCards({ info }: { info: SelecaoInfo }) {
  const { pagamentos, askPayment, setAskPayment, removePayment, pagamento, setPagamento, registering } = info;
  const { registerPayment, plano, setPlano, generating, generate } = info;
  const valorTotal = moneyAmount(pagamentos?.valor_total);
  const saldo = moneyAmount(pagamentos?.saldo);
  const recebimentos = pagamentos?.recebimentos ?? [];
  return (
    <>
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
    </>
  );
}
