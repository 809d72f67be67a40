// board_idle: the production board's idle cost, showing by showing. The window signs in once; the
// board is shown BOARD_SHOWINGS times (another section between showings, so that each showing
// mounts and loads it anew) and after each load the application's processes are measured while
// nothing is done; then the same window on the agenda after the board, as a section beside it.
// The cost comes in some showings and not in others, so each showing is printed with its running
// animations, not only a mean. While the window idles the page's own timers, intervals, animation
// frames and requests are counted (wrapped once signed in) and the application's busiest threads
// named. At the end the pointer is moved out of the window, then back over a card, and the board
// measured again each time: the cost follows the pointer resting over the page. Beside it, a bare
// WebKitGTK window (bench_app_bare, painted as the application paints) shows a page of scroll areas
// and nothing else (scroll_areas.html), with the pointer resting on it: with the engine's overlay
// scrollbars, then with overlay scrolling off as the application runs. Starts the fakes on their fixed ports: run it in a network
// namespace of its own (unshare -n, loopback up) under a session bus and Xvfb.
import { spawn } from "node:child_process";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { e2eBinary, startSignedInApp, startWindowManager, xdotool, xwindowIds } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";
import { describeCpu as describe, idleCpu as idleCpuFor, threadTicks, tree } from "./procs.mjs";

reportLoadAverage();

const SHOWINGS = Number(process.env.BOARD_SHOWINGS ?? 5);
const IDLE_SECONDS = 6;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** CPU of the processes while idle, with the three busiest threads and what the page did meanwhile. */
async function idleCpu(app, procs) {
  await app.execute(PAGE_COUNT_RESET);
  const before = procs.map((p) => threadTicks(p.pid));
  const cpu = await idleCpuFor(procs, IDLE_SECONDS);
  const threads = [];
  procs.forEach((p, i) => {
    for (const [name, ticks] of Object.entries(threadTicks(p.pid)))
      if (ticks > (before[i][name] ?? 0))
        threads.push({ name: `${p.comm}/${name}`, ticks: ticks - (before[i][name] ?? 0) });
  });
  threads.sort((a, b) => b.ticks - a.ticks);
  cpu.threads = threads.slice(0, 3);
  cpu.page = await app.execute("return window.__benchPageWork");
  return cpu;
}
// The page's own work while idle (the driver's own script timer left out): timers, intervals, animation frames, requests and loaded resources.
const PAGE_COUNT_WRAP = `if (!window.__benchPageWork) {
  const w = (window.__benchPageWork = { timeouts: 0, intervals: 0, frames: 0, requests: 0, resources: 0 });
  const wrap = (o, k, f) => { const orig = o[k]; o[k] = function (...a) { f(); return orig.apply(this, a); }; };
  const st = window.setTimeout;
  window.setTimeout = function (fn, ...a) { if (!String(fn).includes("JavaScriptTimeout")) w.timeouts++; return st.call(this, fn, ...a); };
  wrap(window, "setInterval", () => w.intervals++);
  wrap(window, "requestAnimationFrame", () => w.frames++);
  wrap(window, "fetch", () => w.requests++);
  wrap(XMLHttpRequest.prototype, "send", () => w.requests++);
  new PerformanceObserver((l) => { w.resources += l.getEntries().length; }).observe({ type: "resource" });
}`;
const PAGE_COUNT_RESET = "const w = window.__benchPageWork; if (w) for (const k of Object.keys(w)) w[k] = 0;";
const describePage = (p) =>
  p
    ? `page: ${p.timeouts} timeouts, ${p.intervals} intervals, ${p.frames} animation frames, ${p.requests} requests, ${p.resources} resources`
    : "page: not counted";

/** Clicks a section until the page shows it (a click can land while the window is busy). */
async function showSection(app, title, shown) {
  await app.waitFor(async () => {
    if (await app.execute(`return ${shown}`)) return true;
    await app.execute(`document.querySelector('.topbar__section[title="${title}"]')?.click()`);
    await sleep(300);
    return false;
  }, 60000);
}
const BOARD_LOADED =
  "!!document.querySelector('.kb__title') && document.querySelectorAll('[data-testid=kb-card]').length > 0 && !document.querySelector('.kb__loading')";
const sectionShown = (title) =>
  `!!document.querySelector('.topbar__section[title="${title}"].is-active') && !document.querySelector('.kb__title')`;
const RUNNING_ANIMATIONS =
  "return document.getAnimations().filter((a) => a.playState === 'running').map((a) => (a.animationName || a.transitionProperty || '?') + ' on ' + ((a.effect && a.effect.target && a.effect.target.className) || '?'))";

