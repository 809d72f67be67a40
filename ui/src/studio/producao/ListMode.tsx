// The production board as a list: search, stage filter and sortable columns.
import { formatDate } from "../../platform/ui/format";
import type { KanbanCard, KanbanColuna } from "./api";
import type { ListKey, listRows } from "./board";
import { deadlineLevelOf, type PrazoNivel } from "./deadline";

interface ListModeProps {
  columns: readonly KanbanColuna[];
  rows: ReturnType<typeof listRows>;
  levels: readonly PrazoNivel[];
  search: string;
  stage: string;
  sort: { key: ListKey; dir: 1 | -1 };
  onSearch: (v: string) => void;
  onStage: (v: string) => void;
  onSort: (key: ListKey) => void;
  onDetalhes: (card: KanbanCard) => void;
}

const LIST_HEADERS: ReadonlyArray<[ListKey, string]> = [
  ["nome", "Nome"],
  ["turma", "Turma"],
  ["envio", "Data envio"],
  ["fotos", "Fotos"],
  ["etapa", "Etapa"],
];

export function ListMode({
  columns,
  rows,
  levels,
  search,
  stage,
  sort,
  onSearch,
  onStage,
  onSort,
  onDetalhes,
}: ListModeProps) {
  return (
    <div className="kb-list">
      <div className="kb-list__bar">
        <input
          className="input"
          type="search"
          placeholder="Buscar por nome, turma ou serviço…"
          aria-label="Buscar por nome, turma ou serviço…"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
        <select className="input" aria-label="Etapa" value={stage} onChange={(e) => onStage(e.target.value)}>
          <option value="">Todas as etapas</option>
          {columns.map((c) => (
            <option key={c.id} value={String(c.id)}>
              {c.nome}
            </option>
          ))}
        </select>
        <span className="kb__muted" data-testid="kb-list-count">
          {rows.length} registro(s)
        </span>
      </div>
      <table className="kb-list__table">
        <thead>
          <tr>
            {LIST_HEADERS.map(([key, label]) => (
              <th key={key} aria-sort={sort.key === key ? (sort.dir === 1 ? "ascending" : "descending") : undefined}>
                <button type="button" className="kb-list__sort" onClick={() => onSort(key)}>
                  {label}
                  {sort.key === key ? (sort.dir === 1 ? " ▲" : " ▼") : ""}
                </button>
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={6} className="kb-list__empty">
                Nenhuma seleção em produção.
              </td>
            </tr>
          ) : (
            rows.map((r) => {
              const level = deadlineLevelOf(r.card.entrada_producao, r.card.moved_at, levels);
              const s = r.selecao;
              return (
                <tr key={r.card.selecao_id} data-testid="kb-list-row">
                  <td>
                    <span
                      className="kb__dot"
                      style={{ background: level?.cor ?? "transparent" }}
                      title={level?.label}
                    />{" "}
                    {s?.formando_nome || `Seleção #${r.card.selecao_id}`}
                  </td>
                  <td>{s?.turma_nome ?? ""}</td>
                  <td>{formatDate(s?.data_envio)}</td>
                  <td>{s ? `${s.fotos_selecionadas ?? 0}/${s.total_fotos ?? 0}` : ""}</td>
                  <td>
                    <span className="gal-tag" style={{ color: r.coluna.cor || undefined }}>
                      {r.coluna.nome}
                    </span>
                  </td>
                  <td>
                    <button type="button" className="btn btn--ghost btn--sm" onClick={() => onDetalhes(r.card)}>
                      Detalhes
                    </button>
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </div>
  );
}
