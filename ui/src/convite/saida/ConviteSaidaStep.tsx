// The step saida of the invitation pipeline: the output form (folder, print PDF, class gallery,
// graduates' approval, graduates' deliveries), the run with its phases and the done screen.
import type { ConviteHostState } from "../stepHost";
import { AprovacaoFields, DestinoSection, GaleriaFields, PastaFields, PdfFields } from "./SaidaDestinos";
import { useConviteSaida } from "./useConviteSaida";
import "./saida.css";

export { APPROVAL_INSTRUCTIONS, sheetLine } from "./useConviteSaida";

export function ConviteSaidaStep({
  state,
  tenantId,
  onBack,
  onDone,
}: {
  state: ConviteHostState;
  tenantId: string;
  onBack: () => void;
  onDone: () => void;
}) {
  const saida = useConviteSaida({ state, tenantId, onBack });
  const { layout, itens, turmaNome, phase, busy, progress, erro, linhas, comAvisos } = saida;

  if (!layout) {
    return (
      <section className="convite-step convite-saida">
        <h2>Layout não encontrado</h2>
        <p className="esteira__muted">Volte à etapa de Layout e salve o layout da turma.</p>
      </section>
    );
  }

  if (phase === "done") {
    return (
      <section className="convite-step convite-saida esteira-done" data-phase="done">
        <div className={`convite-saida__check${comAvisos ? " is-warn" : ""}`} aria-hidden="true">
          {comAvisos ? "!" : "✓"}
        </div>
        <h2>{comAvisos ? "Convites gerados com avisos" : "Convites gerados!"}</h2>
        <ul className="convite-saida__resumo">
          {linhas.map((l, i) => (
            <li key={i}>{l}</li>
          ))}
        </ul>
        <button type="button" className="btn btn--primary" onClick={onDone}>
          Concluir esteira
        </button>
      </section>
    );
  }

  const p = layout.pagina;
  return (
    <section className="convite-step convite-saida" data-phase={phase}>
      <h2>Saída dos convites</h2>
      <p className="esteira__muted">
        {`${itens.length} convite(s) da turma `}
        <b>{turmaNome || "turma"}</b>
        {` em ${p.largura}×${p.altura} mm a ${p.dpi} dpi. Marque quantos destinos quiser — a renderização é feita uma vez só.`}
      </p>

      <DestinoSection saida={saida} destino="pasta" title="Pasta no computador">
        <PastaFields saida={saida} layout={layout} />
      </DestinoSection>
      <DestinoSection saida={saida} destino="pdf" title="PDF de impressão">
        <PdfFields saida={saida} />
      </DestinoSection>
      <DestinoSection saida={saida} destino="galeria" title="Galeria da turma">
        <GaleriaFields saida={saida} />
      </DestinoSection>
      <DestinoSection saida={saida} destino="aprovacao" title="Aprovação do formando">
        <AprovacaoFields saida={saida} />
      </DestinoSection>
      <DestinoSection saida={saida} destino="entrega" title="Entrega do formando">
        <p className="esteira__muted">
          Coloca o convite na entrega da seleção de cada formando (cria a entrega se ainda não existir). A entrega
          continua em rascunho até você disponibilizá-la na tela de Entregas.
        </p>
      </DestinoSection>

      {busy && (
        <p className="convite-saida__progresso" role="status">
          <span className="spinner convite-saida__spinner" aria-hidden="true" /> {progress}
        </p>
      )}
      {erro && (
        <p className="convite-saida__erro" role="alert">
          {erro}
        </p>
      )}
    </section>
  );
}
