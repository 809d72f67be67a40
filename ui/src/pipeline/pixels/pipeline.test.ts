import { describe, expect, it } from "vitest";
import {
  addGrain,
  analyzeAutoParams,
  applyAdjustments,
  applySkinRetouch,
  autoSliderDisplay,
  boxBlurMask,
  boxBlurRgb,
  computeHistogram,
  defaultAdjustments,
  describeAdjustments,
  normalizeAdjustments,
  sharpen,
  skinMask,
  type Adjustments,
  type AutoParams,
} from "./index";

// Expected values below come from the written formulas, evaluated here step by step.

/** A store into a byte: clamp to 0..255, round to nearest, halves to even. */
function store(x: number): number {
  const c = Math.min(255, Math.max(0, x));
  const f = Math.floor(c);
  const d = c - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return f % 2 === 0 ? f : f + 1;
}
const Y = (r: number, g: number, b: number) => 0.299 * r + 0.587 * g + 0.114 * b;

function image(width: number, height: number, rgb: [number, number, number], alpha = 255): Uint8ClampedArray {
  const buf = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < buf.length; i += 4) buf.set([rgb[0], rgb[1], rgb[2], alpha], i);
  return buf;
}
const pixel = (rgb: [number, number, number]) => image(1, 1, rgb);
/** Only the given fields, everything else neutral (automatic levels off). */
const only = (adj: Partial<Adjustments>): Partial<Adjustments> => ({ autoLevels: false, ...adj });
const rgbAt = (buf: Uint8ClampedArray, x: number, y: number, w: number) =>
  Array.from(buf.slice((y * w + x) * 4, (y * w + x) * 4 + 3));

