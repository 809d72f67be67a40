// The pixel pipeline: automatic analysis, tone and colour, sharpening and grain over an RGBA
// buffer, rewritten in place. Pure functions over typed arrays: the same module runs in the
// page, inside the edit worker and under Node. Every store goes through a Uint8ClampedArray,
// which clamps to 0..255 and rounds halves to even; alpha is never touched.
import { normalizeAdjustments, type Adjustments, type AutoParams } from "./adjustments";
import { clamp01, luma } from "./math";
import { applySkinRetouch } from "./retouch";

export type Pixels = Uint8ClampedArray;

const MAX_AUTO_SAMPLES = 200_000;

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** Grey-world gains and black/white points of the image, from at most ~200,000 samples. */
export function analyzeAutoParams(rgba: Pixels): AutoParams {
  const n = Math.floor(rgba.length / 4);
  const step = Math.max(1, Math.floor(n / MAX_AUTO_SAMPLES));
  const hist = new Uint32Array(256);
  let sumR = 0;
  let sumG = 0;
  let sumB = 0;
  let count = 0;
  for (let p = 0; p < n; p += step) {
    const i = p * 4;
    const r = rgba[i];
    const g = rgba[i + 1];
    const b = rgba[i + 2];
    sumR += r;
    sumG += g;
    sumB += b;
    count++;
    hist[Math.round(luma(r, g, b))]++;
  }
  if (count === 0) return { gainR: 1, gainG: 1, gainB: 1, black: 0, white: 1 };
  const mR = sumR / count;
  const mG = sumG / count;
  const mB = sumB / count;
  const grey = (mR + mG + mB) / 3;
  const gain = (mean: number) => (mean < 1 ? 1 : Math.min(1.6, Math.max(0.7, grey / mean)));
  const lo = count * 0.004;
  const hi = count * 0.996;
  let blackIndex = 0;
  let whiteIndex = 255;
  let foundBlack = false;
  let foundWhite = false;
  let total = 0;
  for (let bin = 0; bin < 256; bin++) {
    total += hist[bin];
    if (total <= lo) {
      blackIndex = bin;
      foundBlack = true;
    }
    if (total <= hi) {
      whiteIndex = bin;
      foundWhite = true;
    }
  }
  if (!foundBlack) blackIndex = 0;
  if (!foundWhite) whiteIndex = 255;
  let black = blackIndex / 255;
  let white = whiteIndex / 255;
  if (white - black < 0.2) {
    black = Math.max(0, black - 0.1);
    white = Math.min(1, white + 0.1);
  }
  return { gainR: gain(mR), gainG: gain(mG), gainB: gain(mB), black, white };
}

/** Per-channel part of the colour steps (gains, levels, exposure, temperature/tint, and contrast
 *  when no tone step sits between), evaluated once per byte value with the same operations the
 *  per-pixel path would use. */
function channelTable(
  gain: number,
  levels: { black: number; inv: number } | null,
  exposureFactor: number,
  shift: number,
  contrast: number | null,
): Float64Array {
  const t = new Float64Array(256);
  for (let v = 0; v < 256; v++) {
    let c = v / 255;
    if (gain !== 1) c = c * gain;
    if (levels) c = (c - levels.black) * levels.inv;
    c = c * exposureFactor;
    c += shift;
    if (contrast !== null) c = (c - 0.5) * contrast + 0.5;
    t[v] = c;
  }
  return t;
}

/** Rewrites the buffer in place. Without width and height the vignette, retouch and sharpening
 *  are skipped. */
