// Every scroll area must draw its own scrollbars: under the engine's native ones the window
// repaints for as long as the pointer rests over a scroll area, idle or not.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

const sheet = readFileSync(resolve(__dirname, "app.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

/** The declarations of the rule whose selector list holds exactly `selector`, or "" when none does. */
function declarationsOf(selector: string): string {
  for (const m of sheet.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    if (m[1].split(",").some((s) => s.trim() === selector)) return m[2];
  }
  return "";
}

describe("scrollbars of every scroll area", () => {
  it.each([
    ["::-webkit-scrollbar", /(^|;)\s*width\s*:\s*8px/],
    ["::-webkit-scrollbar", /(^|;)\s*height\s*:\s*8px/],
    ["::-webkit-scrollbar-thumb", /background\s*:\s*transparent/],
    [":hover::-webkit-scrollbar-thumb", /background\s*:\s*var\(--border-strong\)/],
  ])("%s is styled for every element", (selector, declaration) => {
    expect(declarationsOf(selector)).toMatch(declaration);
  });

  it("is the sheet every window loads", () => {
    const entry = readFileSync(resolve(__dirname, "../main.tsx"), "utf8");
    expect(entry).toMatch(/import "\.\/styles\/app\.css";/);
  });
});
