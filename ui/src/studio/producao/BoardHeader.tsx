// The production board's head: the deadline legend, the deadline editor, the sort menu, the
// kanban/list switch, the loading mark and the refresh button.
import { ChevronDownIcon, RefreshIcon, SettingIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { sortOptions } from "./board";
import { PrazosInlinePanel } from "./detailSlots";
import type { ProducaoBoard } from "./useProducaoBoard";

export function BoardHeader({ board }: { board: ProducaoBoard }) {
  const { notify } = useToast();
  const { levels, mode, setMode, sortMenuOpen, setSortMenuOpen } = board;
  return (
    <header className="kb__head">
      <h1 className="kb__title">Produção de Seleções</h1>
      <div className="kb__legend" data-testid="kb-legenda">
        {levels.map((l) => (
          <span key={`${l.nivel}-${l.label}`} className="kb__legend-item">
            <span className="kb__dot" style={{ background: l.cor }} />
            {l.label}
            {l.max_dias !== null && l.max_dias !== undefined && <span className="kb__muted"> ≤{l.max_dias}d</span>}
          </span>
        ))}
      </div>
      <span className="kb__spacer" />
      <div className="kb__anchor">
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => void board.openDeadlines()}>
          <SettingIcon size={14} /> Prazos
        </button>
        {board.deadlinesOpen && (
          <PrazosInlinePanel
            config={levels}
            onClose={() => board.setDeadlinesOpen(false)}
            onSaved={(saved) => {
              board.setLevels(saved);
              board.setDeadlinesOpen(false);
              notify("Sinalização de prazos salva", "success");
            }}
          />
        )}
      </div>
      <div className="kb__anchor">
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          aria-expanded={sortMenuOpen}
          onClick={() => setSortMenuOpen((o) => !o)}
        >
          Reorganizar <ChevronDownIcon size={14} />
        </button>
        {sortMenuOpen && (
          <div className="kb__menu" role="menu">
            {sortOptions.map((o) => (
              <button
                key={o.key}
                type="button"
                role="menuitem"
                className="kb__menu-item"
                onClick={() => void board.reorganize(o.key)}
              >
                {o.label}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="kb__modes" role="group">
        <button
          type="button"
          className={`kb__mode${mode === "kanban" ? " is-active" : ""}`}
          aria-pressed={mode === "kanban"}
          onClick={() => setMode("kanban")}
        >
          Kanban
        </button>
        <button
          type="button"
          className={`kb__mode${mode === "lista" ? " is-active" : ""}`}
          aria-pressed={mode === "lista"}
          onClick={() => setMode("lista")}
        >
          Lista
        </button>
      </div>
      {board.loadingSelections && (
        <span className="kb__loading" title="Carregando dados das seleções">
          <span className="spinner spinner--xs" /> Carregando…
        </span>
      )}
      <button
        type="button"
        className="icon-btn"
        title="Atualizar"
        aria-label="Atualizar"
        onClick={() => void board.load()}
      >
        <RefreshIcon size={18} />
      </button>
    </header>
  );
}
