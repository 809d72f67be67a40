// @vitest-environment node
import { describe, expect, it } from "vitest";
import { windowsInPixels } from "./artWindows";

/** An opaque W×H RGBA picture with the given rectangles made transparent. */
function art(w: number, h: number, holes: [number, number, number, number][]): Uint8ClampedArray {
  const d = new Uint8ClampedArray(w * h * 4).fill(255);
  for (const [x0, y0, hw, hh] of holes)
    for (let y = y0; y < y0 + hh; y++) for (let x = x0; x < x0 + hw; x++) d[(y * w + x) * 4 + 3] = 0;
  return d;
}

describe("windowsInPixels", () => {
  it("keeps only the centre window when a transparent margin touches the border", () => {
    // 2 px transparent frame around a 100×100 art, window 40×30 at (30,35)
    const frame: [number, number, number, number][] = [
      [0, 0, 100, 2],
      [0, 98, 100, 2],
      [0, 0, 2, 100],
      [98, 0, 2, 100],
    ];
    const found = windowsInPixels(art(100, 100, [...frame, [30, 35, 40, 30]]), 100, 100);
    expect(found).toEqual([{ x: 0.3, y: 0.35, largura: 0.4, altura: 0.3, preenchimento: 1, area: 0.12 }]);
  });

  it("keeps a window that touches the border when it is the only kind there is", () => {
    const found = windowsInPixels(art(100, 50, [[0, 10, 30, 20]]), 100, 50);
    expect(found).toEqual([{ x: 0, y: 0.2, largura: 0.3, altura: 0.4, preenchimento: 1, area: 0.12 }]);
  });

  it("finds nothing in an opaque art", () => {
    expect(windowsInPixels(art(40, 40, []), 40, 40)).toEqual([]);
  });

  it("answers the six largest of seven windows, largest first, and drops specks", () => {
    const holes: [number, number, number, number][] = [1, 2, 3, 4, 5, 6, 7].map((s, i) => [5 + i * 13, 10, 10, 3 + s]);
    holes.push([5, 50, 1, 1]); // a speck below the minimum area
    const found = windowsInPixels(art(100, 100, holes), 100, 100);
    expect(found.map((f) => Math.round(f.area * 10000))).toEqual([100, 90, 80, 70, 60, 50]);
    expect(found[0].x).toBeCloseTo(0.83, 6);
  });

  it("counts alpha below the limit as transparent and measures a ring's fill share", () => {
    const d = art(20, 20, []);
    // a 10×10 ring (1 px wide) at (5,5) with alpha 20: transparent under the default limit 24
    for (let y = 5; y < 15; y++)
      for (let x = 5; x < 15; x++) if (x === 5 || x === 14 || y === 5 || y === 14) d[(y * 20 + x) * 4 + 3] = 20;
    expect(windowsInPixels(d, 20, 20)).toEqual([
      { x: 0.25, y: 0.25, largura: 0.5, altura: 0.5, preenchimento: 0.36, area: 0.09 },
    ]);
    expect(windowsInPixels(d, 20, 20, { limiteAlpha: 20 })).toEqual([]);
  });
});
