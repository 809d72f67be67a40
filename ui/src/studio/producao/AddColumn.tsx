// The board's last column: the button that opens a small form for a new stage's name.
import { CloseIcon, PlusIcon } from "../../platform/ui/icons";
import type { ProducaoBoard } from "./useProducaoBoard";

export function AddColumn({ board }: { board: ProducaoBoard }) {
  const { addOpen, setAddOpen, addName, setAddName } = board;
  return (
    <div className="kb-col kb-col--add">
      {addOpen ? (
        <div className="kb-col__addform">
          <input
            className="input"
            autoFocus
            placeholder="Nome da etapa"
            value={addName}
            onChange={(e) => setAddName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void board.addColumn();
              else if (e.key === "Escape") setAddOpen(false);
            }}
          />
          <button type="button" className="btn btn--primary btn--sm" onClick={() => void board.addColumn()}>
            Criar
          </button>
          <button
            type="button"
            className="icon-btn icon-btn--xs"
            aria-label="Fechar"
            title="Fechar"
            onClick={() => setAddOpen(false)}
          >
            <CloseIcon size={14} />
          </button>
        </div>
      ) : (
        <button type="button" className="kb-col__addbtn" onClick={() => setAddOpen(true)}>
          <PlusIcon size={16} /> Adicionar coluna
        </button>
      )}
    </div>
  );
}
