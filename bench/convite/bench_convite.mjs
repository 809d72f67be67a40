// Invitation render frame time: the default layout with an 1800 × 2700 PNG art and three photos,
// at the editor stage size (900 px long side) and at the art's pixel size, beside a bare drawImage
// of the same images at that size in the same run; in Chromium and in the application window.
// Goals: stage p95 under the 50 ms preview debounce; art-size render within 3 × the bare draw.
import { mkdtempSync, rmSync } from "node:fs";
import { chromium } from "playwright-core";
import { AppSession } from "../../e2e/app/harness.mjs";
import { CHROMIUM, CHROMIUM_FLAGS, startPageServer } from "../../e2e/browser/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const PROBE_IMPORT = "/assets/convite-probe.js";
const RUNS = 30;

async function inChromium() {
  const server = await startPageServer();
  const profile = mkdtempSync("/tmp/kestro-bench-chromium-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  try {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.evaluate((p) => import(p), PROBE_IMPORT);
    return await page.evaluate((n) => window.__kestroConviteProbe.benchRender(n), RUNS);
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function inWindow() {
  const app = await new AppSession().start();
  try {
    await app.cmd("POST", "/timeouts", { script: 600000 });
    const res = await fetch(`http://127.0.0.1:${app.port}/session/${app.id}/execute/async`, {
      method: "POST",
      signal: AbortSignal.timeout(600000),
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        script: `const [p, n, done] = arguments;
          import(p).then(() => window.__kestroConviteProbe.benchRender(n)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, v: String(e) }));`,
        args: [PROBE_IMPORT, RUNS],
      }),
    });
    const r = (await res.json()).value;
    if (!r.ok) throw new Error(r.v);
    return r.v;
  } finally {
    await app.stop();
  }
}

function report(engine, out) {
  for (const [name, r] of Object.entries(out)) {
    const ratio = r.render.median / Math.max(0.01, r.bareDraw.median);
    const goal =
      name === "stage"
        ? `p95 ${r.render.p95} ms vs 50 ms debounce: ${r.render.p95 < 50 ? "ok" : "MISSED"}`
        : `render/bare ${ratio.toFixed(2)} × vs 3 ×: ${ratio <= 3 ? "ok" : "MISSED"}`;
    console.log(
      `${engine.padEnd(9)} ${name.padEnd(6)} ${r.size.join("×").padEnd(10)} render median ${String(r.render.median).padStart(8)} ms p95 ${String(r.render.p95).padStart(8)} ms | bare drawImage median ${String(r.bareDraw.median).padStart(7)} ms p95 ${String(r.bareDraw.p95).padStart(7)} ms | ${goal}`,
    );
  }
}

report("Chromium", await inChromium());
if (process.argv.includes("--chromium-only")) process.exit(0);
report("window", await inWindow());
