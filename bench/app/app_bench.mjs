// bench_app: the real window under Xvfb (with a window manager), beside references built here.
//  1. Page calls: sequential round trip of a trivial command and 1,000 concurrent calls, beside
//     the bare mechanism in the same window (an empty script evaluation and its answer).
//  2. Idle cost of the sign-in screen: CPU of the application's processes over 10 s (focused,
//     then minimised) and their PSS, beside a bare WebKitGTK window of the same size showing a
//     trivial page (bench_app_bare), painted the way the application paints (on the CPU without
//     compositing where there is no GPU render node), measured the same way in the same run.
//  3. Signed in, the production board shown: idle CPU and PSS, beside the bare window at the main
//     window's size painted the same way; the board again after a style sheet that matches nothing
//     is added, then with its cards' avatar pictures hidden, and the page's DOM changes and
//     animation frames while idle, to tell what still works.
// Starts the fakes on their fixed ports and a keyring: run it in a network namespace of its own
// (unshare -n, loopback up) under a session bus.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import {
  AppSession,
  e2eBinary,
  startSignedInApp,
  startWindowManager,
  xdotool,
  xwindowIds,
} from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";
import { describeCpu, idleCpu as idleCpuFor, pssByKind, roleOf, tree } from "./procs.mjs";

reportLoadAverage();

const IDLE_SECONDS = 10;
const bareBinary = path.join(process.env.KESTRO_BUILD_DIR ?? "build", "bench/app/bench_app_bare");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** PSS of a process and its anonymous part, in KiB. */
function pssKiB(pid) {
  try {
    const t = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(t)?.[1] ?? 0);
    return { pss: field("Pss"), anon: field("Pss_Anon") };
  } catch {
    return { pss: 0, anon: 0 };
  }
}

// The file-backed part of PSS is split among every process mapping the same libraries, other
// web engines on the machine included, so it moves with what else runs; the anonymous part is
// each process's own and is printed beside it.
const pssOf = (procs) => {
  const each = procs.map((p) => {
    const k = pssKiB(p.pid);
    return { comm: p.comm, mib: k.pss / 1024, anon: k.anon / 1024 };
  });
  return { each, total: each.reduce((a, b) => a + b.mib, 0), anon: each.reduce((a, b) => a + b.anon, 0) };
};
const describePss = (r) =>
  `${r.total.toFixed(1)} MiB (${r.each.map((e) => `${e.comm} ${e.mib.toFixed(1)}`).join(", ")})`;
const describe = describeCpu;

/** PSS by process role (UI, web, network) and mapping kind, in MiB. */
const breakdownOf = (procs) => {
  const out = {};
  for (const p of procs) {
    const role = roleOf(p.comm);
    for (const [kind, kib] of Object.entries(pssByKind(p.pid))) {
      out[kind] ??= {};
      out[kind][role] = (out[kind][role] ?? 0) + kib / 1024;
    }
  }
  return out;
};
/** The two breakdowns side by side: kind, then each role's MiB for the application and the reference. */
function printBreakdown(app, bare) {
  const roles = ["UI", "web", "network"];
  const kinds = [...new Set([...Object.keys(app), ...Object.keys(bare)])];
  const sum = (b, k) => roles.reduce((a, r) => a + (b[k]?.[r] ?? 0), 0);
  kinds.sort((a, b) => sum(app, b) - sum(bare, b) - (sum(app, a) - sum(bare, a)));
  console.log(`  PSS by kind, MiB (application UI/web/network | bare window UI/web/network | difference):`);
  for (const k of kinds) {
    const cells = (b) => roles.map((r) => (b[k]?.[r] ?? 0).toFixed(1).padStart(6)).join(" ");
    console.log(
      `    ${k.padEnd(60)} ${cells(app)} | ${cells(bare)} | ${(sum(app, k) - sum(bare, k)).toFixed(1).padStart(6)}`,
    );
  }
}
const idleCpu = (procs) => idleCpuFor(procs, IDLE_SECONDS);

