// The frame of the graduate panels: a dialog closed by a click outside, or the whole child window.
import type { ReactNode } from "react";
import { createPortal } from "react-dom";

export type DisplayForm = "overlay" | "window";

/** The panel's frame: a dialog closed by a click outside, or the whole window. */
export function PanelFrame({
  display,
  label,
  onClose,
  children,
}: {
  display: DisplayForm;
  label: string;
  onClose: () => void;
  children: ReactNode;
}) {
  if (display === "window") {
    return (
      <div className="fpanel fpanel--window" role="region" aria-label={label}>
        {children}
      </div>
    );
  }
  return createPortal(
    <div className="modal-overlay" onClick={onClose}>
      <div
        className="modal fpanel fpanel--overlay"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
