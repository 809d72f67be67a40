// board_idle: the production board's idle cost, showing by showing. The window signs in once; the
// board is shown BOARD_SHOWINGS times (another section between showings, so that each showing
// mounts and loads it anew) and after each load the application's processes are measured while
// nothing is done; then the same window on the agenda after the board, as a section beside it.
// The cost comes in some showings and not in others, so each showing is printed with its running
// animations, not only a mean. Starts the fakes on their fixed ports: run it in a network
// namespace of its own (unshare -n, loopback up) under a session bus and Xvfb.
import { e2eBinary, startSignedInApp, startWindowManager, xdotool, xwindowIds } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";
import { describeCpu as describe, idleCpu as idleCpuFor, tree } from "./procs.mjs";

reportLoadAverage();

const SHOWINGS = Number(process.env.BOARD_SHOWINGS ?? 5);
const IDLE_SECONDS = 6;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const idleCpu = (procs) => idleCpuFor(procs, IDLE_SECONDS);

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

const wm = await startWindowManager();
const rows = [];
try {
  const session = await startSignedInApp({ binary: e2eBinary });
  try {
    const app = session.app;
    const [win] = xwindowIds("^Kestro Uploader$");
    if (win) xdotool("windowactivate", "--sync", win);
    const procs = tree(app.appProcess().pid).filter((p) => !p.comm.startsWith("WebKitWebDriver"));
    for (let i = 0; i < SHOWINGS; i++) {
      await showSection(app, "Galerias", sectionShown("Galerias"));
      await showSection(app, "Produção", BOARD_LOADED);
      await sleep(2500);
      const anims = await app.execute(RUNNING_ANIMATIONS);
      rows.push({ what: `board, showing ${i + 1}`, cpu: await idleCpu(procs), anims });
    }
    await showSection(app, "Agenda", sectionShown("Agenda"));
    await sleep(2500);
    rows.push({
      what: "agenda, after the board",
      cpu: await idleCpu(procs),
      anims: await app.execute(RUNNING_ANIMATIONS),
    });
  } finally {
    await session.stop();
  }
} finally {
  wm.kill("SIGTERM");
}

console.log(`board_idle (Xvfb, openbox): idle CPU over ${IDLE_SECONDS} s after each load, goal <= 0.5 %`);
for (const r of rows)
  console.log(
    `${r.what.padEnd(26)}: ${describe(r.cpu)}  running animations: ${r.anims.length ? [...new Set(r.anims)].join(" | ") : "none"}`,
  );
const board = rows.filter((r) => r.what.startsWith("board")).map((r) => r.cpu.total);
console.log(
  `board showings over the goal: ${board.filter((t) => t > 0.5).length} of ${board.length} (min ${Math.min(...board).toFixed(1)}, max ${Math.max(...board).toFixed(1)} %)`,
);
