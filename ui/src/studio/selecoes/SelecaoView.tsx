// The open selection of the selections section: its header with counters and actions, the upload
// area for the shoot's photos, and the photo grid with the graduate's marks.
import { jpegPngExtensions } from "../../platform/files/nativeFiles";
import { UploadDropzone } from "../../platform/uploads/UploadDropzone";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatDate } from "../../platform/ui/format";
import { isOn } from "../format";
import { SelecaoActions } from "./SelecaoActions";
import { SelecaoDetalheModal } from "./SelecaoDetalheModal";
import { SelecaoPhotoCard } from "./SelecaoPhotoCard";
import { selectionStatusClass, selectionStatusLabel } from "./status";
import { TogaPreviewModal } from "./TogaPreviewModal";
import { useSelecaoView } from "./useSelecaoView";
import "./selecaoDetalhe.css";

/** "Enviar para a Esteira" is offered for a concluded selection whose graduate chose photos. */
export function offersEsteira(status: string | null | undefined, fotosSelecionadas: unknown): boolean {
  return (status ?? "").toLowerCase().startsWith("conclu") && Number(fotosSelecionadas) > 0;
}

export interface SelecaoViewProps {
  selecaoId: number;
  onChanged?: () => unknown;
  onDeleted?: () => unknown;
  onAbrirEsteira?: (selecaoId: number) => void;
}

export function SelecaoView({ selecaoId, onChanged, onDeleted, onAbrirEsteira }: SelecaoViewProps) {
  const v = useSelecaoView(selecaoId, onChanged);
  const { selecao, loading, fotos, escolhidas, nome, cover, asking, deleting, toga, reloadAndTell } = v;

  return (
    <section className="seld">
      <header className="seld__head">
        <span className="seld__cover">
          <ImageWithFallback src={cover} alt="" />
        </span>
        <div className="seld__titles">
          <div className="seld__tags">
            <span className={`status-badge ${selectionStatusClass(selecao?.status ?? "")}`}>
              {selectionStatusLabel(selecao?.status ?? "")}
            </span>
            {isOn(selecao?.liberado_app) ? (
              <span className="storage-badge">Liberada no app</span>
            ) : (
              <span className="storage-badge storage-badge--off">Não liberada no app</span>
            )}
          </div>
          <h2 className="seld__title" data-testid="selecao-aberta">
            {nome || (loading && !selecao ? "Carregando…" : `Seleção #${selecaoId}`)}
          </h2>
          <span className="seld__sub">{[selecao?.servico_nome, selecao?.turma_nome].filter(Boolean).join(" · ")}</span>
        </div>
        <dl className="seld__counters">
          <div>
            <dt>Fotos</dt>
            <dd data-testid="seld-fotos">{fotos.length}</dd>
          </div>
          <div>
            <dt>Selecionadas</dt>
            <dd data-testid="seld-selecionadas">{escolhidas}</dd>
          </div>
          <div>
            <dt>Prazo</dt>
            <dd>{selecao?.data_limite ? formatDate(selecao.data_limite) : ""}</dd>
          </div>
        </dl>
      </header>
      {selecao && (
        <div className="seld__actions">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Abrir detalhes da seleção em uma janela"
            disabled={loading}
            onClick={() => void v.detalhes()}
          >
            Detalhes
          </button>
          {onAbrirEsteira && offersEsteira(selecao.status, selecao.fotos_selecionadas) && (
            <button
              type="button"
              className="btn btn--primary btn--sm"
              title="Editar automaticamente as fotos selecionadas e enviar para a Entrega"
              onClick={() => onAbrirEsteira(selecao.id)}
            >
              Enviar para a Esteira
            </button>
          )}
          <SelecaoActions
            selecao={selecao}
            className="seld-actions--bar"
            onChanged={reloadAndTell}
            onRemoved={onDeleted}
            onDeleted={onDeleted}
          />
        </div>
      )}
      <UploadDropzone
        target={{ kind: "selecao", id: selecaoId, nome: nome || `Seleção #${selecaoId}` }}
        existingNames={new Set(fotos.map((f) => (f.nome_arquivo ?? "").toLowerCase()).filter(Boolean))}
        extensions={jpegPngExtensions}
        hint="As fotos são enviadas para o formando escolher."
        formatsHint="Somente JPG e PNG (arquivos RAW são ignorados)"
      />
      <h3 className="seld__grid-title">Fotos da seleção {fotos.length > 0 && `(${fotos.length})`}</h3>
      {loading ? (
        <div className="pd-grid">
          {Array.from({ length: 8 }, (_, i) => (
            <span key={i} className="seld-photo skeleton" />
          ))}
        </div>
      ) : fotos.length === 0 ? (
        <div className="empty-state">
          <h3 className="empty-state__title">Nenhuma foto enviada</h3>
          <p className="empty-state__text">Use a área acima para enviar as fotos da sessão.</p>
        </div>
      ) : (
        <div className="seld__grid">
          {fotos.map((f) => (
            <SelecaoPhotoCard
              key={f.id}
              foto={f}
              asking={asking === f.id}
              deleting={deleting === f.id}
              onAsk={(ask) => v.setAsking(ask ? f.id : null)}
              onRemove={() => void v.remove(f)}
              onPreview={() => v.preview(f)}
              onQuickEdit={() => void v.quickEdit(f)}
              onToga={() => v.setToga(f)}
            />
          ))}
        </div>
      )}
      {toga && (
        <TogaPreviewModal
          selecaoId={selecaoId}
          foto={toga}
          formandoNome={selecao?.formando_nome}
          onClose={() => v.setToga(null)}
        />
      )}
      {v.detailOpen && selecao && (
        <SelecaoDetalheModal
          selecao={selecao}
          onClose={() => v.setDetailOpen(false)}
          onChanged={reloadAndTell}
          onRemoved={() => {
            v.setDetailOpen(false);
            return onDeleted?.();
          }}
          onDeleted={() => {
            v.setDetailOpen(false);
            return onDeleted?.();
          }}
        />
      )}
    </section>
  );
}
