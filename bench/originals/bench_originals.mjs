// The Esteira's search of originals in the application window: findLocalOriginals (the page call
// through the native command) over 10,000 files in folders down to depth 6 for 500 photo stems,
// beside the same native search timed alone in its own process (originals_walk) and find(1) with
// the same names as -iname alternatives, interleaved round by round; then the matching of 2,000
// photos against the 10,000 files that match them, beside the plain filter per photo.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { AppSession } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const ROUNDS = 7;
const PHOTOS = 2000;
const STEMS = 500;
const PROBE = "/assets/edit-probe.js";
const walker =
  process.env.ORIGINALS_WALK ?? path.join(process.env.KESTRO_BUILD_DIR ?? "build", "bench/originals/originals_walk");

// 2,000 photos, each with 5 files: the camera RAW and JPEG on a card, an "_original" copy among
// the edited ones, and a RAW and JPEG in a backup five folders down (depth 6 counting the root's
// own files as depth 1, as find does) = 10,000 files.
const root = mkdtempSync(path.join(os.tmpdir(), "kestro-bench-originals-"));
const stemOf = (n) => `FORM_${String(n).padStart(4, "0")}`;
function makeTree() {
  for (let n = 0; n < PHOTOS; n++) {
    const s = stemOf(n);
    const card = path.join(root, `cartao${n % 8}`, "DCIM", `${100 + (n % 3)}CANON`);
    const edited = path.join(root, "entregas", `turma${n % 10}`, "selecionadas", "editadas");
    const backup = path.join(root, "backup", "2025", `turma${n % 10}`, `dia${n % 4}`, `cartao${n % 8}`);
    for (const [dir, name] of [
      [card, `${s}.CR2`],
      [card, `${s}.JPG`],
      [edited, `${s.toLowerCase()}_original.jpg`],
      [backup, `${s}.JPG`],
      [backup, `${s}.CR2`],
    ]) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(path.join(dir, name), "");
    }
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => os.loadavg()[0].toFixed(1);

function timeFind(names) {
  const args = [root, "-maxdepth", "6", "-type", "f", "("];
  names.forEach((n, i) => args.push(...(i ? ["-o"] : []), "-iname", `${n}.*`));
  args.push(")");
  const t0 = performance.now();
  const r = spawnSync("find", args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  const ms = performance.now() - t0;
  if (r.status !== 0) throw new Error(`find: ${r.stderr}`);
  return { ms, matches: r.stdout.split("\n").filter(Boolean).length };
}

function timeNative(namesFile) {
  const [ms, matches, cpu] = execFileSync(walker, [root, namesFile], { encoding: "utf8" })
    .trim()
    .split(" ")
    .map(Number);
  return { ms, matches, cpu };
}

/** CPU ms used so far by every thread of the processes (schedstat). */
function cpuOf(pids) {
  let total = 0;
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        total += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]) / 1e6;
      } catch {
        /* the thread ended */
      }
    }
  }
  return total;
}

