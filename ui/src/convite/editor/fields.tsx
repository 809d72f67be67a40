// Form fields shared by the editor's panels: number (with its typing rules), slider, colour, text,
// select, checkbox and a titled section.
import { useState, type ReactNode } from "react";

const shown = (v: number) => String(Number.isFinite(v) ? Math.round(v * 100) / 100 : 0);

/** The number a typed text stands for, or null when it is not one ("" included). */
export function parseTyped(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (t === "" || t === "-" || t === "." || t === "-.") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function clampField(v: number, min?: number, max?: number): number {
  let out = v;
  if (min !== undefined && out < min) out = min;
  if (max !== undefined && out > max) out = max;
  return out;
}

interface NumberProps {
  label: string;
  value: number;
  onChange: (v: number) => void;
  suffix?: string;
  min?: number;
  max?: number;
  step?: number;
  title?: string;
}

/**
 * A number with label and suffix. The stored value is always a number: while typing, every text
 * that reads as a number is passed on; an emptied or unreadable text keeps the last value; leaving
 * the field clamps to min and max and shows the stored value again.
 */
export function NumberField({ label, value, onChange, suffix, min, max, step = 1, title }: NumberProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null) {
      const typed = parseTyped(draft);
      const next = clampField(typed ?? value, min, max);
      if (next !== value) onChange(next);
    }
    setDraft(null);
  };
  return (
    <label className="convite-campo" title={title}>
      <span className="convite-campo__label">{label}</span>
      <span className="convite-campo__input">
        <input
          className="input"
          type="number"
          aria-label={label}
          value={draft ?? shown(value)}
          min={min}
          max={max}
          step={step}
          onChange={(e) => {
            setDraft(e.target.value);
            const typed = parseTyped(e.target.value);
            if (typed !== null) onChange(typed);
          }}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") commit();
          }}
        />
        {suffix && <span className="convite-campo__suffix">{suffix}</span>}
      </span>
    </label>
  );
}

export function SliderField({
  label,
  value,
  onChange,
  min,
  max,
  step,
  format,
  title,
}: NumberProps & { min: number; max: number; format?: (v: number) => string }) {
  return (
    <label className="convite-campo convite-campo--slider" title={title}>
      <span className="convite-campo__label">
        {label} <span className="convite-campo__valor">{format ? format(value) : shown(value)}</span>
      </span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={Number.isFinite(value) ? value : min}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

/** The six-digit hexadecimal form of a colour for the picker (black when it cannot be read). */
export function pickerHex(cor: string | null | undefined): string {
  const c = (cor ?? "").trim();
  let m = /^#([0-9a-f]{6})$/i.exec(c);
  if (m) return `#${m[1].toLowerCase()}`;
  m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(c);
  if (m) return `#${m[1]}${m[1]}${m[2]}${m[2]}${m[3]}${m[3]}`.toLowerCase();
  m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})/i.exec(c);
  if (m) return `#${[m[1], m[2], m[3]].map((v) => Math.min(255, Number(v)).toString(16).padStart(2, "0")).join("")}`;
  return "#000000";
}

export function ColorField({
  label,
  value,
  onChange,
  allowNone = false,
  empty = "#000000",
}: {
  label: string;
  value: string | null;
  onChange: (v: string | null) => void;
  allowNone?: boolean;
  empty?: string;
}) {
  return (
    <label className="convite-campo convite-campo--cor">
      <span className="convite-campo__label">{label}</span>
      <span className="convite-campo__input">
        <input
          type="color"
          aria-label={`${label} (seletor)`}
          value={pickerHex(value)}
          onChange={(e) => onChange(e.target.value)}
        />
        <input
          className="input"
          type="text"
          aria-label={label}
          value={value ?? ""}
          placeholder={allowNone ? "transparente" : undefined}
          onChange={(e) => onChange(e.target.value === "" ? (allowNone ? null : empty) : e.target.value)}
        />
        {allowNone && (
          <button type="button" className="btn btn--ghost btn--sm" title="Sem cor" onClick={() => onChange(null)}>
            ×
          </button>
        )}
      </span>
    </label>
  );
}

export function TextField({
  label,
  value,
  onChange,
  multiline = false,
  placeholder,
  title,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  multiline?: boolean;
  placeholder?: string;
  title?: string;
}) {
  return (
    <label className="convite-campo" title={title}>
      <span className="convite-campo__label">{label}</span>
      {multiline ? (
        <textarea
          className="input"
          aria-label={label}
          rows={3}
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : (
        <input
          className="input"
          type="text"
          aria-label={label}
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </label>
  );
}

/** A select whose options keep their own value type. */
export function SelectField<T extends string | number>({
  label,
  value,
  options,
  onChange,
  title,
}: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (v: T) => void;
  title?: string;
}) {
  const index = options.findIndex((o) => o.value === value);
  return (
    <label className="convite-campo" title={title}>
      <span className="convite-campo__label">{label}</span>
      <select
        className="input"
        aria-label={label}
        value={index < 0 ? "" : String(index)}
        onChange={(e) => onChange(options[Number(e.target.value)].value)}
      >
        {index < 0 && <option value="" />}
        {options.map((o, i) => (
          <option key={i} value={String(i)}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function CheckField({
  label,
  value,
  onChange,
  title,
}: {
  label: string;
  value: boolean;
  onChange: (v: boolean) => void;
  title?: string;
}) {
  return (
    <label className="convite-campo convite-campo--check" title={title}>
      <input type="checkbox" checked={value} onChange={(e) => onChange(e.target.checked)} /> <span>{label}</span>
    </label>
  );
}

export function Secao({ titulo, acoes, children }: { titulo: ReactNode; acoes?: ReactNode; children?: ReactNode }) {
  return (
    <section className="convite-secao">
      <header className="convite-secao__head">
        <h4>{titulo}</h4>
        {acoes && <div className="convite-secao__acoes">{acoes}</div>}
      </header>
      <div className="convite-secao__body">{children}</div>
    </section>
  );
}
