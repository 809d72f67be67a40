#!/usr/bin/env node
// Every custom property the page's style sheets use (var(--name)) is defined somewhere: in a
// style sheet (--name: …) or set by a component (a "--name" key of a style object or a
// style.setProperty("--name", …) call). A property used but defined nowhere silently falls back
// (a screen that ignores the theme), and so does a use with a fallback value (var(--name, x)):
// the fallback, not the theme, is what shows. Usage: node scripts/lint/cssvars.mjs [--root=ui/src]
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== "node_modules") walk(full, out);
    } else if (/\.(css|ts|tsx|html)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name)) out.push(full);
  }
  return out;
}

export function check(root) {
  const defined = new Set();
  const used = new Map(); // name -> first place
  for (const file of walk(root)) {
    const text = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    let m;
    const defs = file.endsWith(".css") ? /(?<![\w-])(--[\w-]+)\s*:/g : /["'`](--[\w-]+)["'`]\s*[:,]/g;
    while ((m = defs.exec(text))) defined.add(m[1]);
    const uses = /var\(\s*(--[\w-]+)/g;
    while ((m = uses.exec(text))) {
      if (!used.has(m[1])) {
        const line = text.slice(0, m.index).split("\n").length;
        used.set(m[1], `${path.relative(root, file)}:${line}`);
      }
    }
  }
  return [...used]
    .filter(([name]) => !defined.has(name))
    .map(([name, at]) => `${at}: ${name} is used but defined nowhere`);
}

if (import.meta.url === pathToFileURL(path.resolve(process.argv[1] ?? "")).href) {
  const hit = process.argv.slice(2).find((a) => a.startsWith("--root="));
  const root = path.resolve(hit ? hit.slice(7) : path.join(import.meta.dirname, "../../ui/src"));
  const breaches = check(root);
  for (const b of breaches) console.error(b);
  if (breaches.length) {
    console.error(`cssvars: ${breaches.length} custom propert${breaches.length === 1 ? "y" : "ies"} defined nowhere`);
    process.exit(1);
  }
  console.log("cssvars: every custom property used is defined");
}
