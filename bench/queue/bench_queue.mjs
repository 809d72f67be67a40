// bench_queue: whether the upload engine's pace depends on the length of its queue. One real window,
// signed in against the loopback fakes, works two queues of small JPEGs (a folder dropped on a
// gallery's drop zone each time):
//   - short: 300 rows, all of them sent;
//   - long: 10,300 rows (the rest is left when the window closes).
// Both are timed over their first 100 rows sent: the queue panel (opened by the drop) lists 200
// rows all that time in both, so what differs is the length of the queue alone.
// Each queue prints: rows per second at the fake (first body in to the last answer of the rows
// timed), the longest gap between two frames of the page (a requestAnimationFrame loop in the page)
// while the folder is being queued and while the rows are sent, and the web process's main-thread
// CPU in ms per second of wall time while they are sent. The long queue's figures are printed beside
// the short one's with their ratio (rows/s: long / short, the goal being 1; frame gap: the goal being
// at most 100 ms in both).
// Diagnostic lines follow: the rate of the second hundred rows (rows 101 to 200, where the queue has
// them: whether the pace falls as rows are sent), and the CPU of every thread of the web process,
// the network process (local storage lives there), the application and this process (the fakes)
// while the first hundred are sent.
// Last, with every answer of the fake held back (the rows in flight wait, nothing else moves), the
// CPU of the web and application processes with the page's spinners turning, then with them still:
// what the spinners alone cost while the engine sends.
//   KESTRO_BENCH_QUEUE_CALLS=1 also times the page's calls to the shell while the first hundred are
//   sent: per command (SQL statements by their first words), how many, and their mean round trip;
//   KESTRO_BENCH_QUEUE_PERF=<folder> records the web process with perf while the first hundred are
//   sent, into <folder>/perf-<queue>.data;
//   KESTRO_BENCH_QUEUE_SHORT / KESTRO_BENCH_QUEUE_LONG / KESTRO_BENCH_QUEUE_TIMED change the counts;
//   KESTRO_BENCH_QUEUE_CLOSE_PANEL=1 closes the queue panel after each drop; KESTRO_BENCH_QUEUE_CSS
//   adds a style sheet to the page (to try what its painting costs).
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { releaseAnswers, setAnswerMode, uploadsControl } from "../../e2e/shared/uploads.mjs";
import { AppSession, startSignedInApp } from "../../e2e/app/harness.mjs";
import { dropOnZone, sql as queueSql } from "../../e2e/app/uploadDrop.mjs";
import { cpuMs } from "../app/procs.mjs";
import { loadAverage, reportLoadAverage } from "../load_average.mjs";
import { addPageSheet } from "../page_sheet.mjs";

reportLoadAverage();

const SHORT = Number(process.env.KESTRO_BENCH_QUEUE_SHORT) || 300;
const LONG = Number(process.env.KESTRO_BENCH_QUEUE_LONG) || 10_300;
const TIMED = Math.min(SHORT, Number(process.env.KESTRO_BENCH_QUEUE_TIMED) || 100);
// two galleries of the fakes' seed
const SHORT_GALLERY = 201;
const LONG_GALLERY = 202;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const step = (what) =>
  process.stderr.write(`# ${new Date().toISOString().slice(11, 19)} ${what} (load ${loadAverage()})\n`);

// ---- the photos: one small JPEG, each copy with its own bytes at the end -----------------------
const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-bench-queue-"));
function folderOf(name, count) {
  const folder = path.join(dir, name);
  mkdirSync(folder);
  const base = execFileSync("convert", ["-size", "320x240", "gradient:navy-orange", "-quality", "85", "jpg:-"]);
  for (let i = 0; i < count; i++)
    writeFileSync(
      path.join(folder, `${name}_${String(i).padStart(5, "0")}.jpg`),
      Buffer.concat([base, randomBytes(16)]),
    );
  return folder;
}
const shortFolder = folderOf("curta", SHORT);
const longFolder = folderOf("longa", LONG);