describe("applyAdjustments, colour stages", () => {
  const auto: AutoParams = { gainR: 1.2, gainG: 1, gainB: 0.8, black: 0.1, white: 0.9 };
  it.each([
    ["flags on, no analysis", { autoLevels: true, autoColor: true }, null, [100, 150, 200]],
    ["levels", { autoLevels: true }, auto, [100, 150, 200].map((v) => store((v / 255 - 0.1) * (1 / 0.8) * 255))],
    [
      "gains then levels",
      { autoLevels: true, autoColor: true },
      auto,
      [
        [100, 1.2],
        [150, 1],
        [200, 0.8],
      ].map(([v, gain]) => store(((v / 255) * gain - 0.1) * (1 / 0.8) * 255)),
    ],
    ["gains only", { autoLevels: false, autoColor: true }, auto, [store(100 * 1.2), 150, store(200 * 0.8)]],
  ] as const)("%s", (_name, adj, a, want) => {
    const buf = pixel([100, 150, 200]);
    applyAdjustments(buf, adj, a);
    expect(Array.from(buf.slice(0, 3))).toEqual(want);
    expect(buf[3]).toBe(255);
  });

  it("applies exposure before contrast", () => {
    const buf = pixel([100, 100, 100]);
    applyAdjustments(buf, only({ exposure: 50, contrast: 40 }), null);
    const right = store(((100 / 255) * Math.SQRT2 - 0.5) * 1.4 * 255 + 0.5 * 255);
    const wrong = store(((100 / 255 - 0.5) * 1.4 + 0.5) * Math.SQRT2 * 255);
    expect(Math.abs(buf[0] - right)).toBeLessThanOrEqual(1);
    expect(Math.abs(right - wrong)).toBeGreaterThan(3);
  });

  it("shifts temperature and tint per channel", () => {
    const buf = pixel([100, 100, 100]);
    applyAdjustments(buf, only({ temperature: 50, tint: 40 }), null);
    const t = 0.5 * 0.12;
    const k = 0.4 * 0.1;
    const c = 100 / 255;
    expect(Array.from(buf.slice(0, 3))).toEqual([
      store((c + t + k / 2) * 255),
      store((c - k) * 255),
      store((c - (t - k / 2)) * 255),
    ]);
  });

  // Tone weights: q = 0.5 · (s·L² + h·Y² + b·L⁴ + w·Y⁴) with L = 1 - Y. A black pixel (Y 0), a
  // white one (Y 1) and a mid-grey one made by levels with black -0.5 and white 0.5 (Y 0.5).
  const half: AutoParams = { gainR: 1, gainG: 1, gainB: 1, black: -0.5, white: 0.5 };
  const toneCases: [string, number, number][] = [];
  for (const key of ["shadows", "highlights", "blacks", "whites"] as const) {
    for (const c of [0, 0.5, 1]) toneCases.push([key, c, 0]);
  }
  it.each(toneCases)("tone %s at Y %s", (key, c) => {
    // Y = clamp01(luma(c, c, c)): the three weights add up to 1 only up to rounding
    const y = Math.min(1, Y(c, c, c));
    const L = 1 - y;
    const weights: Record<string, number> = {
      shadows: L * L,
      highlights: y * y,
      blacks: L * L * (L * L),
      whites: y * y * (y * y),
    };
    const weight = weights[key];
    for (const amount of [100, -60]) {
      const byte = c === 1 ? 255 : 0;
      const buf = pixel([byte, byte, byte]);
      applyAdjustments(buf, { autoLevels: c === 0.5, [key]: amount }, c === 0.5 ? half : null);
      expect(buf[0]).toBe(store((c + 0.5 * ((amount / 100) * weight)) * 255));
    }
  });

  it("lands a store on .5 and rounds it to even", () => {
    // black + shadows 100: 0 + 0.5 · 1 = 0.5 → 127.5 → 128
    const buf = pixel([0, 0, 0]);
    applyAdjustments(buf, only({ shadows: 100 }), null);
    expect(buf[0]).toBe(128);
    // sharpen: 100 + 0.5 · 53 = 126.5 → 126; 100 + 0.5 · 55 = 127.5 → 128
    for (const [sum, want] of [
      [347, 126],
      [345, 128],
    ]) {
      const img = image(3, 3, [0, 0, 0]);
      const n = [sum >> 2, sum >> 2, sum >> 2, sum - 3 * (sum >> 2)];
      [1, 3, 5, 7].forEach((p, j) => img.fill(n[j], p * 4, p * 4 + 3));
      img.fill(100, 16, 19);
      sharpen(img, 3, 3, 0.5);
      expect(img[16]).toBe(want);
    }
  });

  it("turns saturation -100 into luma", () => {
    const buf = image(2, 2, [200, 100, 50]);
    buf.set([10, 240, 90, 77], 4);
    applyAdjustments(buf, only({ saturation: -100 }), null);
    const a = store(Y(200 / 255, 100 / 255, 50 / 255) * 255);
    const b = store(Y(10 / 255, 240 / 255, 90 / 255) * 255);
    expect(Array.from(buf.slice(0, 8))).toEqual([a, a, a, 255, b, b, b, 77]);
  });

  it("applies clarity and vibrance around luma", () => {
    const buf = pixel([200, 100, 50]);
    applyAdjustments(buf, only({ clarity: 60 }), null);
    const [r, g, b] = [200 / 255, 100 / 255, 50 / 255];
    const y = Y(r, g, b);
    const f = 1 + 0.6 * 0.5 * (1 - Math.abs(2 * y - 1));
    expect(Array.from(buf.slice(0, 3))).toEqual([r, g, b].map((c) => store((0.5 + (c - 0.5) * f) * 255)));

    const v = pixel([200, 100, 50]);
    applyAdjustments(v, only({ vibrance: 50 }), null);
    const fv = 1 + 0.5 * (1 - (r - b));
    expect(Array.from(v.slice(0, 3))).toEqual([r, g, b].map((c) => store((y + (c - y) * fv) * 255)));
  });

  it("keeps the vignette centre and scales the corners by 1 + v/100", () => {
    for (const v of [-50, 40]) {
      const buf = image(5, 5, [100, 100, 100]);
      applyAdjustments(buf, only({ vignette: v }), null, 5, 5);
      expect(rgbAt(buf, 2, 2, 5)).toEqual([100, 100, 100]);
      for (const [x, y] of [
        [0, 0],
        [4, 0],
        [0, 4],
        [4, 4],
      ]) {
        expect(Math.abs(buf[(y * 5 + x) * 4] - store(100 * (1 + v / 100)))).toBeLessThanOrEqual(1);
      }
      // edge middle: d² = 4 / 8
      expect(Math.abs(buf[2 * 4] - store(100 * (1 + (v / 100) * 0.5)))).toBeLessThanOrEqual(1);
    }
    // without a size no vignette
    const flat = image(5, 5, [100, 100, 100]);
    applyAdjustments(flat, only({ vignette: -50 }), null);
    expect(flat[0]).toBe(100);
  });

  it("uses values beyond the sliders in proportion but clamps the skin values", () => {
    const buf = pixel([50, 50, 50]);
    applyAdjustments(buf, only({ exposure: 200 }), null);
    expect(buf[0]).toBe(200); // × 2²
    const c = pixel([100, 100, 100]);
    applyAdjustments(c, only({ contrast: 200 }), null);
    expect(c[0]).toBe(store(((100 / 255 - 0.5) * 3 + 0.5) * 255));

    const patch = skinPatch(32, 32);
    const at100 = patch.slice();
    const at300 = patch.slice();
    const negative = patch.slice();
    applySkinRetouch(at100, 32, 32, { skinSmoothing: 100 });
    applySkinRetouch(at300, 32, 32, { skinSmoothing: 300 });
    applySkinRetouch(negative, 32, 32, { skinSmoothing: -40 });
    expect(at300).toEqual(at100);
    expect(at100).not.toEqual(patch);
    expect(negative).toEqual(patch);
  });

  it("leaves the defaults without analysis a no-op, alpha included", () => {
    const buf = image(3, 2, [17, 130, 250], 9);
    const before = buf.slice();
    applyAdjustments(buf, defaultAdjustments, null, 3, 2);
    expect(buf).toEqual(before);
    applyAdjustments(buf, undefined, undefined);
    expect(buf).toEqual(before);
  });
});

