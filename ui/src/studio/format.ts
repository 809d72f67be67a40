// Formatting shared by the studio screens.

const brl = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" });

/** The amount of a money value: a number as it is; a text holding a decimal number ("." or ",") as that number; anything else 0. */
export function moneyAmount(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "string") {
    const t = value.trim();
    if (/^-?\d+([.,]\d+)?$/.test(t)) return Number(t.replace(",", "."));
  }
  return 0;
}

/** A money value in the pt-BR currency style for BRL ("R$ 1.890,50"). */
export function formatBRL(value: unknown): string {
  return brl.format(moneyAmount(value));
}

/** Backend flags: true, 1, "1" and "true" count as true. */
export function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === "1" || value === "true";
}
