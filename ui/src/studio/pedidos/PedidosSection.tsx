// The "pedidos" section of the main window: graduates' orders at the left, the open order at the right.
import { useCallback, useEffect, useRef, useState } from "react";
import { ImageIcon } from "../../platform/ui/icons";
import { listOrders, type SelecaoPedido } from "../api";
import { PedidosSidebar } from "./PedidosSidebar";
import { PedidoView } from "./PedidoView";
import "../studio.css";

export function PedidosSection() {
  const [pedidos, setPedidos] = useState<SelecaoPedido[]>([]);
  const [loading, setLoading] = useState(true);
  const [statusFilter, setStatusFilter] = useState("");
  const [openId, setOpenId] = useState<number | null>(null);
  const loadCount = useRef(0);

  const load = useCallback(() => {
    const req = ++loadCount.current;
    listOrders({ status: statusFilter })
      .then(
        (list) => {
          if (req === loadCount.current) setPedidos(list);
        },
        () => {
          // a failed load keeps the previous list
        },
      )
      .finally(() => {
        if (req === loadCount.current) setLoading(false);
      });
  }, [statusFilter]);

  useEffect(() => {
    load();
    return () => {
      // an answer that arrives after the section closed or the filter changed is dropped
      loadCount.current += 1;
    };
  }, [load]);

  return (
    <div className="workspace ped-section">
      <PedidosSidebar
        pedidos={pedidos}
        loading={loading}
        selectedId={openId}
        statusFilter={statusFilter}
        onStatusFilter={setStatusFilter}
        onSelect={setOpenId}
      />
      <main className="content ped-section__main">
        {openId === null ? (
          <div className="empty-state">
            <ImageIcon size={40} className="empty-state__icon" />
            <h3 className="empty-state__title">Selecione um pedido</h3>
            <p className="empty-state__text">
              Escolha um pedido de seleção na lista para ver as fotos escolhidas e gerenciar o status.
            </p>
          </div>
        ) : (
          <PedidoView key={openId} pedidoId={openId} onChanged={load} />
        )}
      </main>
    </div>
  );
}