describe("applyAdjustments, per-channel only", () => {
  // distinct channel values and alphas, so a channel written to another byte shows
  const bytes = [10, 20, 30, 0, 40, 50, 60, 7, 250, 128, 1, 128, 90, 200, 255, 255, 3, 5, 9, 64, 222, 111, 77, 200];
  const gains: AutoParams = { gainR: 1.3, gainG: 0.9, gainB: 1.1, black: 0, white: 1 };
  const want = bytes.map((v, i) => (i % 4 === 3 ? v : store(v * [1.3, 0.9, 1.1][i % 4])));
  it.each([
    ["on a buffer of its own", 0],
    ["on a view at an odd byte offset", 1],
  ])("changes R, G and B by their own gain and keeps alpha %s", (_name, offset) => {
    const backing = new Uint8ClampedArray(bytes.length + 2);
    const buf = backing.subarray(offset, offset + bytes.length);
    buf.set(bytes);
    applyAdjustments(buf, { autoLevels: false, autoColor: true }, gains, 3, 2);
    expect(Array.from(buf)).toEqual(want);
    expect(backing[offset + bytes.length]).toBe(0); // nothing written past the view
  });

  it.each([
    ["per-channel only", { autoLevels: false, autoColor: true }, 0],
    ["per-channel only, into an odd offset", { autoLevels: false, autoColor: true }, 1],
    ["with per-pixel steps", { autoLevels: false, autoColor: true, saturation: 30, vignette: -20 }, 0],
  ] as const)("fills another buffer as it rewrites one in place (%s)", (_name, adj, offset) => {
    const source = Uint8ClampedArray.from(bytes);
    const inPlace = Uint8ClampedArray.from(bytes);
    applyAdjustments(inPlace, adj, gains, 3, 2);
    const out = new Uint8ClampedArray(bytes.length + 1).subarray(offset, offset + bytes.length).fill(99);
    applyAdjustments(out, adj, gains, 3, 2, source);
    expect(Array.from(out)).toEqual(Array.from(inPlace));
    expect(Array.from(source)).toEqual(bytes);
  });
});

