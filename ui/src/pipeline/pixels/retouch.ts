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

/** What a pass stores for every window sum of `size` bytes: the average through a clamped byte
 *  (rounded, halves to even) for the colour blurs, truncated for the mask. */
function averageTable(size: number, truncate: boolean): Uint8Array {
  const sums = 255 * size + 1;
  if (truncate) {
    const t = new Uint8Array(sums);
    for (let s = 0; s < sums; s++) t[s] = Math.trunc(s / size);
    return t;
  }
  const t = new Uint8ClampedArray(sums);
  for (let s = 0; s < sums; s++) t[s] = s / size;
  return new Uint8Array(t.buffer);
}

/** Running-sum box along each row over `channels` of every `stride` bytes; samples beyond an end
 *  repeat the end pixel. */
function boxRows(
  src: Uint8Array,
  dst: Uint8Array,
  width: number,
  height: number,
  stride: number,
  channels: number,
  radius: number,
  avg: Uint8Array,
): void {
  const last = width - 1;
  const row = width * stride;
  for (let y = 0; y < height; y++) {
    const base = y * row;
    for (let c = 0; c < channels; c++) {
      const o = base + c;
      let sum = 0;
      for (let k = -radius; k <= radius; k++) sum += src[o + (k < 0 ? 0 : k > last ? last : k) * stride];
      for (let x = 0; x < width; x++) {
        dst[o + x * stride] = avg[sum];
        const add = x + radius + 1;
        const drop = x - radius;
        sum += src[o + (add > last ? last : add) * stride] - src[o + (drop < 0 ? 0 : drop) * stride];
      }
    }
  }
}

/** The same box down the columns, walked row after row with one running sum per column byte;
 *  bytes of the fourth channel of a 4-byte stride are copied from `keep` instead when given. */
function boxColumns(
  src: Uint8Array,
  dst: Uint8Array,
  width: number,
  height: number,
  stride: number,
  radius: number,
  avg: Uint8Array,
  keep: Uint8Array | null,
): void {
  const row = width * stride;
  const last = height - 1;
  const sums = new Int32Array(row);
  for (let k = -radius; k <= radius; k++) {
    const from = (k < 0 ? 0 : k > last ? last : k) * row;
    for (let j = 0; j < row; j++) sums[j] += src[from + j];
  }
  for (let y = 0; y < height; y++) {
    const out = y * row;
    if (keep) {
      for (let j = 0; j < row; j += 4) {
        dst[out + j] = avg[sums[j]];
        dst[out + j + 1] = avg[sums[j + 1]];
        dst[out + j + 2] = avg[sums[j + 2]];
        dst[out + j + 3] = keep[out + j + 3];
      }
    } else {
      for (let j = 0; j < row; j++) dst[out + j] = avg[sums[j]];
    }
    if (y === last) break;
    const add = y + radius + 1;
    const drop = y - radius;
    const addRow = (add > last ? last : add) * row;
    const dropRow = (drop < 0 ? 0 : drop) * row;
    if (addRow === dropRow) continue;
    for (let j = 0; j < row; j++) sums[j] += src[addRow + j] - src[dropRow + j];
  }
}

const bytesOf = (a: Uint8Array | Uint8ClampedArray) => new Uint8Array(a.buffer, a.byteOffset, a.length);

/** boxBlurRgb into `out`, with `mid` (same length) for the first pass. */
function blurRgbInto(
  rgba: Uint8Array,
  out: Uint8Array,
  mid: Uint8Array,
  width: number,
  height: number,
  radius: number,
) {
  const avg = averageTable(2 * radius + 1, false);
  boxRows(rgba, mid, width, height, 4, 3, radius, avg);
  boxColumns(mid, out, width, height, 4, radius, avg, rgba);
}

/** Box blur of R, G and B (2·radius + 1 samples, horizontal then vertical); each pass stores
 *  rounded halves-to-even through a clamped byte buffer; alpha copied from the source. */
export function boxBlurRgb(rgba: Uint8ClampedArray, width: number, height: number, radius: number): Uint8ClampedArray {
  const n = width * height * 4;
  const out = new Uint8ClampedArray(n);
  blurRgbInto(bytesOf(rgba), bytesOf(out), new Uint8Array(n), width, height, radius);
  return out;
}

/** The same box blur on a one-byte mask; each pass truncates the average. */
export function boxBlurMask(mask: Uint8Array, width: number, height: number, radius: number): Uint8Array {
  const avg = averageTable(2 * radius + 1, true);
  const mid = new Uint8Array(width * height);
  const out = new Uint8Array(width * height);
  boxRows(mask, mid, width, height, 1, 1, radius, avg);
  boxColumns(mid, out, width, height, 1, radius, avg, null);
  return out;
}

const luma255 = (buf: Uint8Array, i: number) => luma(buf[i], buf[i + 1], buf[i + 2]) / 255;

/** The retouch weight L of every smoothed mask byte; 0 where the pixel is left alone. */
function maskWeights(): Float64Array {
  const t = new Float64Array(256);
  for (let m = 0; m < 256; m++) {
    const k = m / 255;
    const L = k <= 0.06 ? 0 : Math.pow(smoothstep(0.06, 0.82, k), 1.35);
    t[m] = L <= 0.01 ? 0 : L;
  }
  return t;
}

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
  // Until the last loop stores a pixel the buffer is still the original, so the blurs read it
  // directly and that loop takes each pixel's original value before changing it.
  const src = bytesOf(rgba);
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
  const mid = new Uint8Array(n * 4);
  const near = new Uint8Array(n * 4);
  blurRgbInto(src, near, mid, width, height, radius);
  const wideNeeded = B > 0.25 || V > 0.25 || E > 0.2 || R > 0.2 || H > 0.2;
  let wide = near;
  if (wideNeeded) {
    wide = new Uint8Array(n * 4);
    blurRgbInto(src, wide, mid, width, height, radius + 3);
  }
  const weights = maskWeights();

  for (let p = 0; p < n; p++) {
    const L = weights[smooth[p]];
    if (L === 0) continue;
    const i = p * 4;
    const r0 = rgba[i];
    const g0 = rgba[i + 1];
    const b0 = rgba[i + 2];
    let r = r0;
    let g = g0;
    let b = b0;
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
      r += (r0 - nR) * f;
      g += (g0 - nG) * f;
      b += (b0 - nB) * f;
    }
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
  }
}
