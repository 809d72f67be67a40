// The production board's child windows: the deadline editor and the production detail (its stage,
// entry date and levels read from the board; the window root gives it its own upload engine).
// Their changes reach the main window as events.
import { useEffect, useState } from "react";
import { CenteredSpinner } from "../../platform/CenteredSpinner";
import { closeCurrentWindow } from "../../platform/childwindows/openers";
import { emitDeliveryConfigChanged, emitProductionChanged } from "../../platform/events";
import { getDeliveryConfig, getKanbanBoard, type KanbanColuna } from "./api";
import { defaultDeadlineLevels, type PrazoNivel } from "./deadline";
import { PrazosConfigPanel } from "./PrazosConfigPanel";
import { ProducaoDetalhe } from "./ProducaoDetalhe";
import "./producao.css";

export function PrazosWindow() {
  return (
    <PrazosConfigPanel
      display="window"
      onClose={() => void closeCurrentWindow()}
      onSaved={async (levels) => {
        await emitDeliveryConfigChanged(levels);
        await closeCurrentWindow();
      }}
    />
  );
}

interface BoardContext {
  coluna?: KanbanColuna;
  entrada?: string | null;
  levels: readonly PrazoNivel[];
}

export function ProducaoDetalheWindow({ selecaoId, tab }: { selecaoId: number; tab: string | null }) {
  const [ctx, setCtx] = useState<BoardContext | null>(null);
  useEffect(() => {
    let live = true;
    Promise.all([getKanbanBoard().catch(() => null), getDeliveryConfig().catch(() => null)]).then(([board, config]) => {
      if (!live) return;
      const card = (board?.selecoes ?? []).find((c) => c.selecao_id === selecaoId);
      const levels = Array.isArray(config?.config) && config.config.length > 0 ? config.config : defaultDeadlineLevels;
      setCtx({
        coluna: card ? (board?.colunas ?? []).find((c) => c.id === card.coluna_id) : undefined,
        entrada: card?.entrada_producao ?? null,
        levels,
      });
    });
    return () => {
      live = false;
    };
  }, [selecaoId]);
  if (!Number.isFinite(selecaoId))
    return <div className="win-center win-msg">Seleção não informada. Feche e abra novamente.</div>;
  if (!ctx) return <CenteredSpinner />;
  return (
    <ProducaoDetalhe
      selecaoId={selecaoId}
      coluna={ctx.coluna}
      initialTab={tab === "entrega" ? "entrega" : "detalhes"}
      delivery={ctx.levels}
      entradaProducao={ctx.entrada}
      display="window"
      onClose={() => void closeCurrentWindow()}
      onChanged={() => emitProductionChanged()}
      onRemovido={async () => {
        await emitProductionChanged();
        await closeCurrentWindow();
      }}
    />
  );
}