describe("grain", () => {
  it("adds the 32-bit position hash, exact at large offsets", () => {
    const n = 900_000; // byte offsets up to 3.6 million: (i + 1) · 2654435761 exceeds 2^53
    const buf = image(n, 1, [128, 128, 128]);
    applyAdjustments(buf, only({ grain: 50 }), null); // no size: grain still applies
    const a = 0.5 * 46;
    for (const p of [0, 1, 7, 850_001, 870_000, n - 1]) {
      const i = p * 4;
      const h = Number((BigInt(i + 1) * 2654435761n) % 2n ** 32n);
      const noise = (h / 4294967295 - 0.5) * 2 * a;
      expect(Array.from(buf.slice(i, i + 4))).toEqual([
        store(128 + noise),
        store(128 + noise),
        store(128 + noise),
        255,
      ]);
    }
    // a float product would have lost low bits at offset 3,480,000 (pixel 870,000)
    const i = 870_000 * 4;
    const lossy = (((i + 1) * 2654435761) % 2 ** 32) >>> 0;
    const exact = Number((BigInt(i + 1) * 2654435761n) % 2n ** 32n);
    expect(lossy).not.toBe(exact);
  });

  it("adds nothing for 0 or less and more than 46 above 100", () => {
    for (const g of [0, -20]) {
      const buf = image(4, 1, [128, 128, 128]);
      applyAdjustments(buf, only({ grain: g }), null);
      expect(Array.from(buf)).toEqual(Array.from(image(4, 1, [128, 128, 128])));
    }
    const buf = image(64, 1, [128, 128, 128]);
    addGrain(buf, (200 / 100) * 46);
    const spread = Math.max(...buf.filter((_, i) => i % 4 === 0)) - Math.min(...buf.filter((_, i) => i % 4 === 0));
    expect(spread).toBeGreaterThan(2 * 46);
  });
});

describe("sharpen", () => {
  it("changes interior pixels only; negative amounts blur", () => {
    const buf = image(4, 4, [100, 100, 100]);
    for (const [x, y] of [
      [0, 0],
      [1, 1],
      [3, 2],
    ])
      buf.fill(200, (y * 4 + x) * 4, (y * 4 + x) * 4 + 3);
    const src = buf.slice();
    sharpen(buf, 4, 4, -0.5);
    for (let y = 0; y < 4; y++) {
      for (let x = 0; x < 4; x++) {
        const i = (y * 4 + x) * 4;
        if (x === 0 || y === 0 || x === 3 || y === 3) {
          expect(buf.slice(i, i + 4)).toEqual(src.slice(i, i + 4));
          continue;
        }
        const at = (dx: number, dy: number) => src[((y + dy) * 4 + x + dx) * 4];
        const v = at(0, 0);
        expect(buf[i]).toBe(store(v + 0.5 * ((at(0, -1) + at(0, 1) + at(-1, 0) + at(1, 0) + v) / 5 - v)));
      }
    }
    // (1,1) was 200 among 100, 100, 200... neighbours: it fell
    expect(buf[(1 * 4 + 1) * 4]).toBeLessThan(200);
  });

  it("sharpens through applyAdjustments with sharpness/100 · 0.8 and skips small images", () => {
    const buf = image(3, 3, [100, 100, 100]);
    buf.fill(150, 16, 19);
    applyAdjustments(buf, only({ sharpness: 50 }), null, 3, 3);
    expect(buf[16]).toBe(store(150 + 0.4 * (4 * 150 - 400)));
    expect(buf[0]).toBe(100);
    const small = image(2, 5, [100, 100, 100]);
    small.fill(150, 8, 11);
    const before = small.slice();
    sharpen(small, 2, 5, 0.8);
    expect(small).toEqual(before);
  });
});

