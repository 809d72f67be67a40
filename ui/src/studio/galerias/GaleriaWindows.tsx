// The gallery forms as the whole content of their child windows ("nova-galeria", "editar-galeria").
import { CenteredSpinner } from "../../platform/CenteredSpinner";
import { useResource } from "../../platform/ui/useResource";
import { getGallery } from "../api";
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
  const loaded = useResource(async () => (id ? await getGallery(id) : null), [id], { initial: null, enabled: !!id });
  if (!id || loaded.error || (!loaded.loading && !loaded.data)) {
    return <div className="win-center win-msg">Não foi possível carregar a galeria.</div>;
  }
  if (!loaded.data) return <CenteredSpinner />;
  const galeria = loaded.data;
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
