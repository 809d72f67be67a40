// The optimiser view in the application window: N JPEGs of 12–24 MP (100 by default,
// BENCH_OPTIMISER_COUNT to change) run three at a time through the view, beside optimize_image
// called directly from the page three at a time and `jpegoptim --max=Q` three at a time, Q being
// the median quality the view chose. Files per minute and bytes saved for each.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { startSignedInApp, startWindowManager, xdotool, xwindowIds } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const COUNT = Number(process.env.BENCH_OPTIMISER_COUNT ?? 100);
const tmp = mkdtempSync("/tmp/kestro-bench-otim-");
const src = join(tmp, "fotos");
mkdirSync(src);

// four distinct photos (two of 12 MP, two of 24 MP), copied round-robin
const bases = [];
for (const [i, size] of ["4000x3000", "6000x4000", "4000x3000", "6000x4000"].entries()) {
  const f = join(tmp, `base${i}.jpg`);
  execFileSync("convert", [
    "-size",
    size,
    `gradient:#${(0x405a8a + i * 0x101010).toString(16)}-#e8c8a0`,
    "-seed",
    String(i + 1),
    "-attenuate",
    "0.35",
    "+noise",
    "Gaussian",
    "-fill",
    "#b03a2e",
    "-draw",
    "circle 1500,1200 1500,2000",
    "-quality",
    "95",
    f,
  ]);
  bases.push(f);
}
for (let i = 0; i < COUNT; i++)
  copyFileSync(bases[i % bases.length], join(src, `foto${String(i).padStart(3, "0")}.jpg`));
const inputBytes = readdirSync(src).reduce((n, f) => n + statSync(join(src, f)).size, 0);

async function pickFolder(app, title, target) {
  const dialog = await app.waitFor(() => xwindowIds(`^${title}$`)[0] ?? null);
  xdotool("windowactivate", "--sync", dialog);
  xdotool("key", "alt+Home");
  xdotool("key", "ctrl+l");
  xdotool("type", "--delay", "5", target);
  for (let i = 0; i < 6 && xwindowIds(`^${title}$`).length > 0; i++) {
    try {
      xdotool("windowactivate", "--sync", dialog);
    } catch {
      break;
    }
    xdotool("key", "Return");
    await app.waitFor(() => xwindowIds(`^${title}$`).length === 0, 2000).catch(() => null);
  }
}

// CPU seconds of the application's processes by name (the optimiser runs in the UI process; the
// web process only shows the view), to tell what a side's time went to.
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
function cpuByProcess(root) {
  const rows = execFileSync("ps", ["-eo", "pid,ppid,comm"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .slice(1)
    .map((l) => l.trim().split(/\s+/));
  const out = {};
  const add = (pid, comm) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out[comm] = (out[comm] ?? 0) + (Number(f[11]) + Number(f[12])) / ticksPerSecond;
    } catch {
      // ended
    }
  };
  const walk = (pid) => {
    for (const [p, pp, comm] of rows) if (pp === String(pid)) (add(p, comm), walk(p));
  };
  add(root, "kestro-uploader");
  walk(root);
  return out;
}
const cpuSince = (root, before) => {
  const now = cpuByProcess(root);
  return Object.entries(now)
    .filter(([comm]) => !comm.startsWith("WebKitWebDriver"))
    .map(([comm, s]) => `${comm} ${(s - (before[comm] ?? 0)).toFixed(1)} s`)
    .join(", ");
};

const perMinute = (n, ms) => (n * 60000) / ms;
const mb = (b) => (b / 1e6).toFixed(1);

const wm = await startWindowManager();
const session = await startSignedInApp();
const { app } = session;

/** An asynchronous page script without a time limit; its answer must be a number. */
async function inPage(script, args) {
  await app.cmd("POST", "/timeouts", { script: 3600000 });
  const value = await app.executeAsyncLong(script, args);
  if (typeof value !== "number") throw new Error(JSON.stringify(value));
  return value;
}

/** optimize_image called from the page on each file, three at a time; ms in all. */
function directRun(files, outDir) {
  return inPage(
    `const [src, out, files, done] = arguments;
        const options = { mode: "ssim", ssimTarget: 0.99, minQuality: 50, maxQuality: 92, keepMetadata: true };
        let next = 0; const t0 = performance.now();
        const worker = async () => { while (next < files.length) { const f = files[next++];
          await window.__KESTRO_IPC__.invoke("optimize_image", { inputPath: src + "/" + f, outputPath: out + "/" + f, options, jobId: "b-" + f }); } };
        Promise.all([worker(), worker(), worker()]).then(() => done(performance.now() - t0), (e) => done("error: " + e));`,
    [src, outDir, files],
  );
}

