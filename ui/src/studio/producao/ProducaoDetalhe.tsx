// The detail of one selection in production: its data, team and photos with the export of the
// graduate's chosen files; the delivery that receives the finished files and the step that ends
// production; the moves between stages. An overlay over the board or the whole child window.
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { selectionStatusClass, selectionStatusLabel } from "../selecoes/status";
import { removeFromProduction } from "./api";
import { deadlineLevelOf } from "./deadline";
import { DetalhesTab } from "./DetalhesTab";
import { EntregaTab, HistoricoTab } from "./EntregaTab";
import { useProducaoDetalhe, type ProducaoDetalheProps } from "./useProducaoDetalhe";
import "./producao.css";

export type { DetalheFoto, DetalheTab, EntregaFoto, ProducaoDetalheProps } from "./useProducaoDetalhe";

export function ProducaoDetalhe(props: ProducaoDetalheProps) {
  const { selecaoId, coluna, delivery, entradaProducao, display = "overlay", onClose, onRemovido } = props;
  const { notify } = useToast();
  const d = useProducaoDetalhe(props);
  const {
    tab,
    setTab,
    selecao,
    nome,
    historico,
    lightbox,
    setLightbox,
    asking,
    setAsking,
    missing,
    removing,
    setRemoving,
  } = d;
  const level = deadlineLevelOf(entradaProducao, null, delivery);

  const card = (
    <div className={`modal pd pd--${display}`} role="dialog" aria-label={nome} onClick={(e) => e.stopPropagation()}>
      <header className="pd__head">
        <div className="pd__titles">
          <h3 className="pd__title">
            {nome}
            <span className="pd-muted"> Seleção #{selecaoId}</span>
          </h3>
          <div className="pd__tags">
            {selecao && (
              <span className={`status-badge ${selectionStatusClass(selecao.status)}`}>
                {selectionStatusLabel(selecao.status)}
              </span>
            )}
            {coluna && (
              <span
                className="gal-tag"
                style={{ color: coluna.cor || undefined, borderColor: coluna.cor || undefined }}
              >
                {coluna.nome}
              </span>
            )}
            {level && (
              <span className="gal-tag" style={{ color: level.cor, borderColor: level.cor }} data-testid="pd-prazo">
                {level.dias}d em produção · {level.label}
              </span>
            )}
          </div>
        </div>
        <button type="button" className="icon-btn" aria-label="Fechar" title="Fechar" onClick={onClose}>
          <CloseIcon size={18} />
        </button>
      </header>
      <nav className="sdm__tabs" role="tablist">
        {(
          [
            ["detalhes", "Detalhes"],
            ["entrega", "Entrega"],
            ["historico", historico.length > 0 ? `Histórico (${historico.length})` : "Histórico"],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={`sdm__tab${tab === key ? " is-active" : ""}`}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </nav>
      <div className="pd__body">
        {tab === "detalhes" ? <DetalhesTab d={d} /> : tab === "entrega" ? <EntregaTab d={d} /> : <HistoricoTab d={d} />}
      </div>
      <footer className="pd__foot">
        <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => setRemoving(true)}>
          Remover da produção
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={onClose}>
          Fechar
        </button>
      </footer>
      {lightbox && (
        <div className="pd-lightbox" onClick={() => setLightbox(null)}>
          <img src={lightbox.url_original ?? ""} alt={lightbox.nome_arquivo ?? ""} />
          <div>
            <b>{lightbox.nome_arquivo}</b> {lightbox.observacao}
          </div>
        </div>
      )}
      {asking && (
        <ConfirmModal
          title="Finalizar com pendências"
          message={
            asking === "nao-conferido" ? (
              "Não foi possível conferir as fotos selecionadas pelo formando. Deseja finalizar a entrega mesmo assim?"
            ) : (
              <>
                Ainda faltam <b>{missing.count}</b> foto(s) selecionadas pelo formando serem enviadas ({missing.names}).
                Deseja finalizar a entrega mesmo assim?
              </>
            )
          }
          confirmLabel="Finalizar mesmo assim"
          danger
          onConfirm={() => {
            setAsking(null);
            void d.finish();
          }}
          onClose={() => setAsking(null)}
        />
      )}
      {removing && (
        <ConfirmModal
          title="Remover da produção"
          message={
            <>
              Remover <b>{nome}</b> da produção? A seleção volta para a lista de seleções ativas.
            </>
          }
          confirmLabel="Remover"
          danger
          onConfirm={async () => {
            await removeFromProduction(selecaoId);
            notify("Seleção removida da produção", "success");
            setRemoving(false);
            await onRemovido?.();
          }}
          onClose={() => setRemoving(false)}
        />
      )}
    </div>
  );

  if (display === "window") return <div className="win-shell pd-window">{card}</div>;
  return (
    <div className="modal-overlay" onClick={onClose}>
      {card}
    </div>
  );
}
