// The dialog for dropped files whose names the gallery already has: replace them or leave them out.
import { createPortal } from "react-dom";
import { CloseIcon } from "../../platform/ui/icons";
import { sameNameTexts } from "./photoList";
import { IconButton } from "../IconButton";

export interface SameNameDialogProps {
  names: string[];
  dropped: number;
  onIgnore: () => void;
  onReplace: () => void;
}

export function SameNameDialog({ names, dropped, onIgnore, onReplace }: SameNameDialogProps) {
  const t = sameNameTexts(names, dropped);
  return createPortal(
    <div className="modal-overlay" onClick={onIgnore}>
      <div
        className="modal same-name"
        role="dialog"
        aria-modal="true"
        aria-label={t.title}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{t.title}</h3>
          <IconButton label="Fechar" small onClick={onIgnore}>
            <CloseIcon size={16} />
          </IconButton>
        </div>
        <div className="modal__body">
          <p className="same-name__ask">Qual ação você deseja?</p>
          <p className="same-name__body">{t.body}</p>
          <ul className="same-name__list">
            {t.names.map((n, i) => (
              <li key={`${i}-${n}`}>{n}</li>
            ))}
            {t.more && <li className="same-name__more">{t.more}</li>}
          </ul>
          <p className="same-name__explain">
            <b>Substituir</b>
            {t.explain[0]}
            <b>Ignorar</b>
            {t.explain[1]}
          </p>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onIgnore}>
            Ignorar (não enviar)
          </button>
          <button type="button" className="btn btn--danger" onClick={onReplace}>
            {t.replaceLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
