// Skin retouch: a skin mask from hue, chroma and luma windows, box blurs by running sums, and the
// seven retouch steps (smoothing, blemishes, redness, under-eye, shine, evenness, texture) that
// move skin pixels towards their blurred neighbourhoods.
import type { Adjustments } from "./adjustments";
import { clamp01, hueOf, luma, skinStrength, smoothstep } from "./math";

/** Skin likelihood of one pixel (bytes) on 0..255. */
export function skinMask(R: number, G: number, B: number): number {
  const r = R / 255;
  const g = G / 255;
  const b = B / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const s = max === 0 ? 0 : (max - min) / max;
  const Y = luma(r, g, b);
  const hue = hueOf(r, g, b);
  const hueFactor = hue <= 0.16 ? 1 : hue >= 0.94 ? 0.9 : 0;
  const Cb = 128 - 37.797 * r - 74.203 * g + 112 * b;
  const Cr = 128 + 112 * r - 93.786 * g - 18.214 * b;
  const chroma =
    smoothstep(70, 92, Cb) * (1 - smoothstep(140, 158, Cb)) * smoothstep(118, 136, Cr) * (1 - smoothstep(188, 206, Cr));
  const satWindow = smoothstep(0.08, 0.18, s) * (1 - smoothstep(0.82, 0.95, s));
  const lumaWindow = smoothstep(0.08, 0.18, Y) * (1 - smoothstep(0.96, 1, Y));
  const warm = R > 0.72 * B && G > 0.62 * B ? 1 : 0.35;
  return clamp01(Math.max(hueFactor * satWindow, chroma) * lumaWindow * warm) * 255;
}

/** One running-sum box pass over `channels` interleaved values of `stride` per pixel, along rows
 *  (horizontal) or columns (vertical); indices beyond an edge use the edge pixel. */
function boxPass(
  src: ArrayLike<number>,
  dst: { [i: number]: number },
  width: number,
  height: number,
  stride: number,
  channels: number,
  radius: number,
  horizontal: boolean,
  truncate: boolean,
): void {
  const size = 2 * radius + 1;
  const lines = horizontal ? height : width;
  const len = horizontal ? width : height;
  const along = horizontal ? stride : width * stride;
  const across = horizontal ? width * stride : stride;
  const last = len - 1;
  for (let line = 0; line < lines; line++) {
    const base = line * across;
    for (let c = 0; c < channels; c++) {
      const o = base + c;
      let sum = 0;
      for (let k = -radius; k <= radius; k++) sum += src[o + Math.min(last, Math.max(0, k)) * along];
      for (let x = 0; x < len; x++) {
        const avg = sum / size;
        dst[o + x * along] = truncate ? Math.trunc(avg) : avg;
        const add = Math.min(last, x + radius + 1);
        const drop = Math.max(0, x - radius);
        sum += src[o + add * along] - src[o + drop * along];
      }
    }
  }
}

/** Box blur of R, G and B (2·radius + 1 samples, horizontal then vertical); each pass stores
 *  rounded halves-to-even through a clamped byte buffer; alpha copied from the source. */
export function boxBlurRgb(rgba: Uint8ClampedArray, width: number, height: number, radius: number): Uint8ClampedArray {
  const n = width * height * 4;
  const mid = new Uint8ClampedArray(n);
  const out = new Uint8ClampedArray(n);
  boxPass(rgba, mid, width, height, 4, 3, radius, true, false);
  boxPass(mid, out, width, height, 4, 3, radius, false, false);
  for (let i = 3; i < n; i += 4) out[i] = rgba[i];
  return out;
}

/** The same box blur on a one-byte mask; each pass truncates the average. */
export function boxBlurMask(mask: Uint8Array, width: number, height: number, radius: number): Uint8Array {
  const mid = new Uint8Array(width * height);
  const out = new Uint8Array(width * height);
  boxPass(mask, mid, width, height, 1, 1, radius, true, true);
  boxPass(mid, out, width, height, 1, 1, radius, false, true);
  return out;
}

const luma255 = (buf: Uint8ClampedArray, i: number) => luma(buf[i], buf[i + 1], buf[i + 2]) / 255;

