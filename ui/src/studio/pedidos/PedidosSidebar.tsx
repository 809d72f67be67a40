// The order list of the "pedidos" section: search in memory, status chips, one row per order.
import { useMemo, useState } from "react";
import { UserIcon } from "../../platform/ui/icons";
import { SidebarList, SidebarSearch, StatusChips, StatusRowText } from "../SidebarParts";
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
      <SidebarSearch
        label="Buscar pedido"
        placeholder="Buscar formando, galeria ou nº…"
        value={query}
        onChange={setQuery}
      />
      <StatusChips filters={orderStatusFilters} value={statusFilter} onChange={onStatusFilter} allKey="todos" />
      <SidebarList loading={loading} items={shown} empty="Nenhum pedido encontrado">
        {(o) => (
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
            <StatusRowText
              name={orderDisplayName(o)}
              statusClass={orderStatusClass(o.status)}
              statusLabel={orderStatusLabel(o.status)}
              photos={o.total_fotos}
            />
          </button>
        )}
      </SidebarList>
    </aside>
  );
}
