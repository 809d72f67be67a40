// A number input that never stores a non-number: while typing only finite values reach the
// owner (an emptied field keeps the last one), and on leaving the value is clamped to min–max.
import { useEffect, useState } from "react";
import { clampNumber, typedNumber } from "./outputs";

export function NumberField({
  value,
  onChange,
  min,
  max,
  step,
  disabled,
  className = "input",
  ariaLabel,
}: {
  value: number;
  onChange: (v: number) => void;
  min: number;
  max: number;
  step?: number;
  disabled?: boolean;
  className?: string;
  ariaLabel?: string;
}) {
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((t) => (typedNumber(t, NaN) === value ? t : String(value)));
  }, [value]);
  return (
    <input
      className={className}
      type="number"
      inputMode="decimal"
      aria-label={ariaLabel}
      min={min}
      max={max}
      step={step}
      disabled={disabled}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const v = typedNumber(e.target.value, value);
        if (v !== value) onChange(v);
      }}
      onBlur={() => {
        const v = clampNumber(typedNumber(text, value), min, max);
        setText(String(v));
        if (v !== value) onChange(v);
      }}
    />
  );
}