try {
  const files = readdirSync(src).sort();
  const appPid = app.appProcess().pid;
  // A first run in a fresh process also pays for faulting in the optimiser's memory: both sides
  // start after one warm-up round.
  const warm = join(tmp, "warm");
  mkdirSync(warm);
  await directRun(files.slice(0, 3), warm);
  rmSync(warm, { recursive: true, force: true });

  // -- through the view
  // a busy machine may drop the section click: click until the view's button shows, then press it
  await app.waitFor(async () => {
    const pressed = await app.execute(
      "const b = [...document.querySelectorAll('.otim__actions button')].find((x) => x.textContent.includes('Adicionar pasta')); if (!b) return false; b.click(); return true;",
    );
    if (!pressed) await app.click('.topbar__section[title="Otimizar"]');
    return pressed;
  });
  await pickFolder(app, "Adicionar pasta de fotos", src);
  await app.waitForPage(
    "return document.querySelectorAll('.otim-item--pending').length === arguments[0];",
    [COUNT],
    120000,
  );
  const viewCpu0 = cpuByProcess(appPid);
  // Pressed and awaited inside the page, as the direct calls are: no polling through the driver
  // while the view runs.
  const viewMs = await inPage(
    `const [n, done] = arguments;
    const finished = () => document.querySelectorAll(".otim-item--done, .otim-item--skipped, .otim-item--error").length >= n;
    const t0 = performance.now();
    const mo = new MutationObserver(() => {
      if (finished()) (mo.disconnect(), done(performance.now() - t0));
    });
    mo.observe(document.querySelector(".otim__list"), { subtree: true, attributes: true, attributeFilter: ["class"] });
    [...document.querySelectorAll(".otim__actions button")].find((x) => x.textContent.includes("Otimizar")).click();`,
    [COUNT],
  );
  const viewCpu = cpuSince(appPid, viewCpu0);
  const qualities = (
    await app.execute("return [...document.querySelectorAll('.otim-item__line')].map((e) => e.textContent);")
  )
    .map((t) => Number(/· q(\d+)/.exec(t)?.[1]))
    .filter((q) => q > 0)
    .sort((a, b) => a - b);
  const q = qualities[Math.floor(qualities.length / 2)];
  const viewOut = readdirSync(src).filter((f) => f.endsWith("_otim.jpg"));
  const viewBytes = viewOut.reduce((n, f) => n + statSync(join(src, f)).size, 0);
  for (const f of viewOut) rmSync(join(src, f));

  // -- optimize_image straight from the page, three at a time
  const direct = join(tmp, "direct");
  mkdirSync(direct);
  const directCpu0 = cpuByProcess(appPid);
  const directMs = await directRun(files, direct);
  const directCpu = cpuSince(appPid, directCpu0);
  const directBytes = readdirSync(direct).reduce((n, f) => n + statSync(join(direct, f)).size, 0);

  // -- jpegoptim --max=Q, three at a time
  const jo = join(tmp, "jpegoptim");
  mkdirSync(jo);
  const t1 = Date.now();
  let next = 0;
  const one = () =>
    new Promise((resolve, reject) => {
      const f = files[next++];
      const p = spawn("jpegoptim", ["-q", `--max=${q}`, "--all-normal", `--dest=${jo}`, join(src, f)], {
        stdio: "ignore",
      });
      p.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`jpegoptim ${code}`))));
    });
  await Promise.all(
    [0, 1, 2].map(async () => {
      while (next < files.length) await one();
    }),
  );
  const joMs = Date.now() - t1;
  const joBytes = readdirSync(jo).reduce((n, f) => n + statSync(join(jo, f)).size, 0);

  console.log(`${COUNT} JPEGs of 12–24 MP (${mb(inputBytes)} MB), level "Alta", 3 at a time:`);
  const row = (label, ms, bytes) =>
    console.log(
      `  ${label.padEnd(34)} ${perMinute(COUNT, ms).toFixed(1).padStart(6)} files/min   saved ${mb(inputBytes - bytes).padStart(7)} MB (${(((inputBytes - bytes) / inputBytes) * 100).toFixed(0)}%)`,
    );
  row("through the view", viewMs, viewBytes);
  row("optimize_image direct", directMs, directBytes);
  row(`jpegoptim --max=${q}`, joMs, joBytes);
  console.log(`  CPU through the view: ${viewCpu}`);
  console.log(`  CPU of the direct calls: ${directCpu}`);
  console.log(
    `  view / direct ${(directMs / viewMs).toFixed(2)} (goal ≥ 0.90)   view / jpegoptim ${(joMs / viewMs).toFixed(2)} (goal ≥ 1.00)`,
  );
} finally {
  await session.stop();
  wm.kill("SIGTERM");
  rmSync(tmp, { recursive: true, force: true });
}
