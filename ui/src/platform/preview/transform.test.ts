// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  clampTransform,
  downloadDisplay,
  dragTo,
  keyAction,
  percentText,
  speedText,
  wheelFactor,
  zoomAt,
  type ViewTransform,
} from "./transform";

const size = { width: 800, height: 600 };
/** Where the content point under (x, y) ends up after the transform (relative to the top-left). */
const contentAt = (t: ViewTransform, x: number, y: number) => ({
  px: (x - size.width / 2 - t.tx) / t.scale,
  py: (y - size.height / 2 - t.ty) / t.scale,
});
const screenOf = (t: ViewTransform, px: number, py: number) => ({
  x: size.width / 2 + t.tx + px * t.scale,
  y: size.height / 2 + t.ty + py * t.scale,
});
const within = (t: ViewTransform) =>
  Math.abs(t.tx) <= (size.width * (t.scale - 1)) / 2 + 1e-9 &&
  Math.abs(t.ty) <= (size.height * (t.scale - 1)) / 2 + 1e-9;

describe("zoom at a point", () => {
  const pointers: Array<[number, number]> = [
    [400, 300],
    [0, 0],
    [800, 600],
    [10, 590],
    [650, 120],
  ];
  const starts: ViewTransform[] = [
    { scale: 1, tx: 0, ty: 0 },
    { scale: 2, tx: 150, ty: -100 },
    { scale: 5, tx: -1600, ty: 1200 },
  ];
  const factors = [1.4, 2.5, 3, 20];

  it.each(starts)("zooming in at any pointer from %o keeps the pixel under it", (start) => {
    for (const [x, y] of pointers)
      for (const f of factors) {
        const before = contentAt(start, x, y);
        const next = zoomAt(start, start.scale * f, { x, y }, size);
        expect(next.scale).toBe(Math.min(8, start.scale * f));
        const after = screenOf(next, before.px, before.py);
        expect(after.x, `×${f} at (${x}, ${y})`).toBeCloseTo(x, 6);
        expect(after.y, `×${f} at (${x}, ${y})`).toBeCloseTo(y, 6);
        expect(within(next)).toBe(true);
      }
  });

  it.each([
    [{ scale: 4, tx: 1200, ty: -900 }, 0.5, [0, 0]],
    [{ scale: 8, tx: 2800, ty: 2100 }, 1 / 1.4, [800, 600]],
    [{ scale: 3, tx: -800, ty: 0 }, 0.01, [400, 300]],
  ] as Array<[ViewTransform, number, [number, number]]>)(
    "zooming out from %o keeps the pan within bounds",
    (start, f, [x, y]) => {
      const next = zoomAt(start, start.scale * f, { x, y }, size);
      expect(next.scale).toBeGreaterThanOrEqual(1);
      expect(within(next)).toBe(true);
      if (next.scale === 1) expect([next.tx, next.ty]).toEqual([0, 0]);
    },
  );

  it("clamps the scale to 1..8 and recentres at 1", () => {
    expect(clampTransform({ scale: 0.2, tx: 40, ty: -3 }, size)).toEqual({ scale: 1, tx: 0, ty: 0 });
    expect(clampTransform({ scale: 12, tx: 1e6, ty: -1e6 }, size)).toEqual({ scale: 8, tx: 2800, ty: -2100 });
    expect(clampTransform({ scale: 2, tx: 399, ty: -301 }, size)).toEqual({ scale: 2, tx: 399, ty: -300 });
  });

  it("drags from the pan at the press by the pointer's displacement, clamped", () => {
    const start = { scale: 2, tx: 100, ty: 0 };
    expect(dragTo(start, { x: 10, y: 10 }, { x: 60, y: -40 }, size)).toEqual({ scale: 2, tx: 150, ty: -50 });
    expect(dragTo(start, { x: 0, y: 0 }, { x: 5000, y: 5000 }, size)).toEqual({ scale: 2, tx: 400, ty: 300 });
    expect(dragTo({ scale: 1, tx: 0, ty: 0 }, { x: 0, y: 0 }, { x: 50, y: 50 }, size)).toEqual({
      scale: 1,
      tx: 0,
      ty: 0,
    });
  });
});

describe("wheel and keys", () => {
  it.each([
    [0, 1],
    [100, Math.exp(-0.15)],
    [-100, Math.exp(0.15)],
    [-1000, Math.exp(1.5)],
  ])("a wheel delta of %d zooms by %f", (delta, factor) => {
    expect(wheelFactor(delta)).toBeCloseTo(factor, 12);
  });

  it.each([
    ["Escape", "close"],
    ["+", "zoom-in"],
    ["=", "zoom-in"],
    ["-", "zoom-out"],
    ["_", "zoom-out"],
    ["0", "fit"],
    ["a", null],
    ["Enter", null],
  ])("key %s → %s", (key, action) => {
    expect(keyAction(key)).toBe(action);
  });
});

describe("download progress", () => {
  it.each([
    [{ downloaded: 0, total: 0, speed: 0 }, null, "…", "0.0 Mbps"],
    [{ downloaded: 500, total: 0, speed: 125_000 }, null, "…", "1.0 Mbps"],
    [{ downloaded: 333, total: 1000, speed: 1_562_500 }, 33, "33%", "12.5 Mbps"],
    [{ downloaded: 995, total: 1000, speed: 0 }, 100, "100%", "0.0 Mbps"],
    [{ downloaded: 1500, total: 1000, speed: 0 }, 100, "100%", "0.0 Mbps"],
  ])("%o shows %s", (record, percent, pct, speed) => {
    const d = downloadDisplay(record);
    expect(d.percent).toBe(percent);
    expect(percentText(d.percent)).toBe(pct);
    expect(speedText(d.mbps)).toBe(speed);
  });
});
