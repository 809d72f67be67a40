// Histogram of an RGBA buffer: per-channel and luma counts with clipping figures.

export interface Histogram {
  r: Uint32Array;
  g: Uint32Array;
  b: Uint32Array;
  lum: Uint32Array;
  /** Largest count among bins 1..254 of the four arrays, at least 1. */
  max: number;
  /** Percentage of pixels with all three channels at 254 or more. */
  clipHighPct: number;
  /** Percentage of pixels with all three channels at 1 or less. */
  clipLowPct: number;
  /** Mean luma on 0..255. */
  meanLum: number;
}

export function computeHistogram(rgba: ArrayLike<number>): Histogram {
  const r = new Uint32Array(256);
  const g = new Uint32Array(256);
  const b = new Uint32Array(256);
  const lum = new Uint32Array(256);
  const n = Math.floor(rgba.length / 4);
  let high = 0;
  let low = 0;
  let sum = 0;
  for (let i = 0, end = n * 4; i < end; i += 4) {
    const R = rgba[i];
    const G = rgba[i + 1];
    const B = rgba[i + 2];
    r[R]++;
    g[G]++;
    b[B]++;
    const f = (299 * R + 587 * G + 114 * B) / 1000;
    lum[Math.min(255, Math.max(0, Math.round(f)))]++;
    if (R >= 254 && G >= 254 && B >= 254) high++;
    if (R <= 1 && G <= 1 && B <= 1) low++;
    sum += f;
  }
  let max = 1;
  for (const arr of [r, g, b, lum]) {
    for (let i = 1; i <= 254; i++) if (arr[i] > max) max = arr[i];
  }
  return {
    r,
    g,
    b,
    lum,
    max,
    clipHighPct: n ? (high / n) * 100 : 0,
    clipLowPct: n ? (low / n) * 100 : 0,
    meanLum: n ? sum / n : 0,
  };
}
