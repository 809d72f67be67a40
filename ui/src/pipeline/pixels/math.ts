// Small numeric helpers of the pixel pipeline (channel values on 0..1 unless said).

export function clamp01(x: number): number {
  return x < 0 ? 0 : x > 1 ? 1 : x;
}

/** A skin-retouch slider value as a strength on 0..1. */
export function skinStrength(v: number | undefined | null): number {
  return clamp01(Math.max(0, v || 0) / 100);
}

export function smoothstep(e0: number, e1: number, x: number): number {
  const t = clamp01((x - e0) / Math.max(0.000001, e1 - e0));
  return t * t * (3 - 2 * t);
}

export function luma(r: number, g: number, b: number): number {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

/** HSV hue on 0..1. */
export function hueOf(r: number, g: number, b: number): number {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  if (d < 0.000001) return 0;
  let h: number;
  if (max === r) h = ((g - b) / d) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  let deg = 60 * h;
  if (h < 0) deg += 360;
  return deg / 360;
}
