// Where the board shows the production detail and the deadline editor when no window can be
// opened for them.
import { PendingView } from "../../platform/appshell/pending";
import type { KanbanColuna } from "./api";
import type { BoardSelecao } from "./board";
import type { PrazoNivel } from "./deadline";

export interface ProducaoDetalheOverlayProps {
  selecaoId: number;
  selecao?: BoardSelecao;
  coluna?: KanbanColuna;
  initialTab: "detalhes" | "entrega";
  delivery: readonly PrazoNivel[];
  entradaProducao?: string;
  onClose: () => void;
  onChanged: () => void;
  onRemovido: () => void;
}

export function ProducaoDetalheOverlay({ selecaoId, selecao, onClose }: ProducaoDetalheOverlayProps) {
  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" role="dialog" onClick={(e) => e.stopPropagation()}>
        <PendingView title={selecao?.formando_nome || `Seleção #${selecaoId}`} />
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Fechar
          </button>
        </div>
      </div>
    </div>
  );
}

export interface PrazosInlinePanelProps {
  config: readonly PrazoNivel[];
  onClose: () => void;
  onSaved: (levels: PrazoNivel[]) => void;
}

export function PrazosInlinePanel({ onClose }: PrazosInlinePanelProps) {
  return (
    <div className="kb__panel" onClick={(e) => e.stopPropagation()}>
      <PendingView title="Sinalização de entrega" />
      <button type="button" className="btn btn--ghost btn--sm" onClick={onClose}>
        Fechar
      </button>
    </div>
  );
}