describe("analyzeAutoParams", () => {
  it("answers the neutral value without samples", () => {
    expect(analyzeAutoParams(new Uint8ClampedArray(0))).toEqual({ gainR: 1, gainG: 1, gainB: 1, black: 0, white: 1 });
  });

  it("gives gain 1 to a channel whose mean is below 1 and clamps the others", () => {
    const auto = analyzeAutoParams(image(4, 4, [200, 40, 0]));
    const grey = (200 + 40 + 0) / 3;
    expect(auto.gainB).toBe(1);
    expect(auto.gainR).toBeCloseTo(Math.max(0.7, grey / 200), 12);
    expect(auto.gainG).toBe(1.6); // 80 / 40 = 2, clamped
  });

  it("widens a flat image", () => {
    // every luma at bin 128: the running total stays 0 through bin 127 for both points
    const auto = analyzeAutoParams(image(8, 8, [128, 128, 128]));
    expect(auto.black).toBeCloseTo(127 / 255 - 0.1, 12);
    expect(auto.white).toBeCloseTo(127 / 255 + 0.1, 12);
    const dark = analyzeAutoParams(image(8, 8, [0, 0, 0]));
    expect(dark.black).toBe(0);
    expect(dark.white).toBe(1); // bin 0 holds every sample: no bin stays within 0.4 % or 99.6 %
  });

  it("finds the 0.4 % and 99.6 % points", () => {
    // 1000 pixels: 3 at 10, 994 at 100, 3 at 250 → lo 4, hi 996
    const buf = image(1000, 1, [100, 100, 100]);
    for (const p of [0, 1, 2]) buf.fill(10, p * 4, p * 4 + 3);
    for (const p of [997, 998, 999]) buf.fill(250, p * 4, p * 4 + 3);
    const auto = analyzeAutoParams(buf);
    // running total: 3 from bin 10 (≤ 4) up to bin 99, 997 from bin 100 (> 996) → both at 99
    expect(auto.black).toBeCloseTo(99 / 255 - 0.1, 12);
    expect(auto.white).toBeCloseTo(99 / 255 + 0.1, 12);
    for (const p of [3, 4]) buf.fill(10, p * 4, p * 4 + 3); // now 5 dark: black stops at bin 9
    for (let p = 5; p < 15; p++) buf.fill(250, p * 4, p * 4 + 3); // 13 bright: white stops at 249
    const spread = analyzeAutoParams(buf);
    expect(spread.black).toBeCloseTo(9 / 255, 12);
    expect(spread.white).toBeCloseTo(249 / 255, 12);
  });

  it("samples every floor(n / 200000)-th pixel above 200,000 pixels", () => {
    const n = 600_002; // step 3
    const buf = image(n, 1, [0, 0, 0]);
    for (let p = 0; p < n; p += 3) buf.set([100, 150, 200], p * 4);
    const auto = analyzeAutoParams(buf);
    expect(auto.gainR).toBeCloseTo(1.5, 12);
    expect(auto.gainG).toBeCloseTo(1, 12);
    expect(auto.gainB).toBeCloseTo(0.75, 12);
  });
});

// A skin patch with fine noise (a fixed linear congruential sequence).
function skinPatch(width: number, height: number, skinCols = width): Uint8ClampedArray {
  const buf = image(width, height, [40, 80, 200]);
  let seed = 12345;
  const rnd = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 16) / 65536;
  };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < skinCols; x++) {
      const n = Math.round((rnd() - 0.5) * 24);
      buf.set([224 + n, 172 + n, 140 + n], (y * width + x) * 4);
    }
  }
  return buf;
}

