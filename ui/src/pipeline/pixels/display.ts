// Presentation helpers: what an analysis-driven slider shows, and the summary of the active
// adjustments.
import { adjustmentSliders, normalizeAdjustments, type Adjustments, type AutoParams } from "./adjustments";

export interface SliderDisplay {
  label: string;
  value: number;
  min: number;
  max: number;
}

/** What a slider driven by the automatic analysis shows instead of its own value; null when the
 *  analysis does not drive it. */
export function autoSliderDisplay(
  key: string,
  adj: Partial<Adjustments> | null | undefined,
  auto: AutoParams | null | undefined,
): SliderDisplay | null {
  if (!auto) return null;
  const a = normalizeAdjustments(adj);
  const show = (value: number, min: number, max: number): SliderDisplay => ({ label: String(value), value, min, max });
  if (a.autoLevels) {
    if (key === "blacks") return show(Math.round(auto.black * 255), 0, 255);
    if (key === "whites") return show(Math.round(auto.white * 255), 0, 255);
  }
  if (a.autoColor) {
    if (key === "temperature") return show(Math.round((auto.gainR - auto.gainB) * 95), -100, 100);
    if (key === "tint") return show(Math.round(((auto.gainR + auto.gainB) / 2 - auto.gainG) * 115), -100, 100);
  }
  return null;
}

export interface AdjustmentLine {
  label: string;
  value: string;
}

const percent = (x: number) => `${x >= 1 ? "+" : ""}${Math.round((x - 1) * 100)}%`;

/** The active adjustments, for a summary. */
export function describeAdjustments(
  adjIn: Partial<Adjustments> | null | undefined,
  auto: AutoParams | null | undefined,
): AdjustmentLine[] {
  const adj = normalizeAdjustments(adjIn);
  const lines: AdjustmentLine[] = [];
  if (adj.autoLevels && auto) {
    lines.push({
      label: "Níveis automáticos",
      value: `preto ${Math.round(auto.black * 255)} · branco ${Math.round(auto.white * 255)}`,
    });
  }
  if (adj.autoColor && auto) {
    lines.push({
      label: "Cor automática (WB)",
      value: `R ${percent(auto.gainR)} · G ${percent(auto.gainG)} · B ${percent(auto.gainB)}`,
    });
  }
  for (const s of adjustmentSliders) {
    const v = adj[s.key];
    if (v !== 0) lines.push({ label: s.label, value: v > 0 ? `+${v}` : String(v) });
  }
  return lines;
}
