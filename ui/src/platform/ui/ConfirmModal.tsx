// Confirmation dialog, optionally asking the user to type a word before the action runs.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { CloseIcon } from "./icons";
import { useToast } from "./Toast";

export interface ConfirmModalProps {
  title: ReactNode;
  message: ReactNode;
  confirmLabel: ReactNode;
  danger?: boolean;
  requireText?: string;
  onConfirm: () => unknown | Promise<unknown>;
  onClose: () => void;
}

/** True when nothing must be typed, or the typed text (trimmed, any case) equals requireText. */
export function isConfirmTextOk(typed: string, requireText?: string): boolean {
  if (!requireText) return true;
  return typed.trim().toUpperCase() === requireText.toUpperCase();
}

// Open confirmation dialogs of this window; the body carries has-confirm while any is open.
let openDialogs = 0;

function dialogOpened(): void {
  openDialogs += 1;
  document.body.classList.add("has-confirm");
}

function dialogClosed(): void {
  openDialogs = Math.max(0, openDialogs - 1);
  if (openDialogs === 0) document.body.classList.remove("has-confirm");
}

function errorText(err: unknown): string {
  if (err && typeof err === "object" && "message" in err) {
    const m = (err as { message?: unknown }).message;
    if (typeof m === "string" && m) return m;
  }
  return "Erro ao executar a ação";
}

export function ConfirmModal({
  title,
  message,
  confirmLabel,
  danger,
  requireText,
  onConfirm,
  onClose,
}: ConfirmModalProps) {
  const { notify } = useToast();
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const confirmable = isConfirmTextOk(typed, requireText);

  useEffect(() => {
    dialogOpened();
    return dialogClosed;
  }, []);

  const confirm = async () => {
    if (!confirmable || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await onConfirm();
      // stays busy: the caller closes the dialog
    } catch (err) {
      notify(errorText(err), "error");
      busyRef.current = false;
      setBusy(false);
    }
  };

  return createPortal(
    <div
      className="modal-overlay modal-overlay--top"
      onClick={() => {
        if (!busyRef.current) onClose();
      }}
    >
      <div className="modal modal--confirm" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div className="modal__head">
          <h3 className="modal__title">{title}</h3>
          {!busy && (
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              aria-label="Fechar"
              title="Fechar"
              onClick={onClose}
            >
              <CloseIcon size={16} />
            </button>
          )}
        </div>
        <div className="modal__body">
          <div className="modal__msg">{message}</div>
          {requireText ? (
            <label className="confirm__field">
              <span className="confirm__label">
                {"Digite "}
                <b>{requireText}</b>
                {" para confirmar"}
              </span>
              <input
                className="input"
                type="text"
                value={typed}
                placeholder={requireText}
                autoFocus
                disabled={busy}
                onChange={(e) => setTyped(e.target.value)}
              />
            </label>
          ) : null}
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={onClose}>
            Cancelar
          </button>
          <button
            type="button"
            className={danger ? "btn btn--danger" : "btn btn--primary"}
            disabled={!confirmable || busy}
            onClick={() => void confirm()}
          >
            {busy ? <span className="spinner spinner--xs" /> : confirmLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