describe("skin", () => {
  it("masks skin and not blue, green or grey", () => {
    expect(skinMask(224, 172, 140)).toBe(255);
    expect(skinMask(40, 80, 200)).toBe(0);
    expect(skinMask(60, 160, 70)).toBe(0);
    // mid grey: saturation window 0; Cb = Cr = 128 → chroma window smoothstep(118, 136, 128) = 425/729
    expect(skinMask(128, 128, 128)).toBeCloseTo((425 / 729) * 255, 6);
    // cool tones get the 0.35 warm factor: (200, 120, 170) has B above R / 0.72? no: G below 0.62·B
    expect(skinMask(200, 100, 170)).toBeLessThan(0.36 * 255);
  });

  it("smooths the noise of a skin patch and leaves the blue beside it", () => {
    const w = 64;
    const h = 64;
    const buf = skinPatch(w, h, 32);
    const before = buf.slice();
    applySkinRetouch(buf, w, h, { skinSmoothing: 80 });
    const noise = (img: Uint8ClampedArray) => {
      let s = 0;
      let c = 0;
      for (let y = 8; y < 56; y++) {
        for (let x = 6; x < 26; x++) {
          const i = (y * w + x) * 4;
          s += Math.abs(img[i] - img[i + 4]);
          c++;
        }
      }
      return s / c;
    };
    expect(noise(buf)).toBeLessThan(noise(before) * 0.7);
    // the blurred mask reaches 2 columns into the blue; beyond that nothing changes
    for (let y = 0; y < h; y++) {
      for (let x = 34; x < w; x++) {
        const i = (y * w + x) * 4;
        expect(rgbAt(buf, x, y, w)).toEqual(rgbAt(before, x, y, w));
        expect(buf[i + 3]).toBe(255);
      }
    }
  });

  it("does nothing with too little skin, with sides below 3 or with all strengths 0", () => {
    // 4×4 of skin in 64×64: weight 16 < max(60, 12.3)
    const buf = image(64, 64, [40, 80, 200]);
    for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) buf.set([224, 172, 140], (y * 64 + x) * 4);
    const before = buf.slice();
    applySkinRetouch(
      buf,
      64,
      64,
      normalizeAdjustments({ skinSmoothing: 100, blemishRemoval: 100, skinToneEvenness: 100 }),
    );
    expect(buf).toEqual(before);
    const thin = skinPatch(2, 200);
    const t0 = thin.slice();
    applySkinRetouch(thin, 2, 200, { skinSmoothing: 100 });
    expect(thin).toEqual(t0);
    const patch = skinPatch(16, 16);
    const p0 = patch.slice();
    applySkinRetouch(patch, 16, 16, defaultAdjustments);
    expect(patch).toEqual(p0);
  });

  it("runs every retouch step on a blotchy patch without touching alpha", () => {
    const buf = skinPatch(48, 48);
    for (let y = 20; y < 24; y++) for (let x = 20; x < 24; x++) buf.set([200, 110, 100], (y * 48 + x) * 4); // a red spot
    for (let i = 3; i < buf.length; i += 4) buf[i] = 200;
    const before = buf.slice();
    applySkinRetouch(buf, 48, 48, {
      skinSmoothing: 50,
      blemishRemoval: 90,
      underEyeShadows: 60,
      skinToneEvenness: 60,
      rednessReduction: 90,
      shineControl: 60,
      textureRecovery: 40,
    });
    const spot = (img: Uint8ClampedArray) => img[(22 * 48 + 22) * 4] - img[(22 * 48 + 22) * 4 + 1];
    expect(spot(buf)).toBeLessThan(spot(before)); // less red
    for (let i = 3; i < buf.length; i += 4) expect(buf[i]).toBe(200);
  });

  it("rounds colour blurs and truncates the mask blur", () => {
    // one row [0, 0, 2] with radius 1: the first pass averages (0 + 0 + 0)/3, (0 + 0 + 2)/3, (0 + 2 + 2)/3
    const rgb = new Uint8ClampedArray([0, 0, 0, 9, 0, 0, 0, 9, 2, 2, 2, 9]);
    const blurred = boxBlurRgb(rgb, 3, 1, 1);
    expect(Array.from(blurred)).toEqual([0, 0, 0, 9, 1, 1, 1, 9, 1, 1, 1, 9]);
    const mask = boxBlurMask(new Uint8Array([0, 0, 2]), 3, 1, 1);
    expect(Array.from(mask)).toEqual([0, 0, 1]);
    // a 2-D blur: 3×3 single bright centre, radius 1 → every pixel that sees it gets 90/9
    const img = image(3, 3, [0, 0, 0]);
    img.fill(90, 16, 19);
    const b2 = boxBlurRgb(img, 3, 3, 1);
    // horizontal: row 1 → [30, 30, 30]; vertical: each row sees row 1 once (rows 0 and 2 repeat the edge)
    expect(rgbAt(b2, 0, 0, 3)).toEqual([10, 10, 10]);
    expect(rgbAt(b2, 1, 1, 3)).toEqual([10, 10, 10]);
  });
});

