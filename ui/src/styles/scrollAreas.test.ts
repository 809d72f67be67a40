// Scroll areas paint within themselves: every rule that makes one also isolates it, and no sheet
// draws scrollbars from styles (see the note on scroll areas in app.css for what either costs).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const root = resolve(__dirname, "..");

function sourcesUnder(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sourcesUnder(p, pattern);
    return pattern.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}
const withoutComments = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, "");

/** The rules of a sheet that make a scroll area but do not isolate it, as "file: selector". */
function unisolatedScrollAreas(file: string, text: string): string[] {
  const found: string[] = [];
  for (const m of withoutComments(text).matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
    const body = m[2];
    if (/(^|[;\s])overflow(-[xy])?\s*:\s*(auto|scroll)\b/.test(body) && !/isolation\s*:\s*isolate/.test(body))
      found.push(`${relative(root, file)}: ${m[1].trim().replace(/^@media[^{]*\{?\s*/, "")}`);
  }
  return found;
}

describe("scroll areas", () => {
  it("each rule that makes one isolates it", () => {
    const sheets = sourcesUnder(root, /\.css$/);
    expect(sheets.length).toBeGreaterThan(5);
    expect(sheets.flatMap((f) => unisolatedScrollAreas(f, readFileSync(f, "utf8")))).toEqual([]);
  });

  it("finds a rule that forgets it, whatever its form", () => {
    const cases: [string, string[]][] = [
      [".a { overflow: auto; }", ["x.css: .a"]],
      [".a { overflow-y: scroll }", ["x.css: .a"]],
      [".a { overflow-x: auto; isolation: isolate; }", []],
      [".a { overflow: hidden; }", []],
      ["/* .a { overflow: auto } */ .b { color: red }", []],
    ];
    for (const [text, expected] of cases) expect(unisolatedScrollAreas(join(root, "x.css"), text)).toEqual(expected);
  });

  it("have no scrollbars drawn by a sheet or an inline style", () => {
    const drawing = sourcesUnder(root, /\.(css|tsx?)$/).filter((p) =>
      /::-webkit-scrollbar/.test(withoutComments(readFileSync(p, "utf8"))),
    );
    expect(drawing).toEqual([]);
  });
});