// ---- the web process's main thread -------------------------------------------------------------
/** Run time and run-queue wait (ns) of a process's main thread, from its schedstat; 0 once gone. */
function runNs(pid, field = 0) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ")[field]);
  } catch {
    return 0;
  }
}
/** The application's process, its web process and its network process. */
function pidsOf(app) {
  const found = { app: null, web: null, net: null };
  const seen = [app.driver.pid];
  for (let i = 0; i < seen.length; i++) {
    for (const c of AppSession.children(seen[i])) {
      if (c.comm.startsWith("kestro-uploader")) found.app ??= c.pid;
      if (/WebKitWebProces/.test(c.comm)) found.web ??= c.pid;
      if (/WebKitNetworkPr/.test(c.comm)) found.net ??= c.pid;
      seen.push(c.pid);
    }
  }
  return found;
}

// ---- frames of the page ------------------------------------------------------------------------
/** A requestAnimationFrame loop in the page keeping the longest gap between frames since `mark`. */
const FRAME_LOOP = `
  if (!window.__benchFrames) {
    const f = (window.__benchFrames = { last: 0, longest: 0, frames: 0 });
    const tick = (t) => {
      if (f.last > 0) f.longest = Math.max(f.longest, t - f.last);
      f.last = t;
      f.frames++;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }`;
/** The longest gap and the frame count since the last mark; starts a new stretch. */
const FRAME_MARK = `
  const f = window.__benchFrames;
  const out = { longest: Math.max(f.longest, f.last > 0 ? performance.now() - f.last : 0), frames: f.frames };
  f.longest = 0;
  f.frames = 0;
  return out;`;

/** Wraps the bridge's message handler: every call's round trip, by command (SQL by its first words). */
const CALLS_HOOK = `
  const h = window.webkit.messageHandlers.kestro_ipc;
  if (!window.__benchCalls) {
    const calls = (window.__benchCalls = { on: false, by: {} });
    const post = h.postMessage.bind(h);
    h.postMessage = (text) => {
      if (!calls.on) return post(text);
      let key = "?";
      try {
        const m = JSON.parse(text);
        key = m.cmd + (m.args && typeof m.args.query === "string" ? " " + m.args.query.replace(/\\s+/g, " ").slice(0, 48) : "");
      } catch {}
      const t0 = performance.now();
      const done = () => {
        const e = (calls.by[key] ??= { n: 0, ms: 0, max: 0 });
        const ms = performance.now() - t0;
        e.n++;
        e.ms += ms;
        e.max = Math.max(e.max, ms);
      };
      const p = post(text);
      p.then(done, done);
      return p;
    };
  }`;
const CALLS_SWITCH = `const c = window.__benchCalls; if (!c) return null; c.on = arguments[0]; const out = c.by; if (arguments[0]) c.by = {}; return out;`;
const callTimes = [];

