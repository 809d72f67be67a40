// A search box with a menu of choices: typing opens the menu and filters it, choosing closes it
// and clears the typed text, a mouse press outside closes it, a clear button drops the choice.
import { useEffect, useRef, useState } from "react";
import { CloseIcon } from "../platform/ui/icons";

export interface ComboOption {
  value: string;
  label: string;
  /** Texts the typed text is looked for in (the label when not given). */
  haystack?: ReadonlyArray<string | number | null | undefined>;
}

export interface ComboBoxProps {
  options: readonly ComboOption[];
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  disabled?: boolean;
  /** A first menu entry that clears the choice. */
  allLabel?: string;
  emptyText: string;
  ariaLabel: string;
  className?: string;
}

export function ComboBox({
  options,
  value,
  onChange,
  placeholder,
  disabled,
  allLabel,
  emptyText,
  ariaLabel,
  className,
}: ComboBoxProps) {
  const [typed, setTyped] = useState("");
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const q = typed.trim().toLowerCase();
  const shown = q
    ? options.filter((o) =>
        (o.haystack ?? [o.label]).some((v) => v !== null && v !== undefined && String(v).toLowerCase().includes(q)),
      )
    : options;
  const choose = (v: string) => {
    onChange(v);
    setTyped("");
    setOpen(false);
  };

  return (
    <div className={`combo${className ? ` ${className}` : ""}`} ref={box}>
      <div className="combo__field">
        <input
          className="input combo__input"
          type="text"
          role="combobox"
          aria-label={ariaLabel}
          aria-expanded={open}
          value={typed}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => {
            setTyped(e.target.value);
            setOpen(true);
          }}
          onFocus={() => setOpen(true)}
        />
        {value && !disabled && (
          <button
            type="button"
            className="icon-btn icon-btn--xs combo__clear"
            title="Limpar"
            aria-label="Limpar"
            onClick={() => choose("")}
          >
            <CloseIcon size={14} />
          </button>
        )}
      </div>
      {open && !disabled && (
        <ul className="combo__menu" role="listbox">
          {allLabel !== undefined && (
            <li>
              <button
                type="button"
                role="option"
                aria-selected={!value}
                className="combo__option"
                onClick={() => choose("")}
              >
                {allLabel}
              </button>
            </li>
          )}
          {shown.length === 0 ? (
            <li className="combo__empty">{emptyText}</li>
          ) : (
            shown.map((o) => (
              <li key={o.value}>
                <button
                  type="button"
                  role="option"
                  aria-selected={o.value === value}
                  className={`combo__option${o.value === value ? " is-active" : ""}`}
                  onClick={() => choose(o.value)}
                >
                  {o.label}
                </button>
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
