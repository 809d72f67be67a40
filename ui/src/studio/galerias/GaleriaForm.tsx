// The gallery forms: "Nova galeria" and "Editar galeria", each as an overlay in the current
// window or as the whole content of its own child window.
import { CloseIcon } from "../../platform/ui/icons";
import type { Galeria } from "../api";
import { GalleryFormFields } from "./GalleryFormFields";
import type { DisplayForm } from "./galleryForm";
import { useGalleryForm } from "./useGalleryForm";
import "../studio.css";
import { IconButton } from "../IconButton";

export { galleryBody, initialFormState } from "./galleryForm";

interface GalleryFormProps {
  galeria?: Galeria;
  display: DisplayForm;
  onClose: () => void;
  onCreated?: (id: number) => void;
  onSaved?: (g: Galeria) => void;
}

function GalleryForm({ galeria, display, onClose, onCreated, onSaved }: GalleryFormProps) {
  const model = useGalleryForm({ galeria, onCreated, onSaved });
  const { creating, classesLoading, saving: busy, save } = model;
  const fields = <GalleryFormFields model={model} />;
  const foot = (
    <div className="modal__foot gal-form__foot">
      <button type="button" className="btn btn--ghost" disabled={busy} onClick={onClose}>
        Cancelar
      </button>
      <button type="button" className="btn btn--primary" disabled={busy || classesLoading} onClick={() => void save()}>
        {busy ? <span className="spinner spinner--xs" /> : creating ? "Criar galeria" : "Salvar alterações"}
      </button>
    </div>
  );

  if (display === "window") {
    return (
      <div className="gal-form gal-form--window">
        <div className="gal-form__scroll">{fields}</div>
        {foot}
      </div>
    );
  }
  return (
    <div className="modal-overlay" onClick={() => !busy && onClose()}>
      <div
        className="modal gal-form gal-form--overlay"
        role="dialog"
        aria-modal="true"
        aria-label={creating ? "Nova galeria" : "Editar galeria"}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{creating ? "Nova galeria" : "Editar galeria"}</h3>
          <IconButton label="Fechar" small disabled={busy} onClick={onClose}>
            <CloseIcon size={16} />
          </IconButton>
        </div>
        <div className="modal__body gal-form__scroll">{fields}</div>
        {foot}
      </div>
    </div>
  );
}

export function NovaGaleriaModal({
  onClose,
  onCreated,
  display = "overlay",
}: {
  onClose: () => void;
  onCreated: (id: number) => void;
  display?: DisplayForm;
}) {
  return <GalleryForm display={display} onClose={onClose} onCreated={onCreated} />;
}

export function EditarGaleriaModal({
  galeria,
  onClose,
  onSaved,
  display = "overlay",
}: {
  galeria: Galeria;
  onClose: () => void;
  onSaved: (g: Galeria) => void;
  display?: DisplayForm;
}) {
  return <GalleryForm galeria={galeria} display={display} onClose={onClose} onSaved={onSaved} />;
}
