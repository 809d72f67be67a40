// Where the board shows the production detail and the deadline editor when no window can be
// opened for them.
import type { KanbanColuna } from "./api";
import type { BoardSelecao } from "./board";
import type { PrazoNivel } from "./deadline";
import { PrazosConfigPanel } from "./PrazosConfigPanel";
import { ProducaoDetalhe } from "./ProducaoDetalhe";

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

export function ProducaoDetalheOverlay(props: ProducaoDetalheOverlayProps) {
  return <ProducaoDetalhe {...props} display="overlay" />;
}

export interface PrazosInlinePanelProps {
  config: readonly PrazoNivel[];
  onClose: () => void;
  onSaved: (levels: PrazoNivel[]) => void;
}

export function PrazosInlinePanel(props: PrazosInlinePanelProps) {
  return <PrazosConfigPanel display="overlay" {...props} />;
}
