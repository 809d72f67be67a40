// A button that shows only an icon: its label is its tooltip and its accessible name.
import type { ReactNode } from "react";

export interface IconButtonProps {
  label: string;
  /** The tooltip when it differs from the label (e.g. while the action runs). */
  title?: string;
  small?: boolean;
  danger?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}

export function IconButton({ label, title = label, small, danger, disabled, onClick, children }: IconButtonProps) {
  const className = `icon-btn${small ? " icon-btn--xs" : ""}${danger ? " icon-btn--danger" : ""}`;
  return (
    <button type="button" className={className} title={title} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
