// The delivery list beside the workspace: search (applied by the section), status chips, one row
// per delivery of the current page.
import { useUploads } from "../../platform/appshell/pending";
import { HomeIcon, ImageIcon, PlusIcon, SearchIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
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
        <span className="gal-sidebar__spacer" />
        <button type="button" className="icon-btn" title="Página inicial" aria-label="Página inicial" onClick={onHome}>
          <HomeIcon size={18} />
        </button>
        <button
          type="button"
          className="icon-btn icon-btn--primary"
          title="Adicionar entrega"
          aria-label="Adicionar entrega"
          onClick={onNova}
        >
          <PlusIcon size={18} />
        </button>
      </div>
      <div className="gal-sidebar__search">
        <span className="gal-sidebar__search-field">
          <SearchIcon size={16} className="gal-sidebar__search-icon" />
          <DeliverySearch value={search} onChange={onSearch} />
        </span>
      </div>
      <div className="chips ped-sidebar__chips">
        {deliveryStatusFilters.map((f) => (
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
        ) : entregas.length === 0 ? (
          <div className="gal-sidebar__empty">Nenhuma entrega encontrada</div>
        ) : (
          entregas.map((e) => {
            const sending = uploads.activeCount("entrega", e.Id);
            return (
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
                <span className="gal-row__text">
                  <span className="gal-row__name">{deliveryName(e)}</span>
                  <span className="gal-row__meta">
                    <span className={`status-dot ${deliveryStatusClass(e.Status)}`} />
                    {e.Status} · {e.qtd_fotos ?? 0} fotos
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
