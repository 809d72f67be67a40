// Each of the lint layer's own checks fails on a planted breach and passes on a clean tree.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { check as checkCssVars } from "./cssvars.mjs";
import { check as checkImports } from "./imports.mjs";

const made = [];
after(() => made.forEach((d) => rmSync(d, { recursive: true, force: true })));

/** A page tree of the given files (path → text) in a temporary folder. */
function tree(files) {
  const root = mkdtempSync(path.join(os.tmpdir(), "kestro-lint-"));
  made.push(root);
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  }
  return root;
}

const clean = {
  "platform/shell/core.ts": "export const x = 1;\n",
  "platform/api/request.ts": 'import { x } from "../shell/core";\nexport const y = x;\n',
  "platform/uploads/engine.ts": 'import { y } from "../api/request";\nexport const z = y;\n',
  "studio/index.ts": 'export { s } from "./api";\n',
  "studio/api.ts": 'import { y } from "../platform/api/request";\nexport const s = y;\n',
  "pipeline/esteira/Step.tsx": 'import { s } from "../../studio";\nexport const p = s;\n',
  "app/AppShell.tsx":
    'import { p } from "../pipeline/esteira/Step";\nexport const V = () => import("../studio/api");\nexport const a = p;\n',
};

describe("the page's import rules", () => {
  it("pass on a tree that keeps them", () => {
    assert.deepEqual(checkImports(tree(clean)).breaches, []);
  });

  for (const [name, files, expected] of [
    [
      "platform imports a feature (a lazy import counts too)",
      { "platform/ui/x.ts": 'export const q = () => import("../../studio/api");\n' },
      /upward import: platform\/ui\/x\.ts imports studio\/api\.ts/,
    ],
    [
      "a feature imports the app layer",
      { "studio/y.ts": 'import { a } from "../app/AppShell";\nexport const b = a;\n' },
      /upward import: studio\/y\.ts imports app\/AppShell\.tsx/,
    ],
    [
      "the API client imports the uploads",
      { "platform/api/t.ts": 'import { z } from "../uploads/engine";\nexport const t = z;\n' },
      /upward import inside platform\/: platform\/api\/t\.ts imports platform\/uploads\/engine\.ts/,
    ],
    [
      "a feature reaches into another past its entry",
      { "convite/c.ts": 'import { s } from "../studio/api";\nexport const c = s;\n' },
      /deep import of another feature: convite\/c\.ts imports studio\/api\.ts/,
    ],
    [
      "two modules import each other (types too)",
      {
        "studio/a.ts": 'import type { B } from "./b";\nexport type A = B;\n',
        "studio/b.ts": 'import type { A } from "./a";\nexport type B = A | 1;\n',
      },
      /import circle of 2 module\(s\): studio\/a\.ts, studio\/b\.ts/,
    ],
  ])
    it(`fail when ${name}`, () => {
      const { breaches } = checkImports(tree({ ...clean, ...files }));
      assert.equal(breaches.length, 1, breaches.join("\n"));
      assert.match(breaches[0], expected);
    });
});

describe("custom properties", () => {
  const sheet = ":root { --brand: #123; }\n.a { color: var(--brand); }\n";
  it("pass when every property used is defined (in a sheet or by a component)", () => {
    const root = tree({
      "styles/app.css": sheet,
      "x/x.css": ".b { width: var(--zoom); }\n",
      "x/X.tsx": 'export const s = { "--zoom": 2 };\n',
    });
    assert.deepEqual(checkCssVars(root), []);
  });
  it("fail on a property defined nowhere, with or without a fallback", () => {
    const root = tree({
      "styles/app.css": sheet,
      "x/x.css": ".b { color: var(--primary, #3b6cf6); }\n.btn--danger:hover { color: var(--danger); }\n",
    });
    const found = checkCssVars(root);
    assert.equal(found.length, 2, found.join("\n"));
    assert.match(found[0], /x\/x\.css:1: --primary is used but defined nowhere/);
    assert.match(found[1], /x\/x\.css:2: --danger is used but defined nowhere/);
  });
});

describe("the size of the page's functions", () => {
  it("ESLint refuses a component of 301 lines and takes one of 300, with the repository's own configuration", async () => {
    const { ESLint } = await import("eslint");
    const eslint = new ESLint({ cwd: path.resolve(import.meta.dirname, "../..") });
    const component = (lines) =>
      `export function Big() {\n${Array.from({ length: lines - 3 }, (_, i) => `  const v${i} = ${i};\n`).join("")}  return v0;\n}\n`;
    const rulesHit = async (code) =>
      (await eslint.lintText(code, { filePath: "ui/src/studio/Planted.tsx" }))[0].messages.map((m) => m.ruleId);
    assert.ok((await rulesHit(component(301))).includes("max-lines-per-function"));
    assert.ok(!(await rulesHit(component(300))).includes("max-lines-per-function"));
  });
});