// The application paints on the CPU without compositing where no GPU render node exists
// (src/app/main.cpp); the bare window is given the same painting, so that both draw alike.
const gpuNode = (() => {
  try {
    return readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
  } catch {
    return false;
  }
})();
const samePainting = gpuNode
  ? { ...process.env }
  : { ...process.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", WEBKIT_DISABLE_COMPOSITING_MODE: "1" };

/** The bare window (optionally at a size), its processes once shown; kill() ends it. */
async function startBare(env, size = []) {
  const bare = spawn(bareBinary, size.map(String), { stdio: "ignore", env });
  let win;
  for (let i = 0; i < 100 && !win; i++) {
    await sleep(100);
    [win] = xwindowIds("^bench-bare-window$");
  }
  if (!win) {
    bare.kill("SIGKILL");
    throw new Error("the bare window did not show");
  }
  await sleep(3000); // its page is a few bytes: loaded long before this
  return { win, procs: () => tree(bare.pid), kill: () => bare.kill("SIGKILL") };
}

/** DOM changes and animation frames of the page over ms, while nothing is done to it. */
const PAGE_ACTIVITY = `const done = arguments[arguments.length - 1];
  let mutations = 0, frames = 0, on = true;
  const mo = new MutationObserver((l) => { mutations += l.length; });
  mo.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  const tick = () => { frames++; if (on) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const anims = document.getAnimations ? document.getAnimations().filter((a) => a.playState === "running").map((a) => (a.effect && a.effect.target && a.effect.target.className) || "?") : [];
  setTimeout(() => { on = false; mo.disconnect(); done({ mutations, frames, anims: [...new Set(anims)].slice(0, 8) }); }, arguments[0]);`;

const wm = await startWindowManager();
const results = {};
try {
  // --- the application ----------------------------------------------------------------------
  const app = await new AppSession().start({ binary: e2eBinary });
  try {
    // The sign-in screen, focused and left alone.
    await app.waitFor(() => app.execute("return !!document.querySelector('.login .stage')"));
    const [win] = xwindowIds("^Kestro Uploader$");
    if (win) xdotool("windowactivate", "--sync", win);
    await app.waitFor(() => app.execute("return document.hasFocus() && !document.querySelector('.login.is-still')"));
    const procs = tree(app.appProcess().pid).filter((p) => !p.comm.startsWith("WebKitWebDriver"));
    await sleep(2000);
    results.appPss = pssOf(procs);
    results.appFocused = await idleCpu(procs);
    // Minimised.
    if (win) xdotool("windowminimize", "--sync", win);
    await app.waitFor(() =>
      app.execute("return document.visibilityState === 'hidden' || !!document.querySelector('.login.is-still')"),
    );
    await sleep(1000);
    results.appMinimised = await idleCpu(procs);
    if (win) xdotool("windowactivate", "--sync", win);
    // Page calls, after the idle figures (their garbage would count in the memory).
    const calls = await app.executeAsync(`const done = arguments[0];
      (async () => {
        const ipc = window.__KESTRO_IPC__;
        for (let i = 0; i < 50; i++) await ipc.invoke("system_info", {});
        const n = 2000;
        let t0 = performance.now();
        for (let i = 0; i < n; i++) await ipc.invoke("system_info", {});
        const sequentialMs = (performance.now() - t0) / n;
        t0 = performance.now();
        await Promise.all(Array.from({ length: 1000 }, () => ipc.invoke("system_info", {})));
        const concurrentMs = performance.now() - t0;
        await ipc.invoke("e2e_eval_round_trips", { count: 50 });
        const evalMs = await ipc.invoke("e2e_eval_round_trips", { count: 2000 });
        done({ sequentialMs, concurrentMs, evalMs });
      })().catch((e) => done({ error: String(e) }));`);
    if (calls.error) throw new Error(calls.error);
    results.calls = calls;
  } finally {
    await app.stop();
  }

  // --- the bare WebKitGTK window, painted as the application paints ------------------------
  {
    const bare = await startBare(samePainting);
    try {
      xdotool("windowactivate", "--sync", bare.win);
      const procs = bare.procs();
      await sleep(2000);
      results.barePss = pssOf(procs);
      results.bareFocused = await idleCpu(procs);
      xdotool("windowminimize", "--sync", bare.win);
      await sleep(1000);
      results.bareMinimised = await idleCpu(procs);
    } finally {
      bare.kill();
    }
  }
  // The bare window with the engine's defaults (GPU compositing, on software GL here), for reference.
  {
    const bare = await startBare({ ...process.env });
    try {
      results.barePssComposited = pssOf(bare.procs());
    } finally {
      bare.kill();
    }
  }

  // --- signed in, the production board ------------------------------------------------------
  const session = await startSignedInApp({ binary: e2eBinary });
  try {
    const app = session.app;
    const [win] = xwindowIds("^Kestro Uploader$");
    if (win) xdotool("windowactivate", "--sync", win);
    await app.waitFor(async () => {
      if (
        await app.execute(
          "return !!document.querySelector('.kb__title') && document.querySelectorAll('[data-testid=kb-card]').length > 0 && !document.querySelector('.kb__loading')",
        )
      )
        return true;
      await app.execute("document.querySelector('.topbar__section[title=\"Produção\"]')?.click()");
      await sleep(500);
      return false;
    }, 60000);
    results.board = await app.execute(
      "return { cards: document.querySelectorAll('[data-testid=kb-card]').length, avatars: document.querySelectorAll('.kb-card__avatar img, .kb-card__avatar canvas:not([hidden])').length, width: window.innerWidth, height: window.innerHeight }",
    );
    const procs = tree(app.appProcess().pid).filter((p) => !p.comm.startsWith("WebKitWebDriver"));
    await sleep(3000);
    results.boardPss = pssOf(procs);
    results.boardKinds = breakdownOf(procs);
    results.boardIdle = await idleCpu(procs);
    results.boardActivity = await app.executeAsync(PAGE_ACTIVITY, [5000]);
    // A style sheet that matches nothing: the styles are worked out again and nothing else changes.
    await app.execute(
      "const s = document.createElement('style'); s.id = 'bench-no-op'; s.textContent = '#bench-matches-nothing { color: red; }'; document.head.appendChild(s);",
    );
    await sleep(1000);
    results.boardIdleRestyled = await idleCpu(procs);
    await app.execute(
      "const s = document.createElement('style'); s.textContent = '.kb-card__avatar img, .kb-card__avatar canvas { display: none !important; }'; document.head.appendChild(s);",
    );
    await sleep(1000);
    results.boardIdleNoAvatars = await idleCpu(procs);
  } finally {
    await session.stop();
  }
  {
    const size = [results.board.width, results.board.height];
    const bare = await startBare(samePainting, size);
    try {
      xdotool("windowactivate", "--sync", bare.win);
      const procs = bare.procs();
      await sleep(2000);
      results.bareBigPss = pssOf(procs);
      results.bareBigKinds = breakdownOf(procs);
      results.bareBigIdle = await idleCpu(procs);
    } finally {
      bare.kill();
    }
    const withAllocator = await startBare(
      {
        ...samePainting,
        Malloc: "1",
        GLIBC_TUNABLES: "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=8388608",
      },
      size,
    );
    try {
      await sleep(2000);
      results.bareBigPssAllocator = pssOf(withAllocator.procs());
    } finally {
      withAllocator.kill();
    }
  }
} finally {
  wm.kill("SIGTERM");
}

const c = results.calls;
console.log("bench_app (Xvfb, openbox)");
console.log(`page call round trip (system_info), sequential : ${c.sequentialMs.toFixed(3)} ms per call`);
console.log(`1,000 concurrent page calls                    : ${c.concurrentMs.toFixed(1)} ms in all`);
console.log(`reference, empty script evaluation round trip  : ${c.evalMs.toFixed(3)} ms (same window, from a worker)`);
console.log(`ratio call / reference                         : ${(c.sequentialMs / c.evalMs).toFixed(2)}`);
console.log(
  `painting: ${gpuNode ? "GPU (render node found)" : "CPU, no compositing mode (no GPU render node)"}, the application and the bare window alike`,
);
console.log(
  `idle CPU over ${IDLE_SECONDS} s, sign-in screen focused : ${describe(results.appFocused)}  goal <= 10 % -> ${results.appFocused.total <= 10 ? "met" : "not met"}`,
);
console.log(`  reference, bare window focused           : ${describe(results.bareFocused)}`);
console.log(
  `idle CPU over ${IDLE_SECONDS} s, minimised               : ${describe(results.appMinimised)}  goal <= 1 % -> ${results.appMinimised.total <= 1 ? "met" : "not met"}`,
);
console.log(`  reference, bare window minimised         : ${describe(results.bareMinimised)}`);
console.log(`PSS at the sign-in screen                  : ${describePss(results.appPss)}`);
console.log(`  reference, bare window painted alike     : ${describePss(results.barePss)}`);
const ratio = results.appPss.total / results.barePss.total;
console.log(
  `ratio PSS / reference                      : ${ratio.toFixed(2)}  goal <= 1.3 -> ${ratio <= 1.3 ? "met" : "not met"}`,
);
console.log(
  `  anonymous part, sign-in / bare window    : ${results.appPss.anon.toFixed(1)} / ${results.barePss.anon.toFixed(1)} MiB = ${(results.appPss.anon / results.barePss.anon).toFixed(2)}`,
);
console.log(
  `  (bare window with the engine's default GPU compositing, not comparable: ${describePss(results.barePssComposited)})`,
);
const b = results.board;
console.log(`signed in, production board (${b.cards} cards, ${b.avatars} avatar pictures, ${b.width} x ${b.height}):`);
console.log(
  `idle CPU over ${IDLE_SECONDS} s, board shown                : ${describe(results.boardIdle)}  goal <= 0.5 % -> ${results.boardIdle.total <= 0.5 ? "met" : "not met"}`,
);
console.log(`  reference, bare window of that size      : ${describe(results.bareBigIdle)}`);
console.log(`  then a style sheet matching nothing added: ${describe(results.boardIdleRestyled)}`);
console.log(`  then the avatar pictures hidden too      : ${describe(results.boardIdleNoAvatars)}`);
const act = results.boardActivity;
console.log(
  `  page while idle, 5 s: ${act.mutations} DOM changes, ${act.frames} animation frames, running animations: ${act.anims.length ? act.anims.join(" | ") : "none"}`,
);
console.log(`PSS signed in, board shown                 : ${describePss(results.boardPss)}`);
console.log(`  reference, bare window painted alike     : ${describePss(results.bareBigPss)}`);
const boardRatio = results.boardPss.total / results.bareBigPss.total;
console.log(
  `ratio PSS / reference                      : ${boardRatio.toFixed(2)}  goal <= 1.3 -> ${boardRatio <= 1.3 ? "met" : "not met"}`,
);
console.log(
  `  anonymous part, signed in / bare window  : ${results.boardPss.anon.toFixed(1)} / ${results.bareBigPss.anon.toFixed(1)} MiB`,
);
printBreakdown(results.boardKinds, results.bareBigKinds);
const alloc = results.bareBigPssAllocator;
console.log(
  `  bare window with the application's allocator settings for its web processes: ${describePss(alloc)} (anonymous ${alloc.anon.toFixed(1)} MiB)`,
);
