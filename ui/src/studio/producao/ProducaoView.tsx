// The "producao" section: the studio's production stages as columns of a board, each selection in
// production one card that staff drag from stage to stage, or the same cards as a sortable list.
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { AddColumn } from "./AddColumn";
import { listRows } from "./board";
import { BoardHeader } from "./BoardHeader";
import { BulkBar } from "./BulkBar";
import { ProducaoDetalheOverlay } from "./detailSlots";
import { KanbanColumn } from "./KanbanColumn";
import { ListMode } from "./ListMode";
import { useProducaoBoard } from "./useProducaoBoard";
import "./producao.css";

export function ProducaoView() {
  const board = useProducaoBoard();
  const { columns, groups, levels, ticked, mode, deleting, overlayDetail, overlayCard } = board;

  return (
    <div
      className={`kb${ticked.size > 0 ? " kb--bulk" : ""}`}
      onClick={() => {
        board.setOpenMenu(null);
      }}
    >
      <BoardHeader board={board} />

      {(mode === "kanban" || ticked.size > 0) && <BulkBar board={board} />}

      {board.loading ? (
        <div className="kb__board">
          {Array.from({ length: 4 }, (_, i) => (
            <div key={i} className="kb-col kb-col--skeleton skeleton" data-testid="kb-col-skeleton" />
          ))}
        </div>
      ) : mode === "lista" ? (
        <ListMode
          columns={columns}
          rows={listRows(columns, groups, board.listSearch, board.listStage, board.listSort)}
          levels={levels}
          search={board.listSearch}
          stage={board.listStage}
          sort={board.listSort}
          onSearch={board.setListSearch}
          onStage={board.setListStage}
          onSort={board.sortList}
          onDetalhes={(card) => void board.openDetail(card, "detalhes")}
        />
      ) : (
        <>
          {board.totalCards === 0 && (
            <div className="empty-state kb__empty">
              <h3 className="empty-state__title">Nenhuma seleção em produção</h3>
              <p className="empty-state__text">
                Envie uma seleção para a produção a partir da aba Seleções para acompanhá-la aqui.
              </p>
            </div>
          )}
          <div className="kb__board">
            {columns.map((col, index) => (
              <KanbanColumn key={col.id} board={board} col={col} index={index} />
            ))}
            <AddColumn board={board} />
          </div>
        </>
      )}

      {deleting && (
        <ConfirmModal
          title="Excluir coluna"
          message={
            <>
              Excluir a coluna <b>{deleting.nome}</b>? Os cards dela serão movidos para a primeira coluna.
            </>
          }
          confirmLabel="Excluir"
          danger
          onConfirm={board.confirmDelete}
          onClose={() => board.setDeleting(null)}
        />
      )}

      {overlayDetail && (
        <ProducaoDetalheOverlay
          selecaoId={overlayDetail.id}
          selecao={board.selections.get(overlayDetail.id)}
          coluna={overlayCard ? columns.find((c) => c.id === overlayCard.coluna_id) : undefined}
          initialTab={overlayDetail.tab}
          delivery={levels}
          entradaProducao={overlayCard?.entrada_producao ?? undefined}
          onClose={() => board.setOverlayDetail(null)}
          onChanged={() => void board.load()}
          onRemovido={() => {
            board.setOverlayDetail(null);
            void board.load();
          }}
        />
      )}
    </div>
  );
}