const s = await startSignedInApp();
const { app, fakes } = s;
const results = [];
let heldFloor = null;
try {
  const sql = (query) => queueSql(app, query);
  const rowsOf = async (id) =>
    Number(
      await sql(`SELECT COUNT(*) FROM upload_queue WHERE target_kind='gallery' AND target_id=${id};`).catch(() => 0),
    );
  const sentAfter = async (since) =>
    (await uploadsControl(fakes)).timeline.filter((e) => e.route === "gallery" && e.start >= since);
  const fakeNow = async () => {
    const t = (await uploadsControl(fakes)).timeline;
    return t.length ? Math.max(...t.map((e) => e.end)) + 0.001 : performance.now();
  };
  await app.waitFor(() => app.execute("return typeof window.__KESTRO_DROPZONE__ === 'function'"));
  await app.execute(FRAME_LOOP);
  if (process.env.KESTRO_BENCH_QUEUE_CALLS === "1") await app.execute(CALLS_HOOK);
  if (process.env.KESTRO_BENCH_QUEUE_CSS) await addPageSheet(app, process.env.KESTRO_BENCH_QUEUE_CSS);
  const { web: webPid, app: appPid, net: netPid } = pidsOf(app);
  if (!webPid || !appPid) throw new Error("no application or web process found");

  /** Drops the folder on a gallery, waits for its rows, then times the first `timed` rows sent. */
  const queue = async (label, folder, count, id, timed) => {
    step(`${label}: ${count} rows`);
    await app.execute("window.__KESTRO_DROPZONE__(null)");
    await app.execute("window.__KESTRO_DROPZONE__(arguments[0])", [{ kind: "gallery", id, nome: `Fila ${label}` }]);
    await app.find("[data-testid=upload-test-hook] .dropzone");
    const since = await fakeNow();
    await app.execute(FRAME_MARK);
    const t0 = Date.now();
    await dropOnZone(app, [folder], async () => (await rowsOf(id)) >= count);
    const fillMs = Date.now() - t0;
    if (process.env.KESTRO_BENCH_QUEUE_CLOSE_PANEL === "1")
      await app.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
    const fill = await app.execute(FRAME_MARK);
    const cpu0 = runNs(webPid);
    const wait0 = runNs(webPid, 1);
    const appCpu0 = runNs(appPid);
    const whole0 = { web: cpuMs(webPid), net: cpuMs(netPid), app: cpuMs(appPid), self: process.cpuUsage() };
    await app.execute(CALLS_SWITCH, [true]);
    const perfDir = process.env.KESTRO_BENCH_QUEUE_PERF;
    const perf = perfDir
      ? spawn(
          "perf",
          ["record", "-q", "-F", "999", "-g", "-p", String(webPid), "-o", path.join(perfDir, `perf-${label}.data`)],
          {
            stdio: "ignore",
          },
        )
      : null;
    const w0 = performance.now();
    let sent = [];
    for (const end = Date.now() + 1_800_000; ; await sleep(250)) {
      sent = await sentAfter(since);
      if (sent.length >= timed) break;
      if (Date.now() > end) throw new Error(`${label}: only ${sent.length} rows sent`);
      if (sent.length === 0) {
        const failed = await sql(
          `SELECT error FROM upload_queue WHERE target_id=${id} AND status='error' LIMIT 1;`,
        ).catch(() => "");
        if (failed) throw new Error(`${label}: rows failed: ${failed}`);
      }
    }
    const mainMsPerS = (runNs(webPid) - cpu0) / 1e6 / ((performance.now() - w0) / 1000);
    const waitMsPerS = (runNs(webPid, 1) - wait0) / 1e6 / ((performance.now() - w0) / 1000);
    const appMsPerS = (runNs(appPid) - appCpu0) / 1e6 / ((performance.now() - w0) / 1000);
    const wholeS = (performance.now() - w0) / 1000;
    if (perf) {
      perf.kill("SIGINT");
      await new Promise((r) => perf.once("exit", r));
    }
    const calls = await app.execute(CALLS_SWITCH, [false]);
    if (calls) callTimes.push([label, calls, timed]);
    const selfUse = process.cpuUsage(whole0.self);
    const whole = {
      web: (cpuMs(webPid) - whole0.web) / wholeS,
      net: (cpuMs(netPid) - whole0.net) / wholeS,
      app: (cpuMs(appPid) - whole0.app) / wholeS,
      self: (selfUse.user + selfUse.system) / 1000 / wholeS,
    };
    const sending = await app.execute(FRAME_MARK);
    const byEnd = (list) => [...list].sort((a, b) => a.end - b.end);
    const spanOf = (rows) => Math.max(...rows.map((e) => e.end)) - Math.min(...rows.map((e) => e.start));
    const firstTimed = byEnd(sent).slice(0, timed);
    const span = spanOf(firstTimed);
    // the second hundred, where the queue has them
    let secondPerS = null;
    if (count >= 2 * timed) {
      for (const end = Date.now() + 1_800_000; ; await sleep(250)) {
        sent = await sentAfter(since);
        if (sent.length >= 2 * timed) break;
        if (Date.now() > end) throw new Error(`${label}: only ${sent.length} rows sent`);
      }
      const second = byEnd(sent).slice(timed, 2 * timed);
      secondPerS = timed / (spanOf(second) / 1000);
    }
    const r = {
      label,
      count,
      timed,
      rowsPerS: timed / (span / 1000),
      fillMs,
      fillGap: fill.longest,
      sendGap: sending.longest,
      mainMsPerS,
      appMsPerS,
      waitMsPerS,
      whole,
      secondPerS,
      load: loadAverage(),
    };
    step(
      `${label}: ${r.rowsPerS.toFixed(1)} rows/s, longest frame gap ${r.fillGap.toFixed(0)} ms queueing, ` +
        `${r.sendGap.toFixed(0)} ms sending, web main thread ${r.mainMsPerS.toFixed(0)} ms/s (waiting for a core ${r.waitMsPerS.toFixed(0)} ms/s), application main thread ${r.appMsPerS.toFixed(0)} ms/s`,
    );
    results.push(r);
    return r;
  };

  await queue("curta", shortFolder, SHORT, SHORT_GALLERY, TIMED);
  // every short row done before the long queue comes: nothing of the first queue is left in flight
  for (const end = Date.now() + 600_000; ; await sleep(250)) {
    const left = await sql(
      `SELECT COUNT(*) FROM upload_queue WHERE target_id=${SHORT_GALLERY} AND status IN ('pending','resizing','uploading');`,
    );
    if (Number(left) === 0) break;
    if (Date.now() > end) throw new Error(`short queue: ${left} rows left`);
  }
  fakes.forgetObjects(`galerias/${SHORT_GALLERY}/`);
  await queue("longa", longFolder, LONG, LONG_GALLERY, TIMED);

  // ---- the spinners alone: every answer held back, the rows in flight waiting -------------------
  step("answers held: the spinners alone");
  await setAnswerMode(fakes, "hold", 1_000_000);
  try {
    // the rows in flight have stopped once no row has ended for two seconds
    for (let last = -1, still = 0; still < 8; await sleep(250)) {
      const n = (await uploadsControl(fakes)).timeline.length;
      still = n === last ? still + 1 : 0;
      last = n;
    }
    const measured = async () => {
      await sleep(1000);
      const t0 = performance.now();
      const c0 = { main: runNs(webPid), web: cpuMs(webPid), app: cpuMs(appPid) };
      await sleep(5000);
      const sec = (performance.now() - t0) / 1000;
      return {
        main: (runNs(webPid) - c0.main) / 1e6 / sec,
        web: (cpuMs(webPid) - c0.web) / sec,
        app: (cpuMs(appPid) - c0.app) / sec,
      };
    };
    // turning, and in view: the element at a spinner's centre is the spinner itself
    const spinners = await app.execute(`
      const all = [...document.querySelectorAll(".spinner")];
      const inView = all.filter((e) => {
        const r = e.getBoundingClientRect();
        const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return r.width > 0 && (at === e || e.contains(at));
      });
      return { turning: document.getAnimations().filter((a) => a.animationName === "spinner-turn").length, inView: inView.length };`);
    const turning = await measured();
    const removeSheet = await addPageSheet(app, ".spinner { animation: none !important }");
    const still = await measured();
    await removeSheet();
    heldFloor = { spinners, turning, still, load: loadAverage() };
  } finally {
    await setAnswerMode(fakes, "normal", 1).catch(() => {});
    await releaseAnswers(fakes).catch(() => {});
  }
} finally {
  await s.stop();
  rmSync(dir, { recursive: true, force: true });
}

