// The detail's delivery tab: the delivery prepared for the selection, the check of its files
// against the graduate's choice, the drop zone for the final files and the step that finishes it;
// and the history tab of the card's moves.
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { UploadDropzone } from "../../platform/uploads/UploadDropzone";
import { ConferenciaSelecao } from "../entregas/ConferenciaSelecao";
import type { ProducaoDetalheState } from "./useProducaoDetalhe";

export function EntregaTab({ d }: { d: ProducaoDetalheState }) {
  const { entregaId, delivered, check, finishing } = d;
  if (entregaId === null)
    return (
      <p className="pd-muted">
        <span className="spinner spinner--xs" /> Preparando a entrega…
      </p>
    );
  return (
    <div className="pd-entrega">
      <h4 className="pd-section__title" data-testid="pd-entrega-titulo">
        Entrega #{entregaId} ({delivered.length} foto(s) enviada(s)
        {check.selecionadas.length > 0 && !check.failed
          ? ` · ${check.enviadas.length}/${check.selecionadas.length} selecionadas`
          : ""}
        )
      </h4>
      <p className="pd-muted">
        Envie aqui os arquivos finais editados. Ao finalizar, o formando é notificado e a seleção sai da produção.
      </p>
      <ConferenciaSelecao conferencia={check} />
      <UploadDropzone
        target={{ kind: "entrega", id: entregaId, nome: `Entrega ${d.nome}` }}
        existingNames={new Set(d.deliveredNames.filter((n): n is string => !!n).map((n) => n.toLowerCase()))}
        hint="Arquivos finais em alta para o formando baixar."
      />
      <div className="pd-grid">
        {delivered.map((f, i) => (
          <div key={f.Id ?? i} className="pd-photo">
            <ImageWithFallback src={f.UrlThumbnail || f.UrlArquivo} alt={f.NomeArquivo ?? ""} loading="lazy" />
            <span className="pd-photo__name">{f.NomeArquivo}</span>
          </div>
        ))}
      </div>
      <button
        type="button"
        className="btn btn--primary"
        disabled={finishing || delivered.length === 0}
        title={
          delivered.length === 0
            ? "Envie ao menos um arquivo antes de finalizar"
            : "Notifica o formando e dá baixa na produção"
        }
        onClick={d.askFinish}
      >
        {finishing ? <span className="spinner spinner--xs" /> : "Finalizar Entrega"}
      </button>
    </div>
  );
}

export function HistoricoTab({ d }: { d: ProducaoDetalheState }) {
  if (d.historico.length === 0) return <p className="pd-muted">Sem movimentações registradas.</p>;
  return (
    <ul className="pd-history">
      {d.historico.map((h) => (
        <li key={h.id}>
          <div>
            {h.coluna_origem_nome && (
              <>
                <span className="gal-tag">{h.coluna_origem_nome}</span> →{" "}
              </>
            )}
            <span className="gal-tag">{h.coluna_destino_nome || " "}</span>
          </div>
          <div className="pd-muted">
            {h.moved_at ? new Date(h.moved_at).toLocaleString("pt-BR") : ""}
            {h.moved_by ? ` · ${h.moved_by}` : ""}
            {h.observacao ? ` · ${h.observacao}` : ""}
          </div>
        </li>
      ))}
    </ul>
  );
}