export function applyAdjustments(
  rgba: Pixels,
  adjIn: Partial<Adjustments> | null | undefined,
  auto: AutoParams | null | undefined,
  width = 0,
  height = 0,
): void {
  const adj = normalizeAdjustments(adjIn);
  const n = Math.floor(rgba.length / 4);

  const useGains = !!adj.autoColor && !!auto;
  const useLevels = !!adj.autoLevels && !!auto;
  const levels = useLevels && auto ? { black: auto.black, inv: 1 / Math.max(0.001, auto.white - auto.black) } : null;
  const exposureFactor = Math.pow(2, adj.exposure / 100);
  const t = (adj.temperature / 100) * 0.12;
  const k = (adj.tint / 100) * 0.1;
  const toneOn = adj.shadows !== 0 || adj.highlights !== 0 || adj.blacks !== 0 || adj.whites !== 0;
  const contrast = 1 + adj.contrast / 100;
  const contrastOn = contrast !== 1;
  const clarityOn = adj.clarity !== 0;
  const saturation = 1 + adj.saturation / 100;
  const saturationOn = saturation !== 1;
  const vibranceOn = adj.vibrance !== 0;
  const vignetteOn = adj.vignette !== 0 && width > 0 && height > 0;

  // Steps 1-4 (and contrast when no tone step comes between) depend on one channel only.
  const foldContrast = contrastOn && !toneOn;
  const fc = foldContrast ? contrast : null;
  // r += t + k/2; g -= k; b -= t - k/2 (subtracting is adding the negation, bit for bit)
  const tabR = channelTable(useGains && auto ? auto.gainR : 1, levels, exposureFactor, t + k / 2, fc);
  const tabG = channelTable(useGains && auto ? auto.gainG : 1, levels, exposureFactor, -k, fc);
  const tabB = channelTable(useGains && auto ? auto.gainB : 1, levels, exposureFactor, -(t - k / 2), fc);

  const perPixel = toneOn || (contrastOn && !foldContrast) || clarityOn || saturationOn || vibranceOn || vignetteOn;

  if (!perPixel) {
    const outR = storeTable(tabR);
    const outG = storeTable(tabG);
    const outB = storeTable(tabB);
    if (littleEndian && rgba.byteOffset % 4 === 0) {
      // one 32-bit read and write per pixel: R in the low byte, alpha in the high one
      const px = new Uint32Array(rgba.buffer, rgba.byteOffset, n);
      for (let p = 0; p < n; p++) {
        const v = px[p];
        px[p] = (v & 0xff000000) | (outB[(v >>> 16) & 255] << 16) | (outG[(v >>> 8) & 255] << 8) | outR[v & 255];
      }
    } else {
      for (let i = 0, end = n * 4; i < end; i += 4) {
        rgba[i] = outR[rgba[i]];
        rgba[i + 1] = outG[rgba[i + 1]];
        rgba[i + 2] = outB[rgba[i + 2]];
      }
    }
  } else {
    const sh = adj.shadows / 100;
    const hl = adj.highlights / 100;
    const bl = adj.blacks / 100;
    const wh = adj.whites / 100;
    const clarity = (adj.clarity / 100) * 0.5;
    const vibrance = adj.vibrance / 100;
    const vignette = adj.vignette / 100;
    const cx = (width - 1) / 2;
    const cy = (height - 1) / 2;
    const radius = Math.max(0.000001, Math.hypot(cx, cy));
    for (let p = 0; p < n; p++) {
      const i = p * 4;
      let r = tabR[rgba[i]];
      let g = tabG[rgba[i + 1]];
      let b = tabB[rgba[i + 2]];
      if (toneOn) {
        const Y = clamp01(luma(r, g, b));
        const L = 1 - Y;
        const L2 = L * L;
        const Y2 = Y * Y;
        const q = 0.5 * (sh * L2 + hl * Y2 + bl * (L2 * L2) + wh * (Y2 * Y2));
        r += q;
        g += q;
        b += q;
        if (contrastOn) {
          r = (r - 0.5) * contrast + 0.5;
          g = (g - 0.5) * contrast + 0.5;
          b = (b - 0.5) * contrast + 0.5;
        }
      }
      if (clarityOn) {
        const Y = clamp01(luma(r, g, b));
        const m = 1 - Math.abs(2 * Y - 1);
        const f = 1 + clarity * m;
        r = 0.5 + (r - 0.5) * f;
        g = 0.5 + (g - 0.5) * f;
        b = 0.5 + (b - 0.5) * f;
      }
      if (saturationOn) {
        const Y = luma(r, g, b);
        r = Y + (r - Y) * saturation;
        g = Y + (g - Y) * saturation;
        b = Y + (b - Y) * saturation;
      }
      if (vibranceOn) {
        const Y = luma(r, g, b);
        const spread = Math.max(r, g, b) - Math.min(r, g, b);
        const f = 1 + vibrance * (1 - spread);
        r = Y + (r - Y) * f;
        g = Y + (g - Y) * f;
        b = Y + (b - Y) * f;
      }
      if (vignetteOn) {
        const x = p % width;
        const y = (p - x) / width;
        const d = Math.hypot(x - cx, y - cy) / radius;
        const f = 1 + vignette * (d * d);
        r *= f;
        g *= f;
        b *= f;
      }
      rgba[i] = clamp01(r) * 255;
      rgba[i + 1] = clamp01(g) * 255;
      rgba[i + 2] = clamp01(b) * 255;
    }
  }

  applySkinRetouch(rgba, width, height, adj);
  if (adj.sharpness !== 0) sharpen(rgba, width, height, (adj.sharpness / 100) * 0.8);
  if (adj.grain > 0) addGrain(rgba, (adj.grain / 100) * 46);
}

function storeTable(tab: Float64Array): Uint8ClampedArray {
  const out = new Uint8ClampedArray(256);
  for (let v = 0; v < 256; v++) out[v] = clamp01(tab[v]) * 255;
  return out;
}

/** Unsharp-style sharpening (amount > 0) or a 5-point soften (amount < 0) of the interior
 *  pixels, read from a copy; the first and last rows and columns never change. */
export function sharpen(rgba: Pixels, width: number, height: number, amount: number): void {
  if (amount === 0 || width < 3 || height < 3) return;
  const src = rgba.slice(0, width * height * 4);
  const row = width * 4;
  const soft = Math.abs(amount);
  for (let y = 1; y < height - 1; y++) {
    for (let x = 1; x < width - 1; x++) {
      const i = y * row + x * 4;
      for (let c = 0; c < 3; c++) {
        const j = i + c;
        const v = src[j];
        const up = src[j - row];
        const down = src[j + row];
        const left = src[j - 4];
        const right = src[j + 4];
        rgba[j] =
          amount > 0
            ? v + amount * (4 * v - up - down - left - right)
            : v + soft * ((up + down + left + right + v) / 5 - v);
      }
    }
  }
}

/** Film grain of amplitude a: a position hash (32-bit product) gives the same noise on R, G and
 *  B of a pixel, identical from run to run. */
export function addGrain(rgba: Pixels, amplitude: number): void {
  const scale = 2 * amplitude;
  for (let i = 0, end = rgba.length - 3; i < end; i += 4) {
    const h = Math.imul(i + 1, 2654435761) >>> 0;
    const noise = (h / 4294967295 - 0.5) * scale;
    rgba[i] = rgba[i] + noise;
    rgba[i + 1] = rgba[i + 1] + noise;
    rgba[i + 2] = rgba[i + 2] + noise;
  }
}