// ---- figures -----------------------------------------------------------------------------------
const [a, b] = results;
const col = (v, d = 1) => (typeof v === "number" ? v.toFixed(d) : String(v)).padStart(12);
console.log(
  `bench_queue: small JPEGs (320x240) dropped as a folder on a gallery, loopback fakes; rows timed: the first ${TIMED} sent`,
);
console.log(`${"".padEnd(44)}${col(`${a.count} rows`)}${col(`${b.count} rows`)}${col("ratio")}`);
console.log(
  `${"rows per second (fake's clock)".padEnd(44)}${col(a.rowsPerS)}${col(b.rowsPerS)}${col(b.rowsPerS / a.rowsPerS, 2)}`,
);
console.log(
  `${"longest frame gap while queueing (ms)".padEnd(44)}${col(a.fillGap, 0)}${col(b.fillGap, 0)}${col(b.fillGap / a.fillGap, 2)}`,
);
console.log(
  `${"longest frame gap while sending (ms)".padEnd(44)}${col(a.sendGap, 0)}${col(b.sendGap, 0)}${col(b.sendGap / a.sendGap, 2)}`,
);
console.log(
  `${"web main thread while sending (ms/s)".padEnd(44)}${col(a.mainMsPerS, 0)}${col(b.mainMsPerS, 0)}${col(b.mainMsPerS / a.mainMsPerS, 2)}`,
);
console.log(
  `${"web main thread waiting for a core (ms/s)".padEnd(44)}${col(a.waitMsPerS, 0)}${col(b.waitMsPerS, 0)}${col(b.waitMsPerS / a.waitMsPerS, 2)}`,
);
console.log(
  `${"application main thread while sending (ms/s)".padEnd(44)}${col(a.appMsPerS, 0)}${col(b.appMsPerS, 0)}${col(b.appMsPerS / a.appMsPerS, 2)}`,
);
console.log(
  `${"from the drop to every row queued (s)".padEnd(44)}${col(a.fillMs / 1000)}${col(b.fillMs / 1000)}${col(b.fillMs / a.fillMs, 2)}`,
);
console.log("diagnostics:");
console.log(
  `${"  rows per second, the second hundred".padEnd(44)}${col(a.secondPerS ?? "-")}${col(b.secondPerS ?? "-")}${col(a.secondPerS && b.secondPerS ? b.secondPerS / a.secondPerS : "-", 2)}`,
);
for (const [key, what] of [
  ["web", "web process, all threads (ms/s)"],
  ["net", "network process, all threads (ms/s)"],
  ["app", "application, all threads (ms/s)"],
  ["self", "this process: bench and fakes (ms/s)"],
])
  console.log(
    `${`  ${what}`.padEnd(44)}${col(a.whole[key], 0)}${col(b.whole[key], 0)}${col(b.whole[key] / a.whole[key], 2)}`,
  );
