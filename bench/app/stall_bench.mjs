// Stalls of the UI thread: the longest gap between main-loop ticks of the application while the
// page runs 50 RAW previews and a walk of a 10,000-file folder tree at once, beside the same
// span with no work. Goal: no stall longer than 50 ms. KESTRO_BENCH_BINARY runs another build of
// the end-to-end application (an earlier one, for a before/after in one sitting).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { AppSession, e2eBinary } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const fixtures = process.env.KESTRO_BENCH_FIXTURES;
const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-stall-"));
execFileSync(fixtures, [dir, "50", "1600", "1200", "10000"]);
const raws = Array.from({ length: 50 }, (_, i) => path.join(dir, "raw", `foto_${i}.dng`));

const app = await new AppSession().start({ binary: process.env.KESTRO_BENCH_BINARY || e2eBinary });
// A loaded machine may take minutes over the work: the script's answer is awaited without the
// harness's one-minute limit (and nothing else talks to the application meanwhile).
await app.cmd("POST", "/timeouts", { script: 1800000 });
const executeAsync = (script, args) => app.executeAsyncLong(script, args);
try {
  const measure = (work) =>
    executeAsync(
      `const [raws, tree, work, done] = arguments;
       const ipc = window.__KESTRO_IPC__;
       (async () => {
         await ipc.invoke("e2e_stall_meter", { start: true });
         const t0 = performance.now();
         let previews = 0, found = 0;
         if (work) {
           const jobs = work.includes("raw") ? raws.map((p) => ipc.invoke("read_raw_thumb_data_url", { path: p, max: 1024 }).then(() => previews++)) : [];
           if (work.includes("walk")) jobs.push(ipc.invoke("expand_dropped_paths", { paths: [tree], exts: ["jpg"] }).then((r) => (found = r.length)));
           await Promise.all(jobs);
         } else {
           await new Promise((r) => setTimeout(r, 1500));
         }
         const ms = performance.now() - t0;
         const meter = await ipc.invoke("e2e_stall_meter", { start: false });
         done({ ms, previews, found, ...meter });
       })().catch((e) => done({ error: String(e) }));`,
      [raws, path.join(dir, "tree"), work],
    );
  const idle = await measure("");
  const busy = await measure("raw+walk");
  if (busy.error || idle.error) throw new Error(busy.error ?? idle.error);
  // A stall is split into the wait for a processor (the machine's other work had the cores) and
  // the rest (the UI thread's own work or blocking); the longest own stretch of processor time
  // between two ticks is given too.
  // (An earlier build's meter gives the stall alone.)
  const f = (v) => (v === undefined ? "n/a" : v.toFixed(1));
  const split = (m) =>
    `longest stall ${f(m.maxGapMs)} ms (of it ${f(m.waitInMaxGapMs)} ms waiting for a processor); ` +
    `longest stall less processor wait ${f(m.maxOwnGapMs)} ms; longest UI-thread work between ticks ${f(m.maxBusyMs)} ms`;
  console.log(`load average ${os.loadavg()[0].toFixed(1)} on ${os.availableParallelism()} cores`);
  console.log(`no work: ${split(idle)} over ${idle.ms.toFixed(0)} ms (${idle.ticks} ticks)`);
  console.log(
    `50 RAW previews + walk of 10,000 files (${busy.previews} previews, ${busy.found} images found): ` +
      `${split(busy)} over ${busy.ms.toFixed(0)} ms (${busy.ticks} ticks)`,
  );
  console.log(
    `ratio work / no work: ${(busy.maxGapMs / idle.maxGapMs).toFixed(2)}; goal: no stall > 50 ms — ` +
      `${busy.maxGapMs <= 50 ? "met" : "NOT met"}; less processor wait — ${busy.maxOwnGapMs === undefined ? "n/a" : busy.maxOwnGapMs <= 50 ? "met" : "NOT met"}`,
  );
  if (process.env.KESTRO_BENCH_DETAIL) {
    for (const w of ["raw", "walk"]) console.log(w, JSON.stringify(await measure(w)));
  }
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