describe("histogram and presentation", () => {
  it("counts an empty buffer as zeros", () => {
    const h = computeHistogram(new Uint8ClampedArray(0));
    expect(h.max).toBe(1);
    expect([h.clipHighPct, h.clipLowPct, h.meanLum]).toEqual([0, 0, 0]);
    expect(h.lum.every((c) => c === 0)).toBe(true);
  });

  it("counts channels, luma, clipping and the mean", () => {
    const buf = new Uint8ClampedArray([255, 254, 255, 255, 0, 1, 1, 255, 10, 20, 30, 255, 10, 20, 30, 0]);
    const h = computeHistogram(buf);
    expect([h.r[10], h.g[20], h.b[30], h.r[255], h.g[254]]).toEqual([2, 2, 2, 1, 1]);
    const f = (299 * 10 + 587 * 20 + 114 * 30) / 1000; // 18.15 → bin 18
    expect(h.lum[18]).toBe(2);
    expect(h.max).toBe(2);
    expect(h.clipHighPct).toBe(25);
    expect(h.clipLowPct).toBe(25);
    const fHigh = (299 * 255 + 587 * 254 + 114 * 255) / 1000;
    const fLow = (587 + 114) / 1000;
    expect(h.meanLum).toBeCloseTo((fHigh + fLow + 2 * f) / 4, 10);
  });

  it("shows the analysis on its sliders", () => {
    const auto: AutoParams = { gainR: 1.6, gainG: 0.7, gainB: 1.6, black: 0.1, white: 0.9 };
    expect(autoSliderDisplay("tint", { autoColor: true }, auto)).toEqual({
      label: "104",
      value: 104,
      min: -100,
      max: 100,
    });
    expect(autoSliderDisplay("temperature", { autoColor: true }, { ...auto, gainB: 0.7 })).toEqual({
      label: "86",
      value: 86, // (1.6 - 0.7) · 95 = 85.5 → 86
      min: -100,
      max: 100,
    });
    expect(autoSliderDisplay("blacks", {}, auto)).toEqual({ label: "26", value: 26, min: 0, max: 255 });
    expect(autoSliderDisplay("whites", {}, auto)?.value).toBe(230);
    expect(autoSliderDisplay("blacks", { autoLevels: false }, auto)).toBeNull();
    expect(autoSliderDisplay("tint", {}, auto)).toBeNull();
    expect(autoSliderDisplay("blacks", {}, null)).toBeNull();
    expect(autoSliderDisplay("contrast", { autoColor: true }, auto)).toBeNull();
  });

  it("describes the active adjustments", () => {
    const auto: AutoParams = { gainR: 1.25, gainG: 1, gainB: 0.8, black: 0.1, white: 0.9 };
    expect(describeAdjustments(defaultAdjustments, null)).toEqual([]);
    expect(describeAdjustments(undefined, auto)).toEqual([
      { label: "Níveis automáticos", value: "preto 26 · branco 230" },
    ]);
    expect(
      describeAdjustments({ autoLevels: false, autoColor: true, grain: 12, contrast: -5, exposure: 20 }, auto),
    ).toEqual([
      { label: "Cor automática (WB)", value: "R +25% · G +0% · B -20%" },
      { label: "Exposição", value: "+20" },
      { label: "Contraste", value: "-5" },
      { label: "Granulado", value: "+12" },
    ]);
  });

  it("normalises over the defaults and keeps unknown keys", () => {
    const n = normalizeAdjustments({ contrast: 9, extra: 1 } as Partial<Adjustments>);
    expect(n.contrast).toBe(9);
    expect(n.autoLevels).toBe(true);
    expect((n as unknown as Record<string, number>).extra).toBe(1);
    expect(normalizeAdjustments(null)).toEqual(defaultAdjustments);
  });
});