for (const [label, calls, timed] of callTimes) {
  console.log(
    `  calls to the shell while the first ${timed} rows were sent, ${label}: count per row, mean and longest ms`,
  );
  for (const [key, e] of Object.entries(calls).sort((x, y) => y[1].ms - x[1].ms))
    console.log(
      `    ${key.padEnd(64)}${(e.n / timed).toFixed(2).padStart(8)}${(e.ms / e.n).toFixed(1).padStart(8)}${e.max.toFixed(0).padStart(8)}`,
    );
}
if (heldFloor) {
  const { spinners, turning, still } = heldFloor;
  console.log(
    `every answer held back (nothing sent; ${spinners.turning} spinners turning, ${spinners.inView} of them in view): ms/s turning, still, difference`,
  );
  for (const [key, what] of [
    ["main", "web main thread"],
    ["web", "web process, all threads"],
    ["app", "application, all threads"],
  ])
    console.log(
      `${`  ${what}`.padEnd(44)}${col(turning[key], 0)}${col(still[key], 0)}${col(turning[key] - still[key], 0)}`,
    );
  const cost = turning.web + turning.app - still.web - still.app;
  const cores = os.availableParallelism();
  console.log(
    `  the spinners alone: ${cost.toFixed(0)} ms/s of CPU, ${((cost / (cores * 1000)) * 100).toFixed(0)} % of the ${cores} cores of this run (load ${heldFloor.load})`,
  );
}
console.log(`load average when the rows were timed: ${a.count} rows ${a.load}; ${b.count} rows ${b.load}`);
const gap = Math.max(a.fillGap, a.sendGap, b.fillGap, b.sendGap);
console.log(
  `goals: rows/s independent of queue length (ratio ${(b.rowsPerS / a.rowsPerS).toFixed(2)}, goal >= 0.9) -> ${b.rowsPerS / a.rowsPerS >= 0.9 ? "met" : "not met"}; ` +
    `no frame gap > 100 ms (longest ${gap.toFixed(0)} ms) -> ${gap <= 100 ? "met" : "not met"}`,
);
