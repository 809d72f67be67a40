// The delivery list beside the workspace: search (applied by the section), status chips, one row
// per delivery of the current page.
import { useUploads } from "../../platform/uploads/UploadProvider";
import { ImageIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { SidebarHeadActions, SidebarList, SidebarSearch, StatusChips, StatusRowText } from "../SidebarParts";
import { deliveryName, deliveryStatusClass, deliveryStatusFilters, type Entrega } from "./status";

export interface EntregasSidebarProps {
  entregas: readonly Entrega[];
  loading: boolean;
  selectedId: number | null;
  statusFilter: string;
  onStatusFilter: (value: string) => void;
  search: string;
  onSearch: (value: string) => void;
  onSelect: (id: number) => void;
  onHome: () => void;
  onNova: () => void;
}

export function DeliveryAvatar({ e }: { e: Entrega }) {
  const initials = e.formando_nome ? (
    <span className="sel-avatar__initials">{initialsOf(e.formando_nome)}</span>
  ) : (
    <ImageIcon size={16} />
  );
  return (
    <span className="sel-avatar">
      <ImageWithFallback src={resolveDashboardUrl(e.formando_avatar)} alt="" fallback={initials} />
    </span>
  );
}

export function DeliverySearch({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return (
    <input
      className="input"
      type="search"
      aria-label="Buscar formando…"
      placeholder="Buscar formando…"
      value={value}
      onChange={(ev) => onChange(ev.target.value)}
    />
  );
}

export function EntregasSidebar({
  entregas,
  loading,
  selectedId,
  statusFilter,
  onStatusFilter,
  search,
  onSearch,
  onSelect,
  onHome,
  onNova,
}: EntregasSidebarProps) {
  const uploads = useUploads();
  return (
    <aside className="gal-sidebar ent-sidebar">
      <div className="gal-sidebar__head">
        <h2 className="gal-sidebar__title">Entregas</h2>
        <SidebarHeadActions onHome={onHome} onNew={onNova} newLabel="Adicionar entrega" />
      </div>
      <SidebarSearch input={<DeliverySearch value={search} onChange={onSearch} />} />
      <StatusChips filters={deliveryStatusFilters} value={statusFilter} onChange={onStatusFilter} allKey="todas" />
      <SidebarList loading={loading} items={entregas} empty="Nenhuma entrega encontrada">
        {(e) => (
          <button
            key={e.Id}
            type="button"
            role="listitem"
            data-testid="ent-row"
            className={`gallery-item gal-row${e.Id === selectedId ? " gallery-item--active is-active" : ""}`}
            aria-current={e.Id === selectedId ? "true" : undefined}
            onClick={() => onSelect(e.Id)}
          >
            <DeliveryAvatar e={e} />
            <StatusRowText
              name={deliveryName(e)}
              statusClass={deliveryStatusClass(e.Status)}
              statusLabel={e.Status}
              photos={e.qtd_fotos}
              sending={uploads.activeCount("entrega", e.Id)}
            />
          </button>
        )}
      </SidebarList>
    </aside>
  );
}
