// The pixel pipeline on a 24 MP image (ms per megapixel) and the edit pool on 20 photos of 24 MP
// (photos per minute, two workers against one at a time), in Chromium and in the application
// window, beside single-thread vips (linear + recomb), an ImageMagick chain and vipsthumbnail.
// Decoding and encoding stay outside the pipeline timings. Beside each engine's pool runs, at the
// same moment: vipsthumbnail (one thread each) two at a time against one at a time, which is what
// this machine gives two busy threads; and the CPU and run-queue wait of the engine's threads.
// One job on the page is also timed decoding at full size and scaling while drawing, beside the
// jobs' decoding straight to the output size.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { AppSession } from "../../e2e/app/harness.mjs";
import { CHROMIUM, CHROMIUM_FLAGS, startPageServer } from "../../e2e/browser/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const W = 6000;
const H = 4000;
const MP = (W * H) / 1e6;
const PHOTOS = 20;
const MAX_EDGE = 1600;
// BENCH_PIXELS_POOL_ONLY=1 runs only the edit pool half
const POOL_ONLY = process.env.BENCH_PIXELS_POOL_ONLY === "1";
// BENCH_PIXELS_ADJUST_ONLY=1 runs only the applyAdjustments half (no pool, no thumbnails)
const ADJUST_ONLY = process.env.BENCH_PIXELS_ADJUST_ONLY === "1" && !POOL_ONLY;

const auto = { gainR: 1.05, gainG: 1, gainB: 0.95, black: 0.02, white: 0.98 };
const sets = {
  "(a) linear": {
    adj: { autoLevels: true, autoColor: true, exposure: 10, temperature: 10, tint: 5, contrast: 15, saturation: 10 },
    auto,
  },
  "(b) every tone and colour field": {
    adj: {
      autoLevels: true,
      autoColor: true,
      temperature: 8,
      tint: -4,
      exposure: 6,
      contrast: 12,
      highlights: -10,
      shadows: 12,
      whites: 6,
      blacks: -6,
      clarity: 10,
      vibrance: 14,
      saturation: 6,
      vignette: -15,
    },
    auto,
  },
  "(c) Retoque avançado": { adj: {}, auto, look: "Retoque avançado" },
};

// ---- references ------------------------------------------------------------------------------

