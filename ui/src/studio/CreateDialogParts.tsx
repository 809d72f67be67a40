// Pieces of the studio's creation dialogs (new selection, new delivery): the card with its head,
// a numbered step, the summary of the chosen appointment, the footer with "Cancelar" and the create
// button, and the frame that shows the dialog in its own window or over the page.
import type { ReactNode } from "react";
import { CloseIcon } from "../platform/ui/icons";
import { IconButton } from "./IconButton";

/** The dialog's card: eyebrow, title and lead over the body; `foot` below it. */
export function CreateCard({
  display,
  title,
  lead,
  busy,
  onClose,
  foot,
  children,
}: {
  display: "overlay" | "window";
  title: string;
  lead: string;
  busy: boolean;
  onClose: () => void;
  foot: ReactNode;
  children: ReactNode;
}) {
  return (
    <div
      className={`ns${display === "window" ? " ns--window" : " modal"}`}
      role="dialog"
      aria-label={title}
      onClick={(e) => e.stopPropagation()}
    >
      <div className="modal__head ns__head">
        <div>
          <span className="ns__eyebrow">Gestão de Estúdio</span>
          <h3 className="modal__title">{title}</h3>
          <p className="ns__lead">{lead}</p>
        </div>
        <IconButton label="Fechar" small disabled={busy} onClick={onClose}>
          <CloseIcon size={16} />
        </IconButton>
      </div>
      <div className="modal__body ns__body">{children}</div>
      {foot}
    </div>
  );
}

/** A numbered step of the dialog's body. */
export function CreateStep({
  num,
  title,
  sub,
  children,
}: {
  num: number;
  title: string;
  sub: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="ns-step">
      <div className="ns-step__head">
        <span className="ns-step__num">{num}</span>
        <div>
          <h4 className="ns-step__title">{title}</h4>
          <p className="ns-step__sub">{sub}</p>
        </div>
      </div>
      {children}
    </section>
  );
}

export function CreateSummary({ rows, testId }: { rows: ReadonlyArray<readonly [string, ReactNode]>; testId: string }) {
  if (rows.length === 0) return null;
  return (
    <dl className="ns-summary" data-testid={testId}>
      {rows.map(([k, v]) => (
        <div key={k} className="ns-summary__row">
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

export function CreateFoot({
  busy,
  ready,
  label,
  onCancel,
  onCreate,
}: {
  busy: boolean;
  ready: boolean;
  label: string;
  onCancel: () => void;
  onCreate: () => void;
}) {
  return (
    <div className="modal__foot">
      <button type="button" className="btn btn--ghost" disabled={busy} onClick={onCancel}>
        Cancelar
      </button>
      <button type="button" className="btn btn--primary" disabled={busy || !ready} onClick={onCreate}>
        {busy ? <span className="spinner spinner--xs" /> : label}
      </button>
    </div>
  );
}

/** The dialog in a window of its own, or over the page (a click outside closes it). */
export function CreateFrame({
  display,
  onClose,
  children,
}: {
  display: "overlay" | "window";
  onClose: () => void;
  children: ReactNode;
}) {
  if (display === "window") return <div className="win-shell">{children}</div>;
  return (
    <div className="modal-overlay" onClick={onClose}>
      {children}
    </div>
  );
}