/** The application's processes: the one the driver started and its children (web, network). */
function appPids() {
  const ui = app.appProcess();
  if (!ui) return [];
  const rows = execFileSync("ps", ["-eo", "pid=,ppid="], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((l) => l.trim().split(/\s+/).map(Number));
  return [ui.pid, ...rows.filter(([, ppid]) => ppid === ui.pid).map(([pid]) => pid)];
}

const app = new AppSession();
try {
  makeTree();
  // every fourth photo: 500 stems; the page also asks for each "_original" twin, and so do the others
  const stems = Array.from({ length: STEMS }, (_, i) => stemOf(i * 4).toLowerCase());
  const names = stems.flatMap((s) => [s, `${s}_original`]);
  const namesFile = path.join(root, "names.txt");
  writeFileSync(namesFile, names.join("\n") + "\n");

  await app.start();
  const page = async (fn, args) => {
    const r = await app.executeAsync(
      `const [p, fn, args, done] = arguments;
       import(p).then(() => window.__kestroEditProbe.originals[fn](...args)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, v: String(e) }));`,
      [PROBE, fn, args],
    );
    if (!r.ok) throw new Error(r.v);
    return r.v;
  };

  // one of each first (folders in the cache, the probe loaded), then rounds in turning order
  const warm = [timeNative(namesFile), await page("timeFindLocal", [[root], stems]), timeFind(names)];
  const counts = warm.map((w) => w.matches);
  const loadBefore = load();
  const pids = appPids();
  const t = { page: [], native: [], find: [] };
  const cpu = { page: [], native: [] };
  const steps = {
    native: async () => {
      const r = timeNative(namesFile);
      cpu.native.push(r.cpu);
      return r.ms;
    },
    page: async () => {
      const c0 = cpuOf(pids);
      const r = await page("timeFindLocal", [[root], stems]);
      cpu.page.push(cpuOf(pids) - c0);
      return r.ms;
    },
    find: async () => timeFind(names).ms,
  };
  const order = ["native", "page", "find"];
  for (let r = 0; r < ROUNDS; r++) {
    for (let k = 0; k < order.length; k++) {
      const which = order[(r + k) % order.length];
      t[which].push(await steps[which]());
    }
  }
  const [pageMs, nativeMs, findMs] = [median(t.page), median(t.native), median(t.find)];
  const [pageCpu, nativeCpu] = [median(cpu.page), median(cpu.native)];
  const best = (xs) => Math.min(...xs).toFixed(1);
  console.log(
    `search of originals: 10,000 files (depth ≤ 6), ${STEMS} photo stems = ${names.length} names with the "_original" twins; median of ${ROUNDS} rounds; load average ${loadBefore}→${load()}`,
  );
  console.log(
    `  findLocalOriginals, page call in the window   ${pageMs.toFixed(1).padStart(8)} ms   (${counts[1]} matches; best ${best(t.page)} ms; CPU of the application's processes ${pageCpu.toFixed(1)} ms)`,
  );
  console.log(
    `  the same native search alone (originals_walk) ${nativeMs.toFixed(1).padStart(8)} ms   (${counts[0]} matches; best ${best(t.native)} ms; CPU ${nativeCpu.toFixed(1)} ms)`,
  );
  console.log(
    `      page / native: ${(pageMs / nativeMs).toFixed(2)} by wall time (goal ≤ 2: ${pageMs <= 2 * nativeMs ? "met" : "NOT met"}), ${(pageCpu / nativeCpu).toFixed(2)} by CPU time`,
  );
  console.log(
    `  find -maxdepth 6 with ${names.length} -iname alternatives ${findMs.toFixed(1).padStart(8)} ms   (${counts[2]} files)     page / find ${(pageMs / findMs).toFixed(2)}  (goal < 1: ${pageMs < findMs ? "met" : "NOT met"})`,
  );
  if (new Set(counts).size !== 1)
    console.log(`  WARNING: the three searches found different counts: ${counts.join(" / ")}`);

  const photoNames = Array.from({ length: PHOTOS }, (_, n) => `${stemOf(n)}.JPG`);
  const m = await page("timeMatching", [[root], photoNames, 15]);
  console.log(
    `matching ${m.photos} photos against ${m.matches} matches in the window (median and best of 15, load average ${load()}):`,
  );
  console.log(
    `  grouped by stem once (the Esteira)            ${m.ms.toFixed(1).padStart(8)} ms   best ${m.bestMs.toFixed(1)} ms   (goal < 50 ms: ${m.ms < 50 ? "met" : "NOT met"})`,
  );
  console.log(
    `  reference: every match filtered per photo     ${m.plainMs.toFixed(1).padStart(8)} ms   best ${m.plainBestMs.toFixed(1)} ms   ${m.agree ? "same sources" : "DIFFERENT sources"}`,
  );
} finally {
  await app.stop();
  rmSync(root, { recursive: true, force: true });
}
