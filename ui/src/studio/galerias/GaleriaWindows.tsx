// The gallery forms as the whole content of their child windows ("nova-galeria", "editar-galeria").
import { useEffect, useState } from "react";
import { CenteredSpinner } from "../../platform/CenteredSpinner";
import { getGallery, type Galeria } from "../api";
import { EditarGaleriaModal, NovaGaleriaModal } from "./GaleriaForm";

export function NovaGaleriaWindow({ onCreated, onClose }: { onCreated: (id: number) => void; onClose: () => void }) {
  return (
    <div className="win-shell">
      <NovaGaleriaModal display="window" onCreated={onCreated} onClose={onClose} />
    </div>
  );
}

export function EditarGaleriaWindow({
  id,
  onSaved,
  onClose,
}: {
  id: string | null;
  onSaved: (id: number) => void;
  onClose: () => void;
}) {
  const [state, setState] = useState<{ galeria: Galeria | null; failed: boolean }>({ galeria: null, failed: !id });
  useEffect(() => {
    let live = true;
    if (!id) return;
    getGallery(id).then(
      (g) => live && setState(g ? { galeria: g, failed: false } : { galeria: null, failed: true }),
      () => live && setState({ galeria: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [id]);
  if (state.failed) return <div className="win-center win-msg">Não foi possível carregar a galeria.</div>;
  if (!state.galeria) return <CenteredSpinner />;
  const galeria = state.galeria;
  return (
    <div className="win-shell">
      <EditarGaleriaModal
        display="window"
        galeria={galeria}
        onSaved={() => onSaved(Number(galeria.id))}
        onClose={onClose}
      />
    </div>
  );
}
