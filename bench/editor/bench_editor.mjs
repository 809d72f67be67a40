// The photo editor's live render (the 1400 px copy) per frame of a slider drag on a 6000×4000
// photo, p50/p95 in Chromium and in the application window, for a tone slider, a colour slider,
// a full look and "Retoque avançado"; beside the pipeline alone on a 1400×933 buffer in the same
// engine (the edit probe), which is the floor of a live render. Also checks that frames never
// queue: at most one draw per frame.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startSignedInApp } from "../../e2e/app/harness.mjs";
import { FAKES_PORTS } from "../../e2e/fakes/ports.mjs";
import { CHROMIUM, CHROMIUM_FLAGS, startPageServer } from "../../e2e/browser/harness.mjs";
import { DRAG_SCRIPT, LOOK_SCRIPT, PIPELINE_FRAMES_SCRIPT, quantile } from "./frameProbe.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const STEPS = 120;
// "Retoque avançado" takes about a second per frame (several in the window): a shorter drag
const RETOUCH_STEPS = 30;
const tmp = mkdtempSync("/tmp/kestro-bench-editor-");
const photo = join(tmp, "formatura.jpg");
execFileSync("convert", [
  "-size",
  "6000x4000",
  "gradient:#405a8a-#e8c8a0",
  "-seed",
  "3",
  "-attenuate",
  "0.3",
  "+noise",
  "Gaussian",
  "-fill",
  "#b03a2e",
  "-draw",
  "circle 3000,2000 3000,3100",
  "-quality",
  "90",
  photo,
]);

const auto = { gainR: 1.04, gainG: 1, gainB: 0.96, black: 0.03, white: 0.96 };
const oldPhoto = { contrast: -6, blacks: 20, temperature: 14, saturation: -20, vignette: -26, grain: 30 };
const sets = [
  { name: "tone (Exposição)", key: "exposure", ref: { adj: { autoLevels: true, exposure: 30 } } },
  { name: "colour (Temperatura)", key: "temperature", ref: { adj: { autoLevels: true, temperature: 30 } } },
  {
    name: "full look (Foto Envelhecida)",
    key: "exposure",
    look: ["Premium", "Foto Envelhecida"],
    ref: { adj: { autoLevels: true, ...oldPhoto, exposure: 30 } },
  },
  {
    name: "Retoque avançado",
    key: "exposure",
    look: ["Recomendado", "Retoque avançado"],
    ref: { adj: {}, look: "Retoque avançado" },
    steps: RETOUCH_STEPS,
  },
];
const LIVE_MP = (1400 * 933) / 1e6;

/** Runs the sets through `exec(script, args)` (sync) and `execAsync(script, args)` (callback last). */
async function runSets(exec, execAsync, engine) {
  const out = [];
  for (const s of sets) {
    await exec(
      "[...document.querySelectorAll('.fe-top button')].find((b) => b.textContent.trim() === 'Redefinir').click(); return true;",
    );
    if (s.look) await execAsync(LOOK_SCRIPT, s.look);
    await new Promise((r) => setTimeout(r, 500));
    const r = await execAsync(DRAG_SCRIPT, [s.key, s.steps ?? STEPS]);
    const per = new Map();
    for (const d of r.draws) per.set(d.frame, (per.get(d.frame) ?? 0) + 1);
    const refMsPerMp = await execAsync(
      "const [a, l, au, done] = arguments; import('/assets/edit-probe.js').then(() => done(window.__kestroEditProbe.timeAdjustments(1400, 933, a, au, 5, l)));",
      [s.ref.adj, s.ref.look ?? "", auto],
    );
    // the pipeline alone once per frame, as many frames: the same-run floor of the p95
    const alone =
      s.look?.[1] === "Retoque avançado"
        ? []
        : await execAsync(PIPELINE_FRAMES_SCRIPT, [s.ref.adj, s.ref.look ?? "", auto, STEPS]);
    const ds = r.draws.map((d) => d.d);
    const load = loadavg()[0];
    const row = {
      name: s.name,
      input50: quantile(r.inputs ?? [], 0.5),
      input95: quantile(r.inputs ?? [], 0.95),
      fps: (r.frames * 1000) / r.ms,
      p50: quantile(ds, 0.5),
      p95: quantile(ds, 0.95),
      draws: ds.length,
      frames: r.frames,
      maxPerFrame: Math.max(0, ...per.values()),
      ref: refMsPerMp * LIVE_MP,
      alone50: quantile(alone, 0.5),
      alone95: quantile(alone, 0.95),
      load,
    };
    // each row as it comes: a slow engine may take minutes per set
    print(engine, [row]);
    out.push(row);
  }
  return out;
}

