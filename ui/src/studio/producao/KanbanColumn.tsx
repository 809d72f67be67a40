// One column of the production board: its head (tick-all box, colour, name renamed in place,
// flags, count and menu) and its cards, each a drop target for cards dragged before it.
import { useEffect, useRef, type ReactNode } from "react";
import { isOn } from "../format";
import type { KanbanColuna } from "./api";
import { ProducaoCard } from "./ProducaoCard";
import { NEW_COLUMN_COLOR, type ProducaoBoard } from "./useProducaoBoard";

export function KanbanColumn({ board, col, index }: { board: ProducaoBoard; col: KanbanColuna; index: number }) {
  const { ticked, overColumn, setOverColumn, renaming } = board;
  const entries = board.groups.get(col.id) ?? [];
  const ids = entries.map((e) => e.card.selecao_id);
  const tickedHere = ids.filter((id) => ticked.has(id)).length;
  const all = ids.length > 0 && tickedHere === ids.length;
  const cor = col.cor || NEW_COLUMN_COLOR;
  return (
    <section
      className={`kb-col${overColumn === col.id ? " is-over" : ""}`}
      style={{ borderTopColor: cor }}
      data-testid="kb-coluna"
      data-coluna-id={col.id}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        if (overColumn !== col.id) setOverColumn(col.id);
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOverColumn(null);
      }}
      onDrop={(e) => board.drop(e, col.id, null)}
    >
      <div className="kb-col__head">
        {ids.length > 0 && (
          <TriStateBox
            checked={all}
            mixed={tickedHere > 0 && !all}
            title={all ? "Desmarcar todos desta etapa" : "Selecionar todos desta etapa"}
            onChange={() => board.tick(ids, !all)}
          />
        )}
        <span className="kb__dot" style={{ background: cor }} />
        {renaming?.id === col.id ? (
          <input
            className="input kb-col__rename"
            autoFocus
            aria-label="Nome da etapa"
            value={renaming.nome}
            onChange={(e) => board.editRename(col.id, e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void board.commitRename();
              else if (e.key === "Escape") board.cancelRename();
            }}
            onBlur={() => void board.commitRename()}
          />
        ) : (
          <span
            className="kb-col__title"
            title="Clique duas vezes para renomear"
            onDoubleClick={() => board.startRename(col)}
          >
            {col.nome}
          </span>
        )}
        {isOn(col.recebe_selecao) && (
          <span className="kb-col__flag" title="Coluna de entrada">
            ⏎
          </span>
        )}
        {isOn(col.finaliza_selecao) && (
          <span className="kb-col__flag" title="Coluna de finalização">
            ✓
          </span>
        )}
        <span className="kb-col__count" data-testid="kb-coluna-count">
          {ids.length}
        </span>
        <span className="kb__anchor">
          <button
            type="button"
            className="icon-btn icon-btn--xs"
            aria-label={`Menu da coluna ${col.nome}`}
            onClick={(e) => {
              e.stopPropagation();
              board.setOpenMenu((m) => (m === col.id ? null : col.id));
            }}
          >
            ⋮
          </button>
          {board.openMenu === col.id && <ColumnMenu board={board} col={col} index={index} />}
        </span>
      </div>
      <div className="kb-col__cards">
        {entries.map((entry) => (
          <ProducaoCard
            key={entry.card.selecao_id}
            data={entry}
            delivery={board.levels}
            loading={board.loadingSelections}
            dragging={board.dragged === entry.card.selecao_id}
            checked={ticked.has(entry.card.selecao_id)}
            isUltimaColuna={col.id === board.lastId}
            onCheck={(on) => board.tick([entry.card.selecao_id], on)}
            onDragStart={(e) => {
              e.dataTransfer.setData("text/plain", String(entry.card.selecao_id));
              e.dataTransfer.effectAllowed = "move";
              board.setDragged(entry.card.selecao_id);
            }}
            onDragEnd={() => {
              board.setDragged(null);
              setOverColumn(null);
            }}
            onDropBefore={(e) => {
              e.stopPropagation();
              board.drop(e, col.id, entry.card.selecao_id);
            }}
            onDetalhes={() => void board.openDetail(entry.card, "detalhes")}
            onEntrega={() => void board.openDetail(entry.card, "entrega")}
          />
        ))}
        {entries.length === 0 && <div className="kb-col__drop">Solte um card aqui</div>}
      </div>
    </section>
  );
}

function ColumnMenu({ board, col, index }: { board: ProducaoBoard; col: KanbanColuna; index: number }) {
  return (
    <div className="kb__menu kb__menu--right" role="menu" onClick={(e) => e.stopPropagation()}>
      <MenuItem onClick={() => board.startRename(col)}>Renomear</MenuItem>
      <label className="kb__menu-item kb__menu-color">
        Cor da coluna
        <input
          type="color"
          aria-label="Cor da coluna"
          value={col.cor || NEW_COLUMN_COLOR}
          onChange={(e) => board.recolor(col.id, e.target.value)}
        />
      </label>
      <MenuItem disabled={isOn(col.recebe_selecao)} onClick={() => void board.setFlag(col.id, "recebe_selecao")}>
        Definir como entrada
      </MenuItem>
      <MenuItem disabled={isOn(col.finaliza_selecao)} onClick={() => void board.setFlag(col.id, "finaliza_selecao")}>
        Definir como finalização
      </MenuItem>
      <MenuItem disabled={index === 0} onClick={() => void board.shiftColumn(col.id, -1)}>
        Mover para a esquerda
      </MenuItem>
      <MenuItem disabled={index === board.columns.length - 1} onClick={() => void board.shiftColumn(col.id, 1)}>
        Mover para a direita
      </MenuItem>
      <MenuItem
        danger
        onClick={() => {
          board.setOpenMenu(null);
          board.setDeleting(col);
        }}
      >
        Excluir coluna
      </MenuItem>
    </div>
  );
}

function MenuItem({
  children,
  onClick,
  disabled,
  danger,
}: {
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={`kb__menu-item${danger ? " kb__menu-item--danger" : ""}`}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function TriStateBox({
  checked,
  mixed,
  title,
  onChange,
}: {
  checked: boolean;
  mixed: boolean;
  title: string;
  onChange: () => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = mixed;
  }, [mixed]);
  return (
    <input
      ref={ref}
      type="checkbox"
      className="kb-col__check"
      title={title}
      aria-label={title}
      checked={checked}
      onChange={onChange}
    />
  );
}