/** A small portrait-like picture: a blue-grey band on top, skin with grain, a red spot, a dark
 *  spot, a shiny patch and a hard edge to a green stripe on the right. */
function portrait(width: number, height: number): Uint8ClampedArray {
  const buf = new Uint8ClampedArray(width * height * 4);
  let seed = 99;
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 4) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const n = ((seed >>> 16) & 31) - 16;
      const v = (x / width) * 50;
      let rgb: [number, number, number] = [176 + v + n, 128 + v * 0.8 + n, 100 + v * 0.6 + n];
      if (y < height / 6) rgb = [90 + n, 120 + n, 180 + n];
      else if (x > width - 4) rgb = [60, 150, 70];
      else if (Math.hypot(x - width / 3, y - height / 2) < 3) rgb = [205, 105, 96];
      else if (Math.hypot(x - width / 2, y - (2 * height) / 3) < 3) rgb = [120, 80, 64];
      else if (Math.hypot(x - (2 * width) / 3, y - height / 3) < 4) rgb = [250, 232, 214];
      buf.set(rgb, i);
      buf[i + 3] = 255 - (x % 3);
    }
  }
  return buf;
}

function fnv(buf: ArrayLike<number>): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < buf.length; i++) h = Math.imul(h ^ buf[i], 0x01000193);
  return (h >>> 0).toString(16);
}

describe("retouch results stay put", () => {
  const skin = (s: number, b: number, e: number, v: number, r: number, h: number, t: number) => ({
    skinSmoothing: s,
    blemishRemoval: b,
    underEyeShadows: e,
    skinToneEvenness: v,
    rednessReduction: r,
    shineControl: h,
    textureRecovery: t,
  });
  // Hashes of the pixels the written steps give on the fixture; any change to a single byte of
  // any channel (alpha included) shows here.
  it.each([
    [
      "the full look of advanced retouch",
      61,
      47,
      true,
      {
        exposure: 2,
        highlights: -12,
        shadows: 14,
        vibrance: 8,
        clarity: -4,
        ...skin(48, 58, 38, 44, 38, 34, 56),
      },
      "4e1d7425",
    ],
    ["every step strong: radius 4, wide 7", 61, 47, false, skin(90, 90, 80, 90, 90, 90, 90), "6a995c3c"],
    ["smoothing alone: radius 2, no wide blur", 61, 47, false, skin(30, 0, 0, 0, 0, 0, 0), "6af3464"],
    ["radius 3 with under-eye only needing the wide blur", 61, 47, false, skin(50, 0, 30, 0, 0, 0, 20), "f7f5105b"],
    ["a strip narrower than the blur", 5, 80, false, skin(90, 90, 80, 90, 90, 90, 90), "76f70483"],
    ["a strip lower than the blur", 80, 4, false, skin(60, 40, 30, 60, 30, 60, 10), "77807f56"],
  ] as const)("%s", (_name, w, h, full, adj, want) => {
    const buf = portrait(w, h);
    if (full) applyAdjustments(buf, adj, { gainR: 1.05, gainG: 1, gainB: 0.95, black: 0.02, white: 0.98 }, w, h);
    else applySkinRetouch(buf, w, h, adj);
    expect(fnv(buf)).not.toBe(fnv(portrait(w, h)));
    expect(fnv(buf)).toBe(want);
  });
});
