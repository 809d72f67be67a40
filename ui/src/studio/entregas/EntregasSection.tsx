// The "entregas" section of the main window: a server-paged delivery list with status filter and
// search at the left, the open delivery (or the home grid) at the right, and the creation form
// (its own window, else an overlay).
import { useCallback, useEffect, useRef, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { openNewDeliveryWindow } from "../../platform/childwindows/openers";
import { onDeliveryCreated } from "../../platform/events";
import { listDeliveries } from "../api";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { EntregaView } from "./EntregaView";
import { EntregasHome } from "./EntregasHome";
import { EntregasSidebar } from "./EntregasSidebar";
import { NovaEntregaModal } from "./NovaEntregaModal";
import type { Entrega, EntregaMetrics } from "./status";
import "../studio.css";
import "./entregas.css";

export const DELIVERY_PAGE_SIZE = 24;
export const SEARCH_DEBOUNCE_MS = 300;

function metricsOf(v: unknown): EntregaMetrics | null {
  if (!v || typeof v !== "object") return null;
  const m = v as Record<string, unknown>;
  const n = (k: string) => Number(m[k]) || 0;
  return {
    pendentes: n("pendentes"),
    disponiveis: n("disponiveis"),
    entregues: n("entregues"),
    expiradas: n("expiradas"),
  };
}

export function EntregasSection() {
  const [entregas, setEntregas] = useState<Entrega[]>([]);
  const [loading, setLoading] = useState(true);
  const [statusFilter, setStatusFilterState] = useState("");
  const [typed, setTyped] = useState("");
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [total, setTotal] = useState(0);
  const [totalPages, setTotalPages] = useState(1);
  const [metrics, setMetrics] = useState<EntregaMetrics | null>(null);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const { lastUploaded } = useUploads();
  const seq = useRef(0);

  const load = useCallback(() => {
    const mine = ++seq.current;
    setLoading(true);
    listDeliveries({ page, pageSize: DELIVERY_PAGE_SIZE, status: statusFilter || null, search: search || null })
      .then(
        (answer) => {
          if (mine !== seq.current) return;
          const a = (answer ?? {}) as Record<string, unknown>;
          setEntregas(Array.isArray(a.items) ? (a.items as Entrega[]) : []);
          setTotal(Number(a.total) || 0);
          setTotalPages(Number(a.totalPages) || 1);
          setMetrics(metricsOf(a.metrics));
        },
        () => {
          // a failed load keeps the previous list
        },
      )
      .finally(() => {
        if (mine === seq.current) setLoading(false);
      });
  }, [page, statusFilter, search]);

  useEffect(() => {
    load();
  }, [load]);
  useEffect(
    () => () => {
      seq.current += 1;
    },
    [],
  );

  // the typed search applies 300 ms after its last change, from the first page
  const typedOnce = useRef(false);
  useEffect(() => {
    if (!typedOnce.current) {
      typedOnce.current = true;
      return;
    }
    const t = setTimeout(() => {
      setSearch(typed.trim());
      setPage(1);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [typed]);

  const setStatusFilter = (value: string) => {
    setStatusFilterState(value);
    setPage(1);
  };

  const uploadedTs = lastUploaded?.kind === "entrega" ? lastUploaded.ts : null;
  const lastTs = useRef(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === lastTs.current) return;
    lastTs.current = uploadedTs;
    load();
  }, [uploadedTs, load]);

  useWindowEvent(onDeliveryCreated, (p) => {
    setSelectedId(p.id);
    load();
  });

  const nova = async () => {
    if (!(await openNewDeliveryWindow())) setCreating(true);
  };

  return (
    <div className="workspace gal-section ent-section">
      <EntregasSidebar
        entregas={entregas}
        loading={loading}
        selectedId={selectedId}
        statusFilter={statusFilter}
        onStatusFilter={setStatusFilter}
        search={typed}
        onSearch={setTyped}
        onSelect={setSelectedId}
        onHome={() => setSelectedId(null)}
        onNova={() => void nova()}
      />
      <main className="content gal-section__main">
        {selectedId === null ? (
          <EntregasHome
            entregas={entregas}
            loading={loading}
            total={total}
            page={page}
            totalPages={totalPages}
            onPage={setPage}
            search={typed}
            onSearch={setTyped}
            metrics={metrics}
            onOpen={setSelectedId}
            onNova={() => void nova()}
          />
        ) : (
          <EntregaView key={selectedId} entregaId={selectedId} onChanged={load} />
        )}
      </main>
      {creating && (
        <NovaEntregaModal
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setSelectedId(id);
            load();
          }}
        />
      )}
    </div>
  );
}
