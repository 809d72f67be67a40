// No shadow of the sheets has more than one blurred layer: a shadow of two blurred layers costs the
// engine, painting on the CPU, about six times as much to draw as one (see the shadow tokens in
// app.css). Layers without blur (rings) are plain fills and cost nothing to speak of.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const root = resolve(__dirname, "..");

function sheetsUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sheetsUnder(p);
    return name.endsWith(".css") ? [p] : [];
  });
}

/** Whether one layer of a shadow is blurred: its third length, when it has one, is not zero. */
function blurred(layer: string): boolean {
  const lengths = layer.replace(/\([^()]*\)/g, "").match(/-?[\d.]+(px|rem|em)?(?=\s|$)/g) ?? [];
  return lengths.length >= 3 && parseFloat(lengths[2]) !== 0;
}

/** The values of box-shadow and of --shadow tokens in a sheet with more than one blurred layer. */
function layeredShadows(text: string): string[] {
  const found: string[] = [];
  const plain = text.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const m of plain.matchAll(/(?:box-shadow|--shadow[\w-]*)\s*:\s*([^;}]+)/g)) {
    const value = m[1].trim();
    // commas inside rgba(...) and the like do not part layers
    const layers = value.replace(/\([^()]*\)/g, (inner) => inner.replace(/,/g, " ")).split(",");
    if (layers.filter((l) => blurred(l.trim())).length > 1) found.push(value);
  }
  return found;
}

describe("shadows", () => {
  it("have at most one blurred layer in every sheet", () => {
    const layered = sheetsUnder(root).flatMap((f) =>
      layeredShadows(readFileSync(f, "utf8")).map((v) => `${relative(root, f)}: ${v}`),
    );
    expect(layered).toEqual([]);
  });

  it("tells blurred layers apart from rings and from the commas of a colour", () => {
    expect(layeredShadows(".a { box-shadow: 0 1px 2px rgba(1, 2, 3, 0.5); }")).toEqual([]);
    expect(layeredShadows(":root { --shadow-sm: 0 1px 2px rgba(1, 2, 3, 0.5), 0 1px 3px #000; }")).toHaveLength(1);
    expect(layeredShadows(".a { box-shadow: inset 0 0 0 1px red, 0 0 0 3px blue }")).toEqual([]);
    expect(layeredShadows(".a { box-shadow: 0 0 0 1px var(--b), 0 4px 16px rgba(0, 0, 0, 0.2) }")).toEqual([]);
    expect(layeredShadows(".a { box-shadow: 0 2px 4px #000, 0 8px 24px rgba(0, 0, 0, 0.2) }")).toHaveLength(1);
  });
});