async function inChromium() {
  const server = await startPageServer();
  const profile = mkdtempSync("/tmp/kestro-bench-chromium-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1400, height: 900 },
  });
  try {
    const page = await context.newPage();
    const url = `http://127.0.0.1:${FAKES_PORTS.storage}/objects/bench/formatura.jpg`;
    const body = readFileSync(photo);
    await page.route(url, (route) =>
      route.fulfill({
        status: 200,
        body,
        headers: { "content-type": "image/jpeg", "access-control-allow-origin": "*" },
      }),
    );
    await page.route(
      (u) => u.hostname === "127.0.0.1" && FAKES_PORTS.api.includes(Number(u.port)),
      (route) => route.fulfill({ status: 401, body: "{}", headers: { "access-control-allow-origin": "*" } }),
    );
    await page.goto(`${server.url}index.html?view=foto-editor&nome=formatura.jpg&url=${encodeURIComponent(url)}`);
    await page.locator('.foto-editor[data-phase="ready"]').waitFor({ timeout: 180000 });
    return await runSets(
      (script, args = []) => page.evaluate(([s, a]) => new Function(s).apply(null, a), [script, args]),
      (script, args = []) =>
        page.evaluate(([s, a]) => new Promise((done) => new Function(s).apply(null, [...a, done])), [script, args]),
      "Chromium",
    );
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function inWindow() {
  const session = await startSignedInApp();
  const { app } = session;
  try {
    await app.cmd("POST", "/timeouts", { script: 3600000 });
    const state = {
      collections: [{ id: tmp, name: "bench" }],
      photos: [{ id: photo, path: photo, name: "formatura.jpg", collectionId: tmp }],
      edits: {},
      activeCol: "all",
      selectedId: photo,
      sidebarHidden: false,
      stripHidden: false,
    };
    await app.execute("localStorage.setItem('kestro_uploader_editor_state_v1', arguments[0]); return true;", [
      JSON.stringify(state),
    ]);
    // a busy window can drop the click: repeated until the editor shows
    await app.clickUntil(
      '.topbar__section[title="Editor"]',
      "return !!document.querySelector('.foto-editor');",
      [],
      180000,
    );
    await app.waitForPage("return !!document.querySelector('.foto-editor[data-phase=ready]');", [], 180000);
    return await runSets(
      (script, args = []) => app.execute(script, args),
      (script, args = []) => app.executeAsyncLong(script, args),
      "WebKitGTK",
    );
  } finally {
    await session.stop();
  }
}

function print(engine, rows) {
  for (const r of rows) {
    console.log(
      `  ${engine.padEnd(10)} ${r.name.padEnd(30)} p50 ${r.p50.toFixed(1).padStart(6)}  p95 ${r.p95.toFixed(1).padStart(6)}` +
        `   pipeline alone ${r.ref.toFixed(1).padStart(6)}  ratio p50 ${(r.p50 / r.ref).toFixed(2)}` +
        (Number.isNaN(r.alone95)
          ? ""
          : `   pipeline alone per frame p50 ${r.alone50.toFixed(1)} p95 ${r.alone95.toFixed(1)}`) +
        `   move handling p50 ${r.input50.toFixed(1)} p95 ${r.input95.toFixed(1)}` +
        `   ${r.fps.toFixed(0).padStart(3)} frames/s   draws ${r.draws}/${r.frames} frames, at most ${r.maxPerFrame} per frame${r.maxPerFrame > 1 ? "  (QUEUED)" : ""}   load average ${r.load.toFixed(1)}`,
    );
  }
}

try {
  console.log(
    `live render per frame of a ${STEPS}-frame slider drag (${RETOUCH_STEPS} for the retouch), 6000×4000 photo (1400×933 copy), ms:`,
  );
  await inChromium();
  if (process.env.BENCH_EDITOR_WINDOW !== "0") {
    // Under Xvfb without a GPU, WebKitGTK's compositing mode may hand out animation frames only
    // every few seconds; WEBKIT_DISABLE_COMPOSITING_MODE=1 in the environment lets the drag run.
    if (process.env.WEBKIT_DISABLE_COMPOSITING_MODE)
      console.log("  (window run with WEBKIT_DISABLE_COMPOSITING_MODE set)");
    await inWindow();
  }
  console.log("goal: p95 under 16 ms for tone and colour in both engines; never more than one draw per frame");
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