const tmp = mkdtempSync("/dev/shm/kestro-bench-pixels-");
function run(cmd, args, env = {}) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { env: { ...process.env, ...env }, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${r.stderr}`);
  return performance.now() - t0;
}
const best = (n, fn) => Math.min(...Array.from({ length: n }, fn));

function references() {
  const ppm = join(tmp, "in.ppm");
  const header = Buffer.from(`P6\n${W} ${H}\n255\n`);
  const px = Buffer.alloc(W * H * 3);
  let seed = 7;
  for (let i = 0; i < px.length; i += 3) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const n = ((seed >>> 16) & 31) - 16;
    const v = (((i / 3) % W) / W) * 60;
    px[i] = 170 + v + n;
    px[i + 1] = 120 + v * 0.8 + n;
    px[i + 2] = 95 + v * 0.6 + n;
  }
  writeFileSync(ppm, Buffer.concat([header, px]));
  const v = join(tmp, "in.v");
  run("vips", ["copy", ppm, v]);
  // saturation 10 % as a colour matrix around Rec. 601 luma
  const s = 1.1;
  const l = [0.299, 0.587, 0.114];
  const rows = [0, 1, 2].map((r) => l.map((c, k) => ((1 - s) * c + (k === r ? s : 0)).toFixed(6)).join(" "));
  writeFileSync(join(tmp, "sat.mat"), `3 3\n${rows.join("\n")}\n`);
  run("vips", ["copy", v, `${JPEG}[Q=90]`]);
  const thumbs = ADJUST_ONLY
    ? 0
    : run("sh", [
        "-c",
        `for i in $(seq ${PHOTOS}); do vipsthumbnail ${JPEG} --size ${MAX_EDGE} -o ${tmp}/t%s.jpg || exit 1; done`,
      ]);
  const thumbsPerMin = ADJUST_ONLY ? NaN : (PHOTOS * 60000) / thumbs;
  if (POOL_ONLY) return { thumbsPerMin };
  const one = { VIPS_CONCURRENCY: "1" };
  const vipsMs = best(
    3,
    () =>
      run("vips", ["linear", "--uchar", "--", v, join(tmp, "l.v"), "1.16 1.10 1.05", "-8 0 8"], one) +
      run("vips", ["recomb", join(tmp, "l.v"), join(tmp, "out.v"), join(tmp, "sat.mat")], one),
  );
  const im = { MAGICK_THREAD_LIMIT: "1", OMP_NUM_THREADS: "1" };
  const imTone = best(2, () =>
    run(
      "convert",
      [
        ppm,
        "-level",
        "2%,98%",
        "-brightness-contrast",
        "5x12",
        "-modulate",
        "100,110",
        "-sigmoidal-contrast",
        "2x50%",
        join(tmp, "b.ppm"),
      ],
      im,
    ),
  );
  // smoothing blended back over the original, then the fine detail sharpened (a selective blur
  // takes minutes here)
  const imRetouch = best(1, () =>
    run(
      "convert",
      [
        ppm,
        "(",
        "+clone",
        "-blur",
        "0x3",
        ")",
        "-compose",
        "blend",
        "-define",
        "compose:args=60",
        "-composite",
        "-unsharp",
        "0x1+0.5",
        join(tmp, "c.ppm"),
      ],
      im,
    ),
  );
  return { vipsMs, imTone, imRetouch, thumbsPerMin };
}

const JPEG = join(tmp, "photo.jpg");

/** vipsthumbnail on one thread each: `lanes` shell loops side by side sharing PHOTOS photos. */
function vipsLanes(lanes) {
  const t0 = performance.now();
  const per = PHOTOS / lanes;
  const loops = Array.from(
    { length: lanes },
    (_, l) =>
      new Promise((resolve, reject) => {
        const p = spawn(
          "sh",
          [
            "-c",
            `for i in $(seq ${per}); do vipsthumbnail ${JPEG} --size ${MAX_EDGE} -o ${tmp}/l${l}-%s.jpg || exit 1; done`,
          ],
          {
            env: { ...process.env, VIPS_CONCURRENCY: "1" },
            stdio: "ignore",
          },
        );
        p.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`vipsthumbnail lane ended with ${code}`))));
      }),
  );
  return Promise.all(loops).then(() => (PHOTOS * 60000) / (performance.now() - t0));
}

// ---- where the engine's time goes: CPU and run-queue wait per thread ---------------------------

function processes() {
  return execFileSync("ps", ["-eo", "pid=,ppid=,args="], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((l) => {
      const m = /^\s*(\d+)\s+(\d+)\s+(.*)$/.exec(l);
      return { pid: Number(m[1]), ppid: Number(m[2]), args: m[3] };
    });
}

function descendants(pid) {
  const all = processes();
  const out = [];
  const walk = (p) => {
    for (const c of all.filter((x) => x.ppid === p)) {
      out.push(c);
      walk(c.pid);
    }
  };
  walk(pid);
  return out;
}

/** tid -> {comm, run, wait} in ms and minor page faults, for every thread of the processes. */
function threadClock(pids) {
  const out = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const comm = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
        const [run, wait] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").trim().split(/\s+/).map(Number);
        // minor page faults: each first touch of fresh memory, costly on a virtual machine
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const faults = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[7]);
        out.set(`${pid}/${tid}`, { comm, run: run / 1e6, wait: wait / 1e6, faults });
      } catch {
        /* the thread ended */
      }
    }
  }
  return out;
}

/** Samples the threads' clocks every 250 ms until stop(), keeping each thread's last reading
 *  (workers end with their pool, before the run returns). */
function threadWatch(pids) {
  const first = threadClock(pids());
  const last = new Map(first);
  const timer = setInterval(() => {
    for (const [k, v] of threadClock(pids())) last.set(k, v);
  }, 250);
  return {
    stop() {
      clearInterval(timer);
      for (const [k, v] of threadClock(pids())) last.set(k, v);
      return threadUse(first, last);
    },
  };
}

/** Between two clocks: the busiest threads [{comm, threads, run, wait}] per thread name, and the
 *  run and run-queue wait of all threads (ms) and their page faults. */
function threadUse(before, after) {
  const groups = new Map();
  let total = 0;
  let waited = 0;
  let faults = 0;
  for (const [k, a] of after) {
    const b = before.get(k) ?? { run: 0, wait: 0, faults: 0 };
    const run = a.run - b.run;
    const wait = a.wait - b.wait;
    total += run;
    waited += wait;
    faults += a.faults - b.faults;
    if (run < 50) continue;
    const g = groups.get(a.comm) ?? { comm: a.comm, threads: 0, run: 0, wait: 0 };
    g.threads += 1;
    g.run += run;
    g.wait += wait;
    groups.set(a.comm, g);
  }
  return { groups: [...groups.values()].sort((x, y) => y.run - x.run).slice(0, 6), run: total, wait: waited, faults };
}

const load = () => loadavg()[0].toFixed(1);

/** The pool's two runs in one engine, each beside vipsthumbnail at that moment; pids() names the
 *  engine's processes whose threads are measured. */
async function poolRuns(call, pids) {
  await call("preparePoolPhoto", [W, H]);
  const decodeLoad = load();
  const runs = { decode: { ...(await call("benchDecode", [5, W, H, MAX_EDGE])), load: `${decodeLoad}→${load()}` } };
  for (const workers of [1, 2]) {
    const vips = await vipsLanes(workers);
    const loadBefore = load();
    const watch = threadWatch(pids);
    const r = await call("benchPool", [PHOTOS, W, H, MAX_EDGE, workers]);
    const threads = watch.stop();
    runs[workers] = { ...r, vips, load: `${loadBefore}→${load()}`, threads };
  }
  return runs;
}

// ---- the engines -------------------------------------------------------------------------------

const PROBE_IMPORT = "/assets/edit-probe.js";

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
    const out = {};
    for (const [name, s] of POOL_ONLY ? [] : Object.entries(sets)) {
      out[name] = await page.evaluate(
        ([w, h, set]) => window.__kestroEditProbe.timeAdjustments(w, h, set.adj, set.auto, 3, set.look ?? ""),
        [W, H, s],
      );
    }
    if (ADJUST_ONLY) return out;
    const browser = processes().find((p) => p.args.includes(profile) && !p.args.includes("--type="));
    const renderers = () =>
      browser
        ? descendants(browser.pid)
            .filter((p) => p.args.includes("--type=renderer"))
            .map((p) => p.pid)
        : [];
    out.pool = await poolRuns(
      (name, args) => page.evaluate(([n, a]) => window.__kestroEditProbe[n](...a), [name, args]),
      renderers,
    );
    printPool("Chromium", out.pool);
    return out;
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A probe call in the window runs as a job the page keeps on window.__kestroBenchJobs: one short
// call starts it (on a timer, so that call is answered before the work holds the page's thread)
// and small calls read its state until the page shows it finished, then read its outcome. No
// driver call stays open across a job. A web process that ends under a pending call makes the
// driver answer that call with "Could not parse script result" and end the session ("page crash
// or hang"): the job is then run again in a new window, and the run says so.
const START_JOB = `const [id, p, name, args] = arguments;
  const jobs = (window.__kestroBenchJobs ??= {});
  if (!jobs[id]) {
    jobs[id] = { state: "running" };
    setTimeout(() =>
      import(p)
        .then(() => window.__kestroEditProbe[name](...args))
        .then((v) => (jobs[id] = { state: "done", v: JSON.stringify(v) }), (e) => (jobs[id] = { state: "failed", v: String(e) })),
    );
  }
  return true;`;
const JOB_STATE = "return window.__kestroBenchJobs?.[arguments[0]]?.state ?? 'missing';";
const JOB_OUTCOME = `const j = window.__kestroBenchJobs[arguments[0]];
  delete window.__kestroBenchJobs[arguments[0]];
  return j;`;

class WindowLost extends Error {}

/** The application window the probe calls run in, opened again when its page or session is lost. */
class ProbeWindow {
  async open() {
    this.app = await new AppSession().start();
    await this.app.cmd("POST", "/timeouts", { script: 3600000 });
    this.jobs = 0;
  }

  close() {
    return this.app?.stop();
  }

  /** The web processes under the application now. */
  webProcesses() {
    const ui = this.app?.appProcess();
    return ui
      ? descendants(ui.pid)
          .filter((p) => /WebKitWebProcess/.test(p.args))
          .map((p) => p.pid)
      : [];
  }

  /** One small page call; a failed one is WindowLost when the session is gone, else tried again. */
  async page(script, args) {
    for (let tries = 1; ; tries++) {
      try {
        return await this.app.cmdLong("/execute/sync", { script, args });
      } catch (err) {
        const alive = await this.app.cmd("GET", "/url").then(
          () => true,
          () => false,
        );
        if (!alive) throw new WindowLost(err.message);
        if (tries === 5) throw err;
        console.log(`  (window: a page call failed: ${err.message}; load average ${load()}; made again)`);
        await sleep(250);
      }
    }
  }

  async job(name, args) {
    const id = ++this.jobs;
    await this.page(START_JOB, [id, PROBE_IMPORT, name, args]);
    let state;
    do {
      await sleep(250);
      state = await this.page(JOB_STATE, [id]);
    } while (state === "running");
    if (state === "missing") throw new WindowLost("the page was loaded again during the job");
    const out = await this.page(JOB_OUTCOME, [id]);
    if (out.state === "failed") throw new Error(`${name}: ${out.v}`);
    return JSON.parse(out.v);
  }

  /** Runs the job; a window lost under it is reported, replaced and the job run again (twice at most). */
  async call(name, args) {
    for (let attempt = 1; ; attempt++) {
      const web = this.webProcesses();
      try {
        return await this.job(name, args);
      } catch (err) {
        if (!(err instanceof WindowLost) || attempt === 3) throw err;
        const ended = web.filter((pid) => !existsSync(`/proc/${pid}`));
        console.log(
          `  (window lost during ${name}: ${err.message}; web process ${web.join(",") || "?"} ${ended.length ? "ended" : "still running"}; ` +
            `load average ${load()}; the job runs again in a new window)`,
        );
        const tail = this.app.output.trim().split("\n").slice(-5).join(" | ");
        if (tail) console.log(`  (its last output: ${tail})`);
        await this.close();
        await this.open();
      }
    }
  }
}

async function inWindow() {
  const win = new ProbeWindow();
  await win.open();
  try {
    const call = (name, args) => win.call(name, args);
    const out = {};
    // one pass per job, so no job holds the page's thread for more than one pass
    for (const [name, s] of POOL_ONLY ? [] : Object.entries(sets)) {
      const passes = [];
      for (let r = 0; r < 3; r++) passes.push(await call("timeAdjustments", [W, H, s.adj, s.auto, 1, s.look ?? ""]));
      out[name] = Math.min(...passes);
    }
    if (ADJUST_ONLY) return out;
    out.pool = await poolRuns(call, () => win.webProcesses());
    printPool("WebKitGTK", out.pool);
    return out;
  } finally {
    await win.close();
  }
}

function printPool(label, r) {
  const [one, two] = [r[1], r[2]];
  console.log(
    `  ${label.padEnd(10)} 2 workers ${two.perMinute.toFixed(1).padStart(6)}   one at a time ${one.perMinute.toFixed(1).padStart(6)}   ratio ${(two.perMinute / one.perMinute).toFixed(2)}` +
      `   (JPEG ${(two.jpegBytes / 1e6).toFixed(1)} MB; load average ${one.load} / ${two.load})`,
  );
  console.log(
    `  ${"".padEnd(10)} same moments, vipsthumbnail one thread each: 2 at a time ${two.vips.toFixed(1).padStart(6)}   one at a time ${one.vips.toFixed(1).padStart(6)}   ratio ${(two.vips / one.vips).toFixed(2)}`,
  );
  console.log(
    `  ${"".padEnd(10)} one job on the page, ms per photo: decoded at the output size ${r.decode.scaled.toFixed(0)}, ` +
      `decoded at full size and scaled while drawing ${r.decode.full.toFixed(0)} (load average ${r.decode.load})`,
  );
  const stages = Object.keys(one.stages)
    .map((k) => `${k} ${(one.stages[k] / PHOTOS).toFixed(0)}/${(two.stages[k] / PHOTOS).toFixed(0)}`)
    .join("  ");
  console.log(`  ${"".padEnd(10)} ms per photo inside the worker, one at a time / 2 workers: ${stages}`);
  for (const [n, run] of [
    ["one at a time", one],
    ["2 workers", two],
  ]) {
    const th = run.threads;
    const t = th.groups
      .map((g) => `${g.comm}×${g.threads} cpu ${(g.run / 1000).toFixed(1)} s wait ${(g.wait / 1000).toFixed(1)} s`)
      .join("; ");
    console.log(
      `  ${"".padEnd(10)} ${n}: wall ${(run.wallMs / 1000).toFixed(1)} s, all threads cpu ${(th.run / 1000).toFixed(1)} s (${(th.run / PHOTOS).toFixed(0)} ms per photo), ` +
        `waiting for a CPU ${(th.wait / 1000).toFixed(1)} s, page faults ${(th.faults / PHOTOS).toFixed(0)} per photo; busiest: ${t}`,
    );
  }
}

try {
  const ref = references();
  console.log(
    `edit pool, ${PHOTOS} JPEGs of ${MP} MP at maxEdge ${MAX_EDGE}, photos per minute (load average before→after each run):`,
  );
  const chrome = await inChromium();
  const webkit = await inWindow();
  if (!ADJUST_ONLY)
    console.log(
      `  reference: vipsthumbnail --size ${MAX_EDGE}, one after another (its own threads): ${ref.thumbsPerMin.toFixed(1)} photos per minute`,
    );
  if (!POOL_ONLY) {
    const vipsPerMp = ref.vipsMs / MP;
    const line = (label, c, w, refLabel, refValue) =>
      console.log(
        `${label.padEnd(34)} Chromium ${c.toFixed(1).padStart(7)}   WebKitGTK ${w.toFixed(1).padStart(7)}   ${refLabel} ${refValue.toFixed(1).padStart(7)}   ratio ${(c / refValue).toFixed(2)} / ${(w / refValue).toFixed(2)}`,
      );
    console.log(`applyAdjustments on ${W}×${H} (${MP} MP), ms per megapixel, one thread:`);
    line("(a) linear set", chrome["(a) linear"], webkit["(a) linear"], "vips linear+recomb", vipsPerMp);
    line(
      "(b) every tone and colour field",
      chrome["(b) every tone and colour field"],
      webkit["(b) every tone and colour field"],
      "convert chain",
      ref.imTone / MP,
    );
    line(
      "(c) Retoque avançado",
      chrome["(c) Retoque avançado"],
      webkit["(c) Retoque avançado"],
      "convert chain",
      ref.imRetouch / MP,
    );
  }
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
