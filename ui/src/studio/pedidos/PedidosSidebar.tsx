// The order list of the "pedidos" section: search in memory, status chips, one row per order.
import { useMemo, useState } from "react";
import { SearchIcon, UserIcon } from "../../platform/ui/icons";
import type { SelecaoPedido } from "../api";
import { orderDisplayName, orderStatusClass, orderStatusFilters, orderStatusLabel } from "../orders";

export interface PedidosSidebarProps {
  pedidos: readonly SelecaoPedido[];
  loading: boolean;
  selectedId: number | null;
  statusFilter: string;
  onStatusFilter: (value: string) => void;
  onSelect: (id: number) => void;
}

/** Orders whose graduate, e-mail, gallery, number or id contains the query. */
export function searchOrders(list: readonly SelecaoPedido[], query: string): SelecaoPedido[] {
  const q = query.trim().toLowerCase();
  if (!q) return list.slice();
  return list.filter(
    (o) =>
      [o.formando_nome, o.formando_email, o.galeria_nome, o.numero_pedido].some(
        (v) => v !== null && v !== undefined && String(v).toLowerCase().includes(q),
      ) || String(o.id).includes(q),
  );
}

export function PedidosSidebar({
  pedidos,
  loading,
  selectedId,
  statusFilter,
  onStatusFilter,
  onSelect,
}: PedidosSidebarProps) {
  const [query, setQuery] = useState("");
  const shown = useMemo(() => searchOrders(pedidos, query), [pedidos, query]);
  return (
    <aside className="gal-sidebar ped-sidebar">
      <div className="gal-sidebar__head">
        <h2 className="gal-sidebar__title">Pedidos de seleção</h2>
      </div>
      <div className="gal-sidebar__search">
        <span className="gal-sidebar__search-field">
          <SearchIcon size={16} className="gal-sidebar__search-icon" />
          <input
            className="input"
            type="search"
            aria-label="Buscar pedido"
            placeholder="Buscar formando, galeria ou nº…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </span>
      </div>
      <div className="chips ped-sidebar__chips">
        {orderStatusFilters.map((f) => (
          <button
            key={f.value || "todos"}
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
          <div className="gal-sidebar__empty">Nenhum pedido encontrado</div>
        ) : (
          shown.map((o) => (
            <button
              key={o.id}
              type="button"
              role="listitem"
              className={`gallery-item gal-row${o.id === selectedId ? " gallery-item--active is-active" : ""}`}
              onClick={() => onSelect(o.id)}
            >
              <span className="gal-row__cover">
                <UserIcon size={18} />
              </span>
              <span className="gal-row__text">
                <span className="gal-row__name">{orderDisplayName(o)}</span>
                <span className="gal-row__meta">
                  <span className={`status-dot ${orderStatusClass(o.status)}`} />
                  {orderStatusLabel(o.status)} · {o.total_fotos ?? 0} fotos
                </span>
              </span>
            </button>
          ))
        )}
      </div>
    </aside>
  );
}
