// Small pieces of the selection's information cards: a figure chip, the inline remove question
// of a table row and a card's footer with its action.
import type { ReactNode } from "react";
import { DeleteIcon } from "../../platform/ui/icons";
import { IconButton } from "../IconButton";

export function Chip({
  label,
  value,
  tone,
  testId,
}: {
  label: string;
  value: string;
  tone?: "ok" | "err";
  testId?: string;
}) {
  return (
    <span className={`sdm-chip${tone ? ` sdm-chip--${tone}` : ""}`} data-testid={testId}>
      <span className="sdm-chip__label">{label}</span>
      <span className="sdm-chip__value">{value}</span>
    </span>
  );
}

export function InlineRemove({
  asking,
  onAsk,
  onYes,
  onNo,
}: {
  asking: boolean;
  onAsk: () => void;
  onYes: () => void;
  onNo: () => void;
}) {
  if (!asking) {
    return (
      <IconButton label="Remover" small danger onClick={onAsk}>
        <DeleteIcon size={14} />
      </IconButton>
    );
  }
  return (
    <span className="sdm-ask">
      <button type="button" className="btn btn--danger btn--sm" onClick={onYes}>
        Sim
      </button>
      <button type="button" className="btn btn--ghost btn--sm" onClick={onNo}>
        Não
      </button>
    </span>
  );
}

/** A card's footer: a note on the left, the card's action on the right (a spinner while it runs). */
export function CardFoot({
  info = <span />,
  busy,
  disabled = busy,
  label,
  onClick,
}: {
  info?: ReactNode;
  busy: boolean;
  disabled?: boolean;
  label: string;
  onClick: () => void;
}) {
  return (
    <footer className="sdm-card__foot">
      {info}
      <button type="button" className="btn btn--primary btn--sm" disabled={disabled} onClick={onClick}>
        {busy ? <span className="spinner spinner--xs" /> : label}
      </button>
    </footer>
  );
}
