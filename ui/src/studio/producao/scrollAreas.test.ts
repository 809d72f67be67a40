// The board's scroll areas must draw their own scrollbars: under the engine's native ones the
// window repaints for as long as the pointer rests over a scroll area, idle or not.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

const css = readFileSync(resolve(__dirname, "producao.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

/** Each rule's selectors with its declarations. */
function rules(text: string) {
  return [...text.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({
    selectors: m[1].split(",").map((s) => s.trim()),
    body: m[2],
  }));
}

const scrollAreas = rules(css)
  .filter((r) => /overflow(-x|-y)?\s*:\s*(auto|scroll)/.test(r.body))
  .flatMap((r) => r.selectors);
const styledWith = (pseudo: string, declaration: RegExp) =>
  new Set(
    rules(css)
      .filter((r) => declaration.test(r.body))
      .flatMap((r) => r.selectors)
      .filter((s) => s.endsWith(pseudo))
      .map((s) => s.slice(0, -pseudo.length)),
  );

describe("scroll areas of the board and the detail window", () => {
  it("are found in the style sheet", () => {
    expect(scrollAreas).toEqual(expect.arrayContaining([".kb__board", ".kb-col__cards"]));
  });

  it.each([
    ["::-webkit-scrollbar", /width\s*:/],
    ["::-webkit-scrollbar-thumb", /background\s*:/],
  ])("each has its %s styled", (pseudo, declaration) => {
    const styled = styledWith(pseudo, declaration);
    expect(scrollAreas.filter((s) => !styled.has(s))).toEqual([]);
  });

  it("shows each thumb while the pointer is over its area", () => {
    const shown = styledWith(":hover::-webkit-scrollbar-thumb", /background\s*:\s*var\(/);
    expect(scrollAreas.filter((s) => !shown.has(s))).toEqual([]);
  });
});
