// The selection list beside the workspace: search in memory, status chips, one row per selection.
import { useMemo, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { UserIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { SidebarHeadActions, SidebarList, SidebarSearch, StatusChips, StatusRowText } from "../SidebarParts";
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
        <SidebarHeadActions onHome={onHome} onNew={onNova} newLabel="Nova seleção" />
      </div>
      <SidebarSearch
        label="Buscar seleção"
        placeholder="Buscar formando ou serviço…"
        value={query}
        onChange={setQuery}
      />
      <StatusChips filters={selectionStatusFilters} value={statusFilter} onChange={onStatusFilter} allKey="todas" />
      <SidebarList loading={loading} items={shown} empty="Nenhuma seleção encontrada">
        {(s) => (
          <button
            key={s.id}
            type="button"
            role="listitem"
            className={`gallery-item gal-row${s.id === selectedId ? " gallery-item--active is-active" : ""}`}
            onClick={() => onSelect(s.id)}
          >
            <SelectionAvatar s={s} />
            <StatusRowText
              name={selectionName(s)}
              statusClass={selectionStatusClass(s.status)}
              statusLabel={selectionStatusLabel(s.status)}
              photos={s.total_fotos}
              sending={s.id > 0 ? uploads.activeCount("selecao", s.id) : 0}
            />
          </button>
        )}
      </SidebarList>
    </aside>
  );
}