/** The skin-retouch stage of the pipeline, in place. */
export function applySkinRetouch(
  rgba: Uint8ClampedArray,
  width: number,
  height: number,
  adj: Partial<Adjustments>,
): void {
  const S = skinStrength(adj.skinSmoothing);
  const B = skinStrength(adj.blemishRemoval);
  const E = skinStrength(adj.underEyeShadows);
  const V = skinStrength(adj.skinToneEvenness);
  const R = skinStrength(adj.rednessReduction);
  const H = skinStrength(adj.shineControl);
  const T = skinStrength(adj.textureRecovery);
  if ((S === 0 && B === 0 && E === 0 && V === 0 && R === 0 && H === 0 && T === 0) || width < 3 || height < 3) return;

  const n = width * height;
  const src = rgba.slice(0, n * 4);
  const mask = new Uint8Array(n);
  let weight = 0;
  let sumR = 0;
  let sumG = 0;
  let sumB = 0;
  let sumY = 0;
  for (let p = 0; p < n; p++) {
    const i = p * 4;
    const m = skinMask(src[i], src[i + 1], src[i + 2]);
    mask[p] = m;
    if (m > 24) {
      const w = m / 255;
      weight += w;
      sumR += src[i] * w;
      sumG += src[i + 1] * w;
      sumB += src[i + 2] * w;
      sumY += luma(src[i] / 255, src[i + 1] / 255, src[i + 2] / 255) * w;
    }
  }
  if (weight < Math.max(60, 0.003 * n)) return;
  const mR = sumR / weight;
  const mG = sumG / weight;
  const mB = sumB / weight;
  const mY = Math.max(0.08, sumY / weight);

  const smooth = boxBlurMask(mask, width, height, 2);
  const strongest = Math.max(S, B, V, R, H, T);
  const radius = strongest > 0.72 ? 4 : strongest > 0.46 ? 3 : 2;
  const near = boxBlurRgb(src, width, height, radius);
  const wideNeeded = B > 0.25 || V > 0.25 || E > 0.2 || R > 0.2 || H > 0.2;
  const wide = wideNeeded ? boxBlurRgb(src, width, height, radius + 3) : near;

  for (let p = 0; p < n; p++) {
    const k = smooth[p] / 255;
    if (k <= 0.06) continue;
    const L = Math.pow(smoothstep(0.06, 0.82, k), 1.35);
    if (L <= 0.01) continue;
    const i = p * 4;
    let r = rgba[i];
    let g = rgba[i + 1];
    let b = rgba[i + 2];
    let Y = luma(r, g, b) / 255;
    const nR = near[i];
    const nG = near[i + 1];
    const nB = near[i + 2];
    const wR = wide[i];
    const wG = wide[i + 1];
    const wB = wide[i + 2];
    const nY = luma255(near, i);
    const wY = luma255(wide, i);
    const d = Math.abs(Y - nY);
    const e = smoothstep(0.055, 0.2, d);
    const wideDiff = Y - wY;
    let bw = 0;

    if (S !== 0) {
      const f = S * L * (1 - e) * (0.42 + 0.34 * (1 - smoothstep(0.018, 0.13, d)));
      r += (nR - r) * f;
      g += (nG - g) * f;
      b += (nB - b) * f;
      Y = luma(r, g, b) / 255;
    }
    if (B !== 0) {
      const cr = (r - (g + b) / 2) / 255;
      const cw = (wR - (wG + wB) / 2) / 255;
      const sp = Math.abs(r - g) + Math.abs(r - b) + Math.abs(g - b);
      const spW = Math.abs(wR - wG) + Math.abs(wR - wB) + Math.abs(wG - wB);
      const dark = smoothstep(0.025, 0.18, wY - Y) * (1 - smoothstep(0.22, 0.42, wY));
      const red = smoothstep(0.025, 0.16, cr - 0.55 * cw);
      const spot = smoothstep(14, 78, sp - spW);
      bw = Math.max(dark, red, 0.72 * spot) * (1 - 0.42 * e);
      const f = B * L * bw * 0.95;
      r += (wR - r) * f;
      g += (wG - g) * f;
      b += (wB - b) * f;
      Y = luma(r, g, b) / 255;
    }
    if (R !== 0) {
      const cr = (r - (0.62 * g + 0.38 * b)) / 255;
      const cw = (wR - (0.62 * wG + 0.38 * wB)) / 255;
      const f = R * L * smoothstep(0.025, 0.2, cr - 0.35 * cw) * (1 - 0.3 * e) * 0.82;
      r += (1.06 * Math.max(g, b) - r) * f;
      g += Math.max(0, 255 * cr) * f * 0.05;
      Y = luma(r, g, b) / 255;
    }
    if (E !== 0) {
      const a = Math.max(mY - Y, wY - 0.88 * Y);
      const f = E * L * smoothstep(0.025, 0.26, a) * (1 - smoothstep(0.55, 0.78, Y));
      const j = 34 * f;
      r += 0.98 * j;
      g += 0.88 * j;
      b += 0.68 * j;
      const l = luma(r, g, b);
      const t = 0.22 * f;
      r += (l - r) * t;
      g += (l - g) * t;
      b += (l - b) * t;
      Y = luma(r, g, b) / 255;
    }
    if (H !== 0) {
      const spread = Math.max(r, g, b) - Math.min(r, g, b);
      const f =
        H *
        L *
        smoothstep(0.05, 0.23, wideDiff) *
        smoothstep(0.54, 0.88, Y) *
        (0.46 + 0.28 * (1 - smoothstep(20, 90, spread))) *
        (1 - 0.35 * e);
      r += (wR - r) * f;
      g += (wG - g) * f;
      b += (wB - b) * f;
      Y = luma(r, g, b) / 255;
    }
    if (V !== 0) {
      const ratio = Math.max(0.25, Y / mY);
      const tR = mR * ratio;
      const tG = mG * ratio;
      const tB = mB * ratio;
      const dist = Math.abs(r - tR) / 255 + Math.abs(g - tG) / 255 + Math.abs(b - tB) / 255;
      const f = V * L * (0.16 + 0.34 * smoothstep(0.04, 0.34, dist + Math.abs(Y - wY))) * (1 - 0.22 * e);
      r += (tR - r) * f;
      g += (tG - g) * f;
      b += (tB - b) * f;
    }
    if (T !== 0 || S !== 0) {
      const f = L * (1 - smoothstep(0.075, 0.22, d)) * (1 - 0.8 * bw) * (0.52 * T + 0.16 * S);
      r += (src[i] - nR) * f;
      g += (src[i + 1] - nG) * f;
      b += (src[i + 2] - nB) * f;
    }
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
  }
}
