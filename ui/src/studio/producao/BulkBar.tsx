// The bar that moves the ticked cards together. It keeps its place while nothing is ticked (drawn
// but hidden), so ticking a card or pressing "Mover selecionados" never moves the board under the
// pointer.
import type { ProducaoBoard } from "./useProducaoBoard";

export function BulkBar({ board }: { board: ProducaoBoard }) {
  const { ticked, columns, bulkTarget, bulkBusy } = board;
  return (
    <div
      className={`kb__bulk${ticked.size > 0 ? "" : " kb__bulk--idle"}`}
      data-testid={ticked.size > 0 ? "kb-bulk" : undefined}
      aria-hidden={ticked.size > 0 ? undefined : true}
    >
      <span>{ticked.size} selecionado(s)</span>
      <select
        className="input"
        aria-label="Mover para…"
        value={bulkTarget}
        disabled={ticked.size === 0}
        onChange={(e) => board.setBulkTarget(e.target.value)}
      >
        <option value="">Mover para…</option>
        {columns.map((c) => (
          <option key={c.id} value={String(c.id)}>
            {c.nome}
          </option>
        ))}
      </select>
      <button
        type="button"
        className="btn btn--primary btn--sm"
        disabled={!bulkTarget || bulkBusy || ticked.size === 0}
        onClick={() => void board.moveTicked()}
      >
        {bulkBusy ? <span className="spinner spinner--xs" /> : "Mover selecionados"}
      </button>
      <button
        type="button"
        className="btn btn--ghost btn--sm"
        disabled={ticked.size === 0}
        onClick={() => board.setTicked(new Set())}
      >
        Limpar
      </button>
    </div>
  );
}
