#!/usr/bin/env node
// The page's import rules, checked over ui/src (tests left out):
//   - layers: platform/ (shell bindings, api, auth, uploads, settings, ui pieces) → the features
//     (studio/, pipeline/, convite/, lumivardatv/) → app/. A module imports only its own layer
//     or those before it; platform/ never imports a feature, nothing imports app/.
//   - a feature imports another feature only through that feature's public entry (its index.ts);
//   - no circle of static imports (type-only imports count: they tie the modules all the same).
// Prints each breach and ends with status 1 when there is one; --matrix prints the counts of
// imports from area to area. Usage: node scripts/lint/imports.mjs [--root=ui/src] [--matrix]
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const arg = (name, fallback) => {
  const hit = process.argv.slice(2).find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const root = path.resolve(arg("root", path.join(import.meta.dirname, "../../ui/src")));
const FEATURES = ["studio", "pipeline", "convite", "lumivardatv"];
const RANK = { platform: 0, studio: 1, pipeline: 1, convite: 1, lumivardatv: 1, app: 2 };

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== "test" && name !== "node_modules") walk(full, out);
    } else if (/\.(ts|tsx)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) && !name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

const EXTS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
function resolve(from, spec) {
  if (!spec.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), spec.replace(/\?.*$/, ""));
  for (const e of EXTS) {
    try {
      if (statSync(base + e).isFile()) return base + e;
    } catch {
      /* next */
    }
  }
  return null;
}

/**
 * The imports of a module: static imports and re-exports (type-only ones included: they tie
 * modules too), and dynamic import() calls, which count for the layers but not for circles.
 */
function importsOf(file) {
  const text = readFileSync(file, "utf8")
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/^\s*\/\/.*$/gm, "");
  const specs = [];
  const re = /(?:^|[;\n])\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\s+from\s+)?["']([^"']+)["']/g;
  let m;
  while ((m = re.exec(text))) specs.push({ spec: m[1], dynamic: false });
  const dyn = /\bimport\(\s*["']([^"']+)["']\s*\)/g;
  while ((m = dyn.exec(text))) specs.push({ spec: m[1], dynamic: true });
  return specs;
}

const area = (file, base) => {
  const rel = path.relative(base, file).split(path.sep);
  return rel.length > 1 ? rel[0] : "(root)";
};

// Inside platform/: the shell bindings first, then the API client, the UI pieces, local files, the async
// helpers and the small modules at its top (config, events, diagnostics, windowing, theme), then the rest.
const PLATFORM_RANK = { shell: 0, api: 1, ui: 1, files: 1, async: 1, "(platform)": 1 };
const platformPart = (file, base) => {
  const rel = path.relative(path.join(base, "platform"), file).split(path.sep);
  return rel.length > 1 ? rel[0] : "(platform)";
};
const platformRank = (file, base) => PLATFORM_RANK[platformPart(file, base)] ?? 2;

export function check(rootDir = root) {
  const files = walk(rootDir);
  const graph = new Map();
  const breaches = [];
  const matrix = new Map();
  for (const file of files) {
    const deps = [];
    for (const { spec, dynamic } of importsOf(file)) {
      const target = resolve(file, spec);
      if (!target || !target.startsWith(rootDir)) continue;
      if (/\.(css|png|svg|json)$/.test(target)) continue;
      if (!dynamic) deps.push(target);
      const [a, b] = [area(file, rootDir), area(target, rootDir)];
      const key = `${a} → ${b}`;
      matrix.set(key, (matrix.get(key) ?? 0) + 1);
      const where = `${path.relative(rootDir, file)} imports ${path.relative(rootDir, target)}`;
      if (a === "platform" && b === "platform") {
        if (platformRank(file, rootDir) < platformRank(target, rootDir))
          breaches.push(
            `upward import inside platform/: ${where} (platform/${platformPart(file, rootDir)} comes before platform/${platformPart(target, rootDir)})`,
          );
        continue;
      }
      if (a === b || a === "(root)") continue;
      if (b === "app" || (RANK[a] ?? 0) < (RANK[b] ?? 0))
        breaches.push(`upward import: ${where} (${a} may not import ${b})`);
      else if (FEATURES.includes(a) && FEATURES.includes(b)) {
        const entry = path.join(rootDir, b, "index.ts");
        if (target !== entry) breaches.push(`deep import of another feature: ${where} (use ${b}/index.ts)`);
      }
    }
    graph.set(file, deps);
  }
  // circles: Tarjan's strongly connected components
  let index = 0;
  const stack = [];
  const info = new Map();
  const circles = [];
  const strong = (v) => {
    info.set(v, { index, low: index, on: true });
    index += 1;
    stack.push(v);
    for (const w of graph.get(v) ?? []) {
      if (!info.has(w)) {
        strong(w);
        info.get(v).low = Math.min(info.get(v).low, info.get(w).low);
      } else if (info.get(w).on) info.get(v).low = Math.min(info.get(v).low, info.get(w).index);
    }
    if (info.get(v).low === info.get(v).index) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        info.get(w).on = false;
        group.push(w);
      } while (w !== v);
      if (group.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(group);
    }
  };
  for (const v of graph.keys()) if (!info.has(v)) strong(v);
  for (const c of circles)
    breaches.push(
      `import circle of ${c.length} module(s): ${c
        .map((f) => path.relative(rootDir, f))
        .sort()
        .join(", ")}`,
    );
  return { breaches, matrix };
}

if (import.meta.url === pathToFileURL(path.resolve(process.argv[1] ?? "")).href) {
  const { breaches, matrix } = check();
  if (process.argv.includes("--matrix"))
    for (const [k, v] of [...matrix].sort()) if (!k.startsWith("(root)")) console.log(`${k}: ${v}`);
  for (const b of breaches) console.error(b);
  if (breaches.length) {
    console.error(`imports: ${breaches.length} breach(es) of the page's layers`);
    process.exit(1);
  }
  console.log("imports: layers, feature entries and circles clean");
}