const bareBinary = path.join(process.env.KESTRO_BUILD_DIR ?? "build", "bench/app/bench_app_bare");
const scrollPage = pathToFileURL(path.join(import.meta.dirname, "scroll_areas.html")).href;
const samePainting = { ...process.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", WEBKIT_DISABLE_COMPOSITING_MODE: "1" };

/** The bare window on the page of scroll areas, the pointer resting in a column: its idle CPU. */
async function bareScrollAreas(overlay) {
  const env = { ...samePainting, GTK_OVERLAY_SCROLLING: overlay ? "1" : "0" };
  const bare = spawn(bareBinary, ["1280", "840", scrollPage], { stdio: "ignore", env });
  try {
    let win;
    for (let i = 0; i < 100 && !win; i++) {
      await sleep(100);
      [win] = xwindowIds("^bench-bare-window$");
    }
    if (!win) throw new Error("the bare window did not show");
    xdotool("windowactivate", "--sync", win);
    await sleep(2000);
    const geometry = xdotool("getwindowgeometry", "--shell", win);
    const at = (k) => Number(new RegExp(`^${k}=(\\d+)`, "m").exec(geometry)?.[1] ?? 0);
    xdotool("mousemove", String(at("X") + 400), String(at("Y") + 400));
    await sleep(2500);
    return await idleCpuFor(tree(bare.pid), IDLE_SECONDS);
  } finally {
    bare.kill("SIGKILL");
  }
}

const wm = await startWindowManager();
const rows = [];
try {
  const session = await startSignedInApp({ binary: e2eBinary });
  try {
    const app = session.app;
    const [win] = xwindowIds("^Kestro Uploader$");
    if (win) xdotool("windowactivate", "--sync", win);
    const procs = tree(app.appProcess().pid).filter((p) => !p.comm.startsWith("WebKitWebDriver"));
    await app.execute(PAGE_COUNT_WRAP);
    for (let i = 0; i < SHOWINGS; i++) {
      await showSection(app, "Galerias", sectionShown("Galerias"));
      await showSection(app, "Produção", BOARD_LOADED);
      await sleep(2500);
      const anims = await app.execute(RUNNING_ANIMATIONS);
      rows.push({ what: `board, showing ${i + 1}`, cpu: await idleCpu(app, procs), anims });
    }
    await showSection(app, "Agenda", sectionShown("Agenda"));
    await sleep(2500);
    rows.push({
      what: "agenda, after the board",
      cpu: await idleCpu(app, procs),
      anims: await app.execute(RUNNING_ANIMATIONS),
    });
    // The board once more, then the pointer out of the window, then back over a card.
    await showSection(app, "Produção", BOARD_LOADED);
    await sleep(2500);
    rows.push({ what: "board again", cpu: await idleCpu(app, procs), anims: await app.execute(RUNNING_ANIMATIONS) });
    xdotool("mousemove", "0", "0");
    await sleep(2500);
    rows.push({ what: "board, pointer outside", cpu: await idleCpu(app, procs), anims: [] });
    const card = await app.execute(
      "const r = document.querySelector('[data-testid=kb-card]').getBoundingClientRect(); return [Math.round(screenX + r.x + r.width / 2), Math.round(screenY + (outerHeight - innerHeight) + r.y + r.height / 2)]",
    );
    xdotool("mousemove", String(card[0]), String(card[1]));
    await sleep(2500);
    rows.push({ what: "board, pointer on a card", cpu: await idleCpu(app, procs), anims: [] });
  } finally {
    await session.stop();
  }
  for (const [what, overlay] of [
    ["bare window, overlay bars", true],
    ["bare window, overlay off", false],
  ])
    rows.push({ what, cpu: await bareScrollAreas(overlay), anims: [] });
} finally {
  wm.kill("SIGTERM");
}

console.log(`board_idle (Xvfb, openbox): idle CPU over ${IDLE_SECONDS} s after each load, goal <= 0.5 %`);
for (const r of rows)
  console.log(
    `${r.what.padEnd(26)}: ${describe(r.cpu)}  running animations: ${r.anims.length ? [...new Set(r.anims)].join(" | ") : "none"}\n${r.cpu.threads ? `${"".padEnd(28)}${describePage(r.cpu.page)}; busiest threads: ${r.cpu.threads.map((t) => `${t.name} ${t.ticks}`).join(", ") || "none"} (ticks in ${IDLE_SECONDS} s)` : `${"".padEnd(28)}(page of scroll areas, pointer resting on a column)`}`,
  );
const board = rows.filter((r) => /^board, showing/.test(r.what)).map((r) => r.cpu.total);
console.log(
  `board showings over the goal: ${board.filter((t) => t > 0.5).length} of ${board.length} (min ${Math.min(...board).toFixed(1)}, max ${Math.max(...board).toFixed(1)} %)`,
);
