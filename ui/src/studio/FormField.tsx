// Labelled form fields of the studio's forms: the label above, an input or a select bound to one
// string value. "(opcional)" is drawn small after the label when asked.
import type { InputHTMLAttributes, ReactNode } from "react";

function FieldLabel({ label, optional }: { label: ReactNode; optional?: boolean }) {
  return (
    <span className="gal-form__label">
      {label}
      {optional && (
        <>
          {" "}
          <small>(opcional)</small>
        </>
      )}
    </span>
  );
}

type InputFieldProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  label: ReactNode;
  optional?: boolean;
  value: string;
  onValue: (value: string) => void;
};

export function InputField({ label, optional, value, onValue, ...input }: InputFieldProps) {
  return (
    <label className="gal-form__field">
      <FieldLabel label={label} optional={optional} />
      <input className="input" {...input} value={value} onChange={(e) => onValue(e.target.value)} />
    </label>
  );
}

export interface SelectOption {
  value: string;
  label: ReactNode;
}

export function SelectField({
  label,
  value,
  onValue,
  options,
  emptyLabel,
  disabled,
}: {
  label: ReactNode;
  value: string;
  onValue: (value: string) => void;
  options: SelectOption[];
  /** the first option, with the empty value, when given */
  emptyLabel?: string;
  disabled?: boolean;
}) {
  return (
    <label className="gal-form__field">
      <FieldLabel label={label} />
      <select className="input" value={value} disabled={disabled} onChange={(e) => onValue(e.target.value)}>
        {emptyLabel !== undefined && <option value="">{emptyLabel}</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** Team members (photographers, sellers) as select options. */
export function memberOptions(members: Array<{ id: number | string; nome: string }>): SelectOption[] {
  return members.map((m) => ({ value: String(m.id), label: m.nome }));
}
