// The "selecoes" section of the main window: selections still being worked on at the left, the
// open selection (or the home grid) at the right, and the new-selection form.
import { useEffect, useRef, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { openNewSelectionWindow } from "../../platform/childwindows/openers";
import { onSelectionChanged, onSelectionCreated } from "../../platform/events";
import { useResource } from "../../platform/ui/useResource";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { listSelections } from "../api";
import { NovaSelecaoModal } from "./NovaSelecaoModal";
import { SelecaoView } from "./SelecaoView";
import { SelecoesHome } from "./SelecoesHome";
import { SelecoesSidebar } from "./SelecoesSidebar";
import type { Selecao } from "./status";
import "../studio.css";

export interface SelecoesSectionProps {
  onAbrirEsteira: (selecaoId: number | string) => void;
}

export function SelecoesSection({ onAbrirEsteira }: SelecoesSectionProps) {
  const [statusFilter, setStatusFilter] = useState("");
  const [openId, setOpenId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const { lastUploaded } = useUploads();
  // a failed load keeps the previous list; the list shows as loading only until its first load ends
  const list = useResource(
    async () => {
      const answer = await listSelections({ status: statusFilter, em_producao: 0, sem_entrega: 1 });
      return Array.isArray(answer) ? (answer as Selecao[]) : [];
    },
    [statusFilter],
    { initial: [] },
  );
  const selecoes = list.data;
  const settled = useRef(false);
  if (!list.loading) settled.current = true;
  const loading = !settled.current;
  const load = list.reload;

  const uploadedTs = lastUploaded?.kind === "selecao" ? lastUploaded.ts : null;
  useEffect(() => {
    if (uploadedTs !== null) load();
  }, [uploadedTs, load]);

  useWindowEvent(onSelectionCreated, (p) => {
    setOpenId(p.id);
    load();
  });
  useWindowEvent(onSelectionChanged, (p) => {
    if (p.deleted) setOpenId((open) => (open === p.id ? null : open));
    load();
  });

  const nova = async () => {
    if (!(await openNewSelectionWindow())) setCreating(true);
  };
  const closeOpen = () => {
    setOpenId(null);
    load();
  };

  return (
    <div className="workspace sel-section">
      <SelecoesSidebar
        selecoes={selecoes}
        loading={loading}
        selectedId={openId}
        statusFilter={statusFilter}
        onStatusFilter={setStatusFilter}
        onSelect={setOpenId}
        onHome={() => setOpenId(null)}
        onNova={() => void nova()}
      />
      <main className="content gal-section__main">
        {openId === null ? (
          <SelecoesHome selecoes={selecoes} loading={loading} onOpen={setOpenId} onNova={() => void nova()} />
        ) : (
          <SelecaoView
            key={openId}
            selecaoId={openId}
            onChanged={load}
            onDeleted={closeOpen}
            onAbrirEsteira={onAbrirEsteira}
          />
        )}
      </main>
      {creating && (
        <NovaSelecaoModal
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setOpenId(id);
            load();
          }}
        />
      )}
    </div>
  );
}
