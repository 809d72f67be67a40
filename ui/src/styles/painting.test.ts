// What the engine, painting on the CPU, paints cheaply, as the sheets must keep it (each rule is
// explained where the sheets set it, in app.css):
// - every scroll area is isolated, and no sheet draws scrollbars (a repaint inside a scroll area
//   otherwise spreads to its far edges);
// - no shadow has more than one blurred layer (two draw about six times as slowly as one);
// - spinners turn by a registered angle, not by a rotating box (which lays out and repaints part of
//   the window around it on every frame).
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
const sheets = () => sourcesUnder(root, /\.css$/);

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
    expect(sheets().length).toBeGreaterThan(5);
    expect(sheets().flatMap((f) => unisolatedScrollAreas(f, readFileSync(f, "utf8")))).toEqual([]);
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
    const layered = sheets().flatMap((f) =>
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

/** The keyframes a sheet gives a name, as their text. */
function keyframesOf(text: string, name: string): string {
  const at = withoutComments(text).indexOf(`@keyframes ${name} {`);
  if (at < 0) return "";
  let depth = 0;
  const from = text.indexOf("{", at);
  for (let i = from; i < text.length; i++) {
    if (text[i] === "{") depth++;
    if (text[i] === "}" && --depth === 0) return text.slice(from, i + 1);
  }
  return "";
}

describe("spinners", () => {
  const sheet = withoutComments(readFileSync(resolve(__dirname, "app.css"), "utf8"));
  it("turn by the registered angle the ring's gradient is drawn from", () => {
    const rule = /\n\.spinner \{([^}]*)\}/.exec(sheet)?.[1] ?? "";
    const name = /animation\s*:\s*([\w-]+)/.exec(rule)?.[1] ?? "";
    expect(rule).toMatch(/conic-gradient\(\s*from calc\(var\(--spinner-turn\)/);
    expect(sheet).toMatch(/@property --spinner-turn \{[^}]*syntax: "<angle>"/);
    const frames = keyframesOf(sheet, name);
    expect(frames).toMatch(/--spinner-turn\s*:\s*360deg/);
    expect(frames).not.toMatch(/transform/);
  });
});
