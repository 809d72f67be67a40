// The selection list beside the workspace: search in memory, status chips, one row per selection.
import { useMemo, useState } from "react";
import { useUploads } from "../../platform/appshell/pending";
import { HomeIcon, PlusIcon, SearchIcon, UserIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import {
  selectionName,
  selectionStatusClass,
  selectionStatusFilters,
  selectionStatusLabel,
  type Selecao,
} from "./status";

export interface SelecoesSidebarProps {
  selecoes: readonly Selecao[];
  loading: boolean;
  selectedId: number | null;
  statusFilter: string;
  onStatusFilter: (value: string) => void;
  onSelect: (id: number) => void;
  onHome?: () => void;
  onNova?: () => void;
}

export function searchSelections(
  list: readonly Selecao[],
  query: string,
  keys: ReadonlyArray<keyof Selecao> = ["formando_nome", "servico_nome"],
): Selecao[] {
  const q = query.trim().toLowerCase();
  if (!q) return list.slice();
  return list.filter(
    (s) =>
      keys.some((k) =>
        String(s[k] ?? "")
          .toLowerCase()
          .includes(q),
      ) || String(s.id).includes(q),
  );
}

export function SelectionAvatar({ s }: { s: Selecao }) {
  const initials = s.formando_nome ? (
    <span className="sel-avatar__initials">{initialsOf(s.formando_nome)}</span>
  ) : (
    <UserIcon size={16} />
  );
  return (
    <span className="sel-avatar">
      <ImageWithFallback src={resolveDashboardUrl(s.formando_avatar)} alt="" fallback={initials} />
    </span>
  );
}

export function SelecoesSidebar({
  selecoes,
  loading,
  selectedId,
  statusFilter,
  onStatusFilter,
  onSelect,
  onHome,
  onNova,
}: SelecoesSidebarProps) {
  const [query, setQuery] = useState("");
  const uploads = useUploads();
  const shown = useMemo(() => searchSelections(selecoes, query), [selecoes, query]);
  return (
    <aside className="gal-sidebar sel-sidebar">
      <div className="gal-sidebar__head">
        <h2 className="gal-sidebar__title">Seleções</h2>
        <span className="gal-sidebar__spacer" />
        {onHome && (
          <button
            type="button"
            className="icon-btn"
            title="Página inicial"
            aria-label="Página inicial"
            onClick={onHome}
          >
            <HomeIcon size={18} />
          </button>
        )}
        {onNova && (
          <button
            type="button"
            className="icon-btn icon-btn--primary"
            title="Nova seleção"
            aria-label="Nova seleção"
            onClick={onNova}
          >
            <PlusIcon size={18} />
          </button>
        )}
      </div>
      <div className="gal-sidebar__search">
        <span className="gal-sidebar__search-field">
          <SearchIcon size={16} className="gal-sidebar__search-icon" />
          <input
            className="input"
            type="search"
            aria-label="Buscar seleção"
            placeholder="Buscar formando ou serviço…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </span>
      </div>
      <div className="chips ped-sidebar__chips">
        {selectionStatusFilters.map((f) => (
          <button
            key={f.value || "todas"}
            type="button"
            className={`chip${statusFilter === f.value ? " is-active" : ""}`}
            aria-pressed={statusFilter === f.value}
            onClick={() => onStatusFilter(f.value)}
          >
            {f.label}
          </button>
        ))}
      </div>
      <div className="gal-sidebar__list" role="list">
        {loading ? (
          Array.from({ length: 6 }, (_, i) => <div key={i} className="gal-row gal-row--skeleton skeleton" />)
        ) : shown.length === 0 ? (
          <div className="gal-sidebar__empty">Nenhuma seleção encontrada</div>
        ) : (
          shown.map((s) => {
            const sending = s.id > 0 ? uploads.activeCount("selecao", s.id) : 0;
            return (
              <button
                key={s.id}
                type="button"
                role="listitem"
                className={`gallery-item gal-row${s.id === selectedId ? " gallery-item--active is-active" : ""}`}
                onClick={() => onSelect(s.id)}
              >
                <SelectionAvatar s={s} />
                <span className="gal-row__text">
                  <span className="gal-row__name">{selectionName(s)}</span>
                  <span className="gal-row__meta">
                    <span className={`status-dot ${selectionStatusClass(s.status)}`} />
                    {selectionStatusLabel(s.status)} · {s.total_fotos ?? 0} fotos
                    {sending > 0 && <span className="spinner spinner--xs" title={`${sending} enviando`} />}
                  </span>
                </span>
              </button>
            );
          })
        )}
      </div>
    </aside>
  );
}
