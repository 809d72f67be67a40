// Pieces of the studio's creation dialogs (new selection, new delivery): the summary of the chosen
// appointment, the footer with "Cancelar" and the create button, and the frame that shows the
// dialog in its own window or over the page.
import type { ReactNode } from "react";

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
