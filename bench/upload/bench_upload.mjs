// bench_upload: the upload engine of the real window against the loopback fakes, beside curl.
//   - 200 JPEGs of ~8 MB (one photo made here, each copy with its own bytes at the end) dropped on
//     a gallery's drop zone: one multipart POST per photo. curl sends the same files as multipart
//     POSTs with an idempotency key, as many at a time as the engine has workers.
//   - the same files dropped on a selection: the engine makes the variants and PUTs them to
//     pre-signed addresses; curl PUTs the same variant bytes (fetched back from the fake) to fresh
//     addresses, as many photos at a time as the engine has workers (all variants of a photo at once).
//   Times are taken by the fake (from the first body's arrival to the last answer), the same way for
//   both sides, after a few untimed photos by each route have warmed the fake. The pre-signed
//   figure compares the sending phase: the time at least one PUT was in flight. Preparing is shown
//   apart: the engine's time outside the sending phase, and the preparation alone measured in the
//   page on some of the files. The sending phase alone is also measured in curl's shape: the
//   engine's transfer sends the variants it made, already at hand, as many photos at a time as it
//   has workers.
//   - three 1 GiB originals sent unprocessed: peak RSS of the application and web processes.
//   The CPU of the application, web and this (the fakes') process is shown beside the multipart phase.
//   KESTRO_BENCH_UPLOAD_STILL=1 (or =first: that pass first) runs the engine's multipart phase once
//   more with every animation and transition of the page switched off, lists what animates and what
//   changes in the page while the engine sends, and stops after the multipart phase.
//   KESTRO_BENCH_UPLOAD_SENDING_ONLY=1 stops after the two sending phases.
//   KESTRO_BENCH_STILL_CSS replaces the style sheet of that pass (to try what else costs the page).
//   KESTRO_BENCH_UPLOAD_CSS adds a style sheet to the page for the whole run (to try what its
//   painting costs, for example ".spinner { animation: none !important }").
//   Beside each side's MB/s: how many of its requests were in flight at the fake on average, and
//   each request's own time and pace (median), which tell a slower transfer from gaps between them,
//   how long after an answer the next request began (median, 90th percentile), and how long none
//   was in flight inside the span (all of it, and its longest stretch).
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";
import { randomBytes } from "node:crypto";
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import os from "node:os";
import path from "node:path";
import { signInToFakes, uploadsControl } from "../../e2e/shared/uploads.mjs";
import { AppSession, startSignedInApp } from "../../e2e/app/harness.mjs";
import { dropOnZone, sql as queueSql } from "../../e2e/app/uploadDrop.mjs";
import { reportLoadAverage } from "../load_average.mjs";
import { addPageSheet } from "../page_sheet.mjs";

reportLoadAverage();

const COUNT = Number(process.env.KESTRO_BENCH_UPLOAD_COUNT) || 200;
const BIG = Number(process.env.KESTRO_BENCH_UPLOAD_BIG_BYTES) || 1024 * 1024 * 1024;
const STILL = ["1", "first"].includes(process.env.KESTRO_BENCH_UPLOAD_STILL)
  ? process.env.KESTRO_BENCH_UPLOAD_STILL
  : null;
const STILL_GALLERY = 202;
// KESTRO_BENCH_UPLOAD_SENDING_ONLY=1: only the two sending phases (no preparation alone, no 1 GiB originals)
const SENDING_ONLY = process.env.KESTRO_BENCH_UPLOAD_SENDING_ONLY === "1";
// KESTRO_BENCH_UPLOAD_POLL_QUEUE=1: read the queue file every 200 ms while the engine sends (the old way)
const POLL_FORK = process.env.KESTRO_BENCH_UPLOAD_POLL_QUEUE === "1";
const PREPARE_SAMPLE = Math.min(COUNT, 24);
const GALLERY = 201;
const BIG_GALLERY = 203;
const SELECTION = 301;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mbps = (bytes, ms) => bytes / 1e6 / (ms / 1000);

/** Wall time covered by at least one interval, and the span from the first start to the last end. */
function coverage(entries) {
  const xs = [...entries].sort((a, b) => a.start - b.start);
  let covered = 0;
  let from = -Infinity;
  let to = -Infinity;
  // the stretches with nothing in flight inside the span: the longest one and where it began
  let longestIdle = { ms: 0, at: 0 };
  for (const e of xs) {
    if (e.start > to) {
      if (to > from) covered += to - from;
      if (to > -Infinity && e.start - to > longestIdle.ms) longestIdle = { ms: e.start - to, at: to - xs[0].start };
      from = e.start;
      to = e.end;
    } else to = Math.max(to, e.end);
  }
  if (to > from) covered += to - from;
  const span = xs.length ? Math.max(...xs.map((e) => e.end)) - xs[0].start : 0;
  const busy = xs.reduce((n, e) => n + (e.end - e.start), 0);
  const median = (vs) => (vs.length ? [...vs].sort((a, b) => a - b)[Math.floor(vs.length / 2)] : 0);
  const p90 = (vs) => (vs.length ? [...vs].sort((a, b) => a - b)[Math.floor(vs.length * 0.9)] : 0);
  // from each answer to the first request that began after it (not already counted for an
  // earlier answer): how long a sender took to follow an answer with its next request
  const starts = xs.map((e) => e.start);
  let next = 0;
  const follow = [];
  for (const end of xs.map((e) => e.end).sort((a, b) => a - b)) {
    while (next < starts.length && starts[next] < end) next++;
    if (next >= starts.length) break;
    follow.push(starts[next++] - end);
  }
  return {
    covered,
    span,
    bytes: xs.reduce((n, e) => n + e.size, 0),
    count: xs.length,
    // requests in flight on average over the span and over the covered time; a request's own pace
    inFlightSpan: span > 0 ? busy / span : 0,
    inFlightCovered: covered > 0 ? busy / covered : 0,
    idleMs: span - covered,
    longestIdle,
    medianMs: median(xs.map((e) => e.end - e.start)),
    medianMBps: median(xs.map((e) => mbps(e.size, Math.max(0.001, e.end - e.start)))),
    followMedianMs: median(follow),
    followP90Ms: p90(follow),
  };
}

/** How a side's requests overlapped at the fake: mean in flight, and each request's own time and pace. */
const flightLine = (c) =>
  `in flight on average ${c.inFlightSpan.toFixed(2)} over the span, ${c.inFlightCovered.toFixed(2)} while any was; ` +
  `per request median ${c.medianMs.toFixed(0)} ms, ${c.medianMBps.toFixed(1)} MB/s; ` +
  `an answer to the next request ${c.followMedianMs.toFixed(0)} ms median, ${c.followP90Ms.toFixed(0)} ms p90; ` +
  `nothing in flight ${c.idleMs.toFixed(0)} ms (longest ${c.longestIdle.ms.toFixed(0)} ms, ` +
  `${(c.longestIdle.at / 1000).toFixed(1)} s in)`;

const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-bench-upload-"));
const files = [];
let prepMakeMs = Date.now();
{
  const base = path.join(dir, "base.jpg");
  execFileSync("convert", [
    "-size",
    "5400x3600",
    "gradient:navy-orange",
    "-attenuate",
    "1.0",
    "+noise",
    "Gaussian",
    "-quality",
    "88",
    base,
  ]);
  const bytes = readFileSync(base);
  for (let i = 0; i < COUNT; i++) {
    const f = path.join(dir, `IMG_${String(i).padStart(4, "0")}.jpg`);
    writeFileSync(f, Buffer.concat([bytes, randomBytes(64)]));
    files.push(f);
  }
  rmSync(base);
}
prepMakeMs = Date.now() - prepMakeMs;
const photoSize = readFileSync(files[0]).length;

const s = await startSignedInApp(
  process.env.KESTRO_BENCH_APP_BINARY ? { binary: process.env.KESTRO_BENCH_APP_BINARY } : {},
);
const { app, fakes } = s;
if (process.env.KESTRO_BENCH_UPLOAD_CSS) await addPageSheet(app, process.env.KESTRO_BENCH_UPLOAD_CSS);
const timeline = async (route, since) =>
  (await uploadsControl(fakes)).timeline.filter((e) => e.route === route && e.start >= since);
const fakeNow = async () => {
  const t = (await uploadsControl(fakes)).timeline;
  return t.length ? Math.max(...t.map((e) => e.end)) + 0.001 : 0;
};
// the fakes answer from this process: nothing here may block it while the engine sends
const sql = (query) => queueSql(app, query);
const rowsOf = async (kind, id) =>
  Number(
    await sql(`SELECT COUNT(*) FROM upload_queue WHERE target_kind='${kind}' AND target_id=${id};`).catch(() => 0),
  );

/** Drags the paths onto the drop zone until the rows are queued (a busy machine may drop a drag). */
const drop = (paths, kind, id) => dropOnZone(app, paths, async () => (await rowsOf(kind, id)) >= paths.length);

/**
 * The application's process, also when it runs under a wrapper (a debugger) started by the driver.
 * Found once by listing the processes (`ps`, run synchronously); after that only checked to be
 * alive. A synchronous `ps` blocks this process, whose event loop is also the fakes' (the receiver
 * being timed), for tens of milliseconds: asked every 200 ms while the engine sends, it slowed the
 * engine's figures and never curl's.
 */
let knownAppPid = null;
function appPidNow() {
  if (knownAppPid !== null && existsSync(`/proc/${knownAppPid}`)) return knownAppPid;
  knownAppPid = findAppPid();
  return knownAppPid;
}
function findAppPid() {
  const seen = [app.driver.pid];
  for (let i = 0; i < seen.length; i++) {
    for (const c of AppSession.children(seen[i])) {
      if (c.comm.startsWith("kestro-uploader")) return c.pid;
      seen.push(c.pid);
    }
  }
  return null;
}
const load = () =>
  os
    .loadavg()
    .map((v) => v.toFixed(1))
    .join(" ");
const rssKiB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
};
/** The web process of the application's window. */
let knownWebPid;
const webPidNow = () => {
  if (knownWebPid !== undefined && existsSync(`/proc/${knownWebPid}`)) return knownWebPid;
  const a = appPidNow();
  knownWebPid = a ? AppSession.children(a).find((p) => /WebKitWebProces/.test(p.comm))?.pid : undefined;
  return knownWebPid;
};
/** RSS of the application and web processes now, in MiB (what each phase leaves held). */
const memoryNow = () => {
  const mib = (pid) => (pid ? (rssKiB(pid) / 1024).toFixed(0) : "?");
  return `application ${mib(appPidNow())} MiB, web ${mib(webPidNow())} MiB`;
};
const step = (what) =>
  process.stderr.write(`# ${new Date().toISOString().slice(11, 19)} ${what} (load ${load()}; RSS ${memoryNow()})\n`);
/** A phase's figures as soon as it ends (a long run stopped later still has them). */
const phase = (label, engine, curl, ms) =>
  step(
    `${label}: engine ${mbps(engine.bytes, ms(engine)).toFixed(1)} MB/s, curl ${mbps(curl.bytes, ms(curl)).toFixed(1)} MB/s, ` +
      `ratio ${(mbps(engine.bytes, ms(engine)) / mbps(curl.bytes, ms(curl))).toFixed(2)}`,
  );

/** Run and run-queue wait (ns) of each thread of a process, by thread id. */
function schedstat(pid) {
  const out = new Map();
  let tids = [];
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {
    /* gone */
  }
  for (const tid of tids) {
    try {
      const [run, wait] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ").map(Number);
      out.set(tid, { run, wait });
    } catch {
      /* the thread ended */
    }
  }
  return out;
}

/** Samples the CPU of the application, web and fakes' processes every second until stopped. */
function cpuWatch() {
  const pids = { application: appPidNow(), web: webPidNow(), fakes: process.pid };
  const series = Object.fromEntries(Object.keys(pids).map((k) => [k, []]));
  const last = Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, schedstat(pid)]));
  let lastAt = performance.now();
  const sample = () => {
    const at = performance.now();
    const ms = (ns) => ns / 1e6 / ((at - lastAt) / 1000);
    for (const [k, pid] of Object.entries(pids)) {
      const now = schedstat(pid);
      // a thread started since the last sample counts from zero; one that ended loses its last second
      const delta = (tid, f) => (now.get(tid)?.[f] ?? 0) - (last[k].get(tid)?.[f] ?? 0);
      let run = 0;
      for (const tid of now.keys()) run += delta(tid, "run");
      const main = String(pid);
      series[k].push({
        cpuMs: run / 1e6,
        wallMs: at - lastAt,
        run: ms(run),
        mainRun: now.has(main) ? ms(delta(main, "run")) : 0,
        mainWait: now.has(main) ? ms(delta(main, "wait")) : 0,
      });
      last[k] = now;
    }
    lastAt = at;
  };
  const timer = setInterval(sample, 1000);
  return () => {
    clearInterval(timer);
    sample();
    return series;
  };
}
/** One line per process: mean ms of CPU per second (all threads; main thread run / run-queue wait). */
const cpuLines = (series) =>
  Object.entries(series).map(([k, xs]) => {
    const mean = (f) => xs.reduce((n, x) => n + f(x), 0) / Math.max(1, xs.length);
    return (
      `${k.padEnd(12)} ${mean((x) => x.run)
        .toFixed(0)
        .padStart(5)} ms/s, main thread ${mean((x) => x.mainRun)
        .toFixed(0)
        .padStart(4)} ms/s run ` +
      `${mean((x) => x.mainWait)
        .toFixed(0)
        .padStart(4)} ms/s waiting; main per second: ${xs.map((x) => x.mainRun.toFixed(0)).join(" ")}`
    );
  });

/** What animates in the page now: animations and transitions with their targets. */
const animationsNow = () =>
  app.execute(
    `return document.getAnimations().map((a) => {
       const t = a.effect && a.effect.target;
       const what = a.animationName || a.transitionProperty || a.constructor.name;
       return what + " on " + (t ? t.tagName.toLowerCase() + (t.className ? "." + String(t.className).trim().split(/\\s+/).join(".") : "") : "?") + " (" + a.playState + ")";
     });`,
  );

/** Counts the page's DOM changes by the element they touch, until `mutationsSeen`. */
const watchMutations = () =>
  app.execute(
    `const seen = (window.__benchMutations = {});
     const name = (n) => { const e = n && n.nodeType === 1 ? n : n && n.parentElement; return e ? e.tagName.toLowerCase() + (e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\\s+/).join(".") : "") : "?"; };
     window.__benchObserver = new MutationObserver((ms) => { for (const m of ms) { const k = m.type + " " + name(m.target); seen[k] = (seen[k] || 0) + 1; } });
     window.__benchObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`,
  );
const mutationsSeen = () =>
  app.execute(
    `window.__benchObserver.disconnect();
     return Object.entries(window.__benchMutations).sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, n]) => n + " " + k);`,
  );

/**
 * Waits until no row of the target is waiting or in flight; answers the statuses. With `atFake`
 * ({route, since, count}) it first waits, in this process, for the fake to have answered that many
 * requests: the queue file is read only after that. Reading it starts a process, and starting one
 * from here stalls the fakes' event loop, the very receiver being timed, while the engine sends
 * (curl's phase has no such polling).
 */
async function settled(kind, id, timeoutMs = 900_000, atFake = null) {
  const end = Date.now() + timeoutMs;
  while (atFake && (await timeline(atFake.route, atFake.since)).length < atFake.count) {
    if (!appPidNow()) throw new Error(`the application went away:\n${app.output.slice(-4000)}`);
    if (Date.now() > end) throw new Error(`the fake saw fewer than ${atFake.count} ${atFake.route} requests`);
    await sleep(200);
  }
  for (;;) {
    if (!appPidNow()) throw new Error(`the application went away:\n${app.output.slice(-4000)}`);
    const out = await sql(
      `SELECT status, COUNT(*) FROM upload_queue WHERE target_kind='${kind}' AND target_id=${id} GROUP BY status;`,
    ).catch(() => "");
    if (out && !/pending|resizing|uploading/.test(out)) return out;
    if (Date.now() > end) throw new Error(`rows of ${kind} ${id} still in flight: ${out}`);
    await sleep(200);
  }
}

async function showZone(target) {
  await app.waitFor(() => app.execute("return typeof window.__KESTRO_DROPZONE__ === 'function'"));
  await app.execute("window.__KESTRO_DROPZONE__(null)");
  await app.execute("window.__KESTRO_DROPZONE__(arguments[0])", [target]);
  await app.find("[data-testid=upload-test-hook] .dropzone");
}

/** curl with a config of transfers run `parallel` at a time; the fake (in this process) takes the times. */
async function curlParallel(config, parallel) {
  const cfg = path.join(dir, "curl.cfg");
  writeFileSync(cfg, config);
  await promisify(execFile)("curl", [
    "-s",
    "-S",
    "--fail",
    "--parallel",
    "--parallel-immediate",
    "--parallel-max",
    String(parallel),
    "-K",
    cfg,
  ]);
}

const results = {};
const STOP = new Error("stop after the multipart phase");
try {
  const token = await signInToFakes(fakes);
  const api = fakes.urls().api[0];
  const workers = await app.executeAsync(
    "const done = arguments[0]; window.__KESTRO_UPLOADS__().then((c) => done(c.uploadConcurrency()), (e) => done(String(e)));",
  );
  if (typeof workers !== "number") throw new Error(`upload concurrency: ${workers}`);
  const totalBytes = photoSize * COUNT;

  // The receiver's first requests of a route are slower (its code is not yet compiled): a few
  // photos go by each route first, untimed, so that neither side meets it cold.
  /** curl's config for multipart POSTs of the files to the gallery, keyed `${prefix}-${i}`. */
  const galleryPosts = (list, prefix) =>
    list
      .map(
        (f, i) =>
          `url = "${api}/api/galleries/${GALLERY}/photos"\nheader = "Authorization: Bearer ${token}"\nheader = "X-Idempotency-Key: ${prefix}-${i}"\n` +
          `form = "photos=@${f};type=image/jpeg"\noutput = "/dev/null"\n`,
      )
      .join("next\n");
  /** Fresh pre-signed addresses of the selection for one photo. */
  const presignedUrls = async (filename, key) => {
    const r = await fetch(`${api}/api/admin/estudio/selecoes/${SELECTION}/presigned-urls`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ filename, contentType: "image/jpeg", client_upload_id: key }),
    });
    return (await r.json()).urls;
  };
  /** curl's config for one PUT of a file to an address. */
  const put = (url, file) =>
    `url = "${url}"\nupload-file = "${file}"\nheader = "Content-Type: image/jpeg"\noutput = "/dev/null"\n`;

  step("warming the receiver");
  const warm = files.slice(0, Math.min(files.length, 2 * workers));
  await curlParallel(galleryPosts(warm, "warm"), workers);
  const warmPuts = [];
  for (let i = 0; i < warm.length; i++)
    warmPuts.push(put((await presignedUrls(`w${i}.jpg`, `warm-${i}`)).original, warm[i]));
  await curlParallel(warmPuts.join("next\n"), workers);
  fakes.forgetObjects(`galerias/${GALLERY}/`);
  fakes.forgetObjects(`selecoes/${SELECTION}/`);

  step("engine, multipart");
  // ---- multipart: the engine, then curl --------------------------------------------------------
  /** The engine sends the files to a gallery by the multipart route; its figures and the CPU beside them. */
  const engineMultipart = async (id, { listAnimations = false } = {}) => {
    await showZone({ kind: "gallery", id, nome: "Bench" });
    const since = await fakeNow();
    const t0 = Date.now();
    if (listAnimations) await watchMutations();
    const stopCpu = cpuWatch();
    let cpu;
    let animations;
    let mutations;
    try {
      await drop(files, "gallery", id);
      if (listAnimations) animations = await animationsNow();
      const status = await settled(
        "gallery",
        id,
        3_600_000,
        POLL_FORK ? null : { route: "gallery", since, count: COUNT },
      );
      if (status !== `done|${COUNT}`) throw new Error(`gallery ${id} rows: ${status}`);
    } finally {
      cpu = stopCpu();
    }
    if (listAnimations) mutations = await mutationsSeen();
    const wall = Date.now() - t0;
    fakes.forgetObjects(`galerias/${id}/`);
    return { ...coverage(await timeline("gallery", since)), wall, cpu, animations, mutations };
  };
  if (STILL) {
    // the window at rest (the queue polled from here as while the engine sends)
    await showZone({ kind: "gallery", id: GALLERY, nome: "Bench" });
    const stopCpu = cpuWatch();
    for (const end = Date.now() + 5000; Date.now() < end; await sleep(200))
      await sql(
        `SELECT status, COUNT(*) FROM upload_queue WHERE target_kind='gallery' AND target_id=${GALLERY} GROUP BY status;`,
      ).catch(() => "");
    results.idleCpu = stopCpu();
  }
  if (STILL !== "first") results.engineGallery = await engineMultipart(GALLERY, { listAnimations: !!STILL });
  if (STILL) {
    step("engine, multipart, no animations or transitions in the page");
    const removeSheet = await addPageSheet(
      app,
      process.env.KESTRO_BENCH_STILL_CSS || "*,*::before,*::after{animation:none!important;transition:none!important}",
    );
    try {
      results.engineGalleryStill = await engineMultipart(STILL_GALLERY);
    } finally {
      await removeSheet();
    }
    if (STILL === "first") {
      step("engine, multipart, page as is");
      results.engineGallery = await engineMultipart(GALLERY, { listAnimations: true });
    }
  }

  step("curl, multipart");
  let since = await fakeNow();
  let t0;
  const stopCurlCpu = cpuWatch();
  try {
    await curlParallel(galleryPosts(files, "curl"), workers);
  } finally {
    results.curlGalleryCpu = stopCurlCpu();
  }
  results.curlGallery = coverage(await timeline("gallery", since));
  phase("multipart", results.engineGallery, results.curlGallery, (c) => c.span);
  if (STILL) phase("multipart, no animations", results.engineGalleryStill, results.curlGallery, (c) => c.span);
  fakes.forgetObjects(`galerias/${GALLERY}/`);
  results.workers = workers;
  results.totalBytes = totalBytes;
  if (STILL) throw STOP;

  step("engine, pre-signed");
  // ---- pre-signed: the engine, then curl with the same variant bytes ---------------------------
  await showZone({ kind: "selecao", id: SELECTION, nome: "Bench" });
  since = await fakeNow();
  t0 = Date.now();
  const stopSelCpu = cpuWatch();
  await drop(files, "selecao", SELECTION);
  // 200 variant sets of 19 MP photos take longer than the usual limit on a busy machine
  const selStatus = await settled(
    "selecao",
    SELECTION,
    3_600_000,
    POLL_FORK ? null : { route: "put", since, count: 3 * COUNT },
  );
  const engineSelWall = Date.now() - t0;
  results.engineSelCpu = stopSelCpu();
  if (selStatus !== `done|${COUNT}`) throw new Error(`selection rows: ${selStatus}`);
  results.engineSel = { ...coverage(await timeline("put", since)), wall: engineSelWall };

  step("curl, pre-signed");
  // the variant bytes the engine sent, and fresh addresses for them
  const seen = await uploadsControl(fakes);
  const variantsDir = path.join(dir, "variants");
  mkdirSync(variantsDir);
  const storage = fakes.urls().storage;
  const selPuts = seen.puts.filter(
    (p) => p.key.startsWith(`selecoes/${SELECTION}/`) && !p.key.startsWith(`selecoes/${SELECTION}/warm-`),
  );
  const putConfig = [];
  for (let i = 0; i < selPuts.length; i++) {
    const p = selPuts[i];
    const res = await fetch(`${storage}/objects/${p.key.split("/").map(encodeURIComponent).join("/")}`);
    const body = Buffer.from(await res.arrayBuffer());
    if (body.length !== p.size) throw new Error(`variant ${p.key}: ${body.length} bytes, sent ${p.size}`);
    const file = path.join(variantsDir, `v${i}.jpg`);
    writeFileSync(file, body);
    // selecoes/<id>/<client_upload_id>/<variant>-<name>: the photo is the key's first three segments
    putConfig.push({
      file,
      variant: p.key.split("/").pop().split("-")[0],
      photo: p.key.split("/").slice(0, 3).join("/"),
    });
  }
  fakes.forgetObjects(`selecoes/${SELECTION}/`);
  const perPhoto = putConfig.length / COUNT;
  const urls = [];
  for (let i = 0; i < COUNT; i++) urls.push(await presignedUrls(`c${i}.jpg`, `curl-${i}`));
  since = await fakeNow();
  const puts = putConfig.map((v, i) => put(urls[Math.floor(i / perPhoto)][v.variant], v.file)).join("next\n");
  await curlParallel(puts, Math.round(workers * perPhoto));
  results.curlSel = coverage(await timeline("put", since));
  phase("pre-signed sending phase", results.engineSel, results.curlSel, (c) => c.covered);
  fakes.forgetObjects(`selecoes/${SELECTION}/`);
  // The engine prepares photos two at a time, so far fewer PUTs are in flight during its sending
  // phase than curl keeps going above: the same PUTs again with curl at the engine's own average
  // number in flight compare the sending itself.
  results.selSame = Math.max(1, Math.round(results.engineSel.inFlightCovered));
  since = await fakeNow();
  await curlParallel(puts, results.selSame);
  results.curlSelSame = coverage(await timeline("put", since));
  phase(
    `pre-signed sending phase, curl ${results.selSame} at a time`,
    results.engineSel,
    results.curlSelSame,
    (c) => c.covered,
  );
  fakes.forgetObjects(`selecoes/${SELECTION}/`);

  step("engine, pre-signed, variants ready");
  // The engine's sending phase alone, in the shape of curl's first run above: each photo's
  // variants at hand as its preparation leaves them (the original, the file itself, read from disk
  // by the shell; medium and thumbnail held in page memory), sent by the engine's own transfer
  // (pre-sign, every variant's PUT at once, confirm) as many photos at a time as it has workers.
  const readySets = new Map();
  for (const v of putConfig) readySets.set(v.photo, { ...readySets.get(v.photo), [v.variant]: v.file });
  const held = await app.executeAsyncLong(
    `const [sets, done] = arguments;
     (async () => {
       const core = await window.__KESTRO_UPLOADS__();
       const inMemory = async (p) =>
         new core.BytesBlob(new Uint8Array(await (await core.readLocalFileAsFile(p, "v.jpg")).arrayBuffer()), "image/jpeg");
       const ready = [];
       for (const s of sets)
         ready.push({ original: await core.readLocalFileAsFile(s.original, "o.jpg"), medium: await inMemory(s.medium), thumb: await inMemory(s.thumbnail) });
       window.__benchReady = ready;
       return ready.length;
     })().then(done, (e) => done(String(e)));`,
    [[...readySets.values()]],
  );
  if (held !== COUNT) throw new Error(`variants ready: ${held}`);
  /**
   * Sends the held variants as many photos at a time as the engine has workers: "puts" PUTs each
   * photo's variants at once to the addresses given; "transfer" runs the engine's whole transfer
   * (pre-sign, the PUTs, confirm) and lets go of each photo's bytes once sent.
   */
  const sendReady = async (how, urls) => {
    const out = await app.executeAsyncLong(
      `const [how, urls, selection, workers, done] = arguments;
       (async () => {
         const core = await window.__KESTRO_UPLOADS__();
         const ready = window.__benchReady;
         const puts = (i, v) =>
           Promise.all([
             core.putPresignedUpload(urls[i].original, v.original, "image/jpeg"),
             core.putPresignedUpload(urls[i].medium, v.medium, "image/jpeg"),
             core.putPresignedUpload(urls[i].thumbnail, v.thumb, "image/jpeg"),
           ]);
         const transfer = (i, v) => {
           const filename = "r" + i + ".jpg";
           const key = "ready-" + i;
           return core.uploadViaPresignedUrls({
             getPresigned: () => core.getSelectionPresignedUrls(selection, filename, key),
             variants: [{ key: "original", blob: v.original }, { key: "medium", blob: v.medium }, { key: "thumbnail", blob: v.thumb }],
             confirm: (s3Keys) => core.confirmSelectionUpload(selection, { s3Keys, filename, width: 1, height: 1, clientUploadId: key }),
           });
         };
         let next = 0;
         const worker = async () => {
           while (next < ready.length) {
             const i = next++;
             if (how === "puts") await puts(i, ready[i]);
             else {
               await transfer(i, ready[i]);
               ready[i] = null; // the page lets go of each photo's bytes once sent, as the engine does
             }
           }
         };
         await Promise.all(Array.from({ length: workers }, worker));
         return true;
       })().then(done, (e) => done(String(e)));`,
      [how, urls, SELECTION, workers],
    );
    if (out !== true) throw new Error(`variants ready, ${how}: ${out}`);
  };
  // first the PUTs alone, to addresses asked beforehand as curl's were
  const readyUrls = [];
  for (let i = 0; i < COUNT; i++) readyUrls.push(await presignedUrls(`p${i}.jpg`, `puts-${i}`));
  since = await fakeNow();
  await sendReady("puts", readyUrls);
  results.engineSelPuts = coverage(await timeline("put", since));
  phase("pre-signed PUTs alone, variants ready", results.engineSelPuts, results.curlSel, (c) => c.covered);
  fakes.forgetObjects(`selecoes/${SELECTION}/`);
  // then the whole transfer of each photo: pre-sign, the PUTs, confirm
  since = await fakeNow();
  await sendReady("transfer", null);
  results.engineSelReady = coverage(await timeline("put", since));
  phase("pre-signed whole transfer, variants ready", results.engineSelReady, results.curlSel, (c) => c.covered);
  fakes.forgetObjects(`selecoes/${SELECTION}/`);

  if (SENDING_ONLY) throw STOP;

  step("preparing alone");
  // ---- preparation alone, in the page --------------------------------------------------------
  // 24 variant sets of 19 MP photos outlast the driver's usual script limit on a busy machine
  await app.cmd("POST", "/timeouts", { script: 3600000 });
  results.prepare = {};
  results.prepareCpu = {};
  for (const label of ["gallery", "selecao"]) {
    const stopPrepCpu = cpuWatch();
    const one = await app.executeAsyncLong(
      `const [paths, label, done] = arguments;
       (async () => {
         const core = await window.__KESTRO_UPLOADS__();
         const fn = label === "gallery" ? (f) => core.prepareGalleryFile(f) : (f) => core.prepareSelectionVariants(f);
         const t0 = performance.now();
         let next = 0;
         const one = async () => {
           while (next < paths.length) {
             const p = paths[next++];
             await fn(await core.readLocalFileAsFile(p, p.split("/").pop()));
           }
         };
         await Promise.all([one(), one()]);
         return (performance.now() - t0) / paths.length;
       })().then(done, (e) => done({ error: String(e) }));`,
      [files.slice(0, PREPARE_SAMPLE), label],
    );
    results.prepareCpu[label] = stopPrepCpu();
    if (typeof one !== "number") throw new Error(`preparation: ${one?.error}`);
    results.prepare[label] = one;
  }

  step("three large originals");
  // ---- three 1 GiB originals sent unprocessed --------------------------------------------------
  for (const f of files) rmSync(f);
  rmSync(variantsDir, { recursive: true });
  const bigFiles = [];
  const head = execFileSync("convert", ["-size", "640x480", "xc:rgb(90,120,150)", "jpg:-"]);
  for (let i = 0; i < 3; i++) {
    const f = path.join(dir, `ORIGINAL_${i + 1}.jpg`);
    const fd = openSync(f, "w");
    writeSync(fd, head);
    const block = randomBytes(8 * 1024 * 1024);
    for (let off = head.length; off < BIG; off += block.length)
      writeSync(fd, block, 0, Math.min(block.length, BIG - off));
    closeSync(fd);
    bigFiles.push(f);
  }
  await showZone({ kind: "gallery", id: BIG_GALLERY, nome: "Originais", allowOriginalSemProcessamento: true });
  await app.executeAsync(
    "const done = arguments[0]; window.__KESTRO_UPLOADS__().then((c) => { c.setOriginalWithoutProcessing(true); done(true); });",
  );
  await app.waitForPage("return !!document.querySelector('[data-testid=upload-test-hook] .switch input:checked')");
  const appPid = appPidNow();
  const kids = AppSession.children(appPid);
  const web = kids.find((p) => /WebKitWebProces/.test(p.comm));
  const watched = [
    { name: "application", pid: appPid },
    ...(web ? [{ name: "web", pid: web.pid }] : []),
    ...kids.filter((p) => p !== web).map((p) => ({ name: p.comm, pid: p.pid })),
  ];
  for (const w of watched) w.idle = w.peak = rssKiB(w.pid);
  const sampler = setInterval(() => watched.forEach((w) => (w.peak = Math.max(w.peak, rssKiB(w.pid)))), 25);
  since = await fakeNow();
  t0 = Date.now();
  try {
    await drop(bigFiles, "gallery", BIG_GALLERY);
    const bigStatus = await settled("gallery", BIG_GALLERY, 1_800_000);
    if (bigStatus !== "done|3") throw new Error(`1 GiB rows: ${bigStatus}`);
  } finally {
    clearInterval(sampler);
  }
  results.big = { ...coverage(await timeline("gallery", since)), wall: Date.now() - t0, watched };
  const answers = Object.entries((await uploadsControl(fakes)).keys).filter(([k]) =>
    k.startsWith(`gallery:${BIG_GALLERY}:`),
  );
  results.big.sizes = answers.map(([, v]) => v.photos[0]?.size);
  results.workers = workers;
  results.totalBytes = totalBytes;
} catch (e) {
  if (e !== STOP) throw e;
} finally {
  await s.stop();
  rmSync(dir, { recursive: true, force: true });
}

// ---- figures -----------------------------------------------------------------------------------
const r = results;
const line = (label, bytes, ms, count) =>
  `${label.padEnd(34)} ${(ms / 1000).toFixed(1).padStart(6)} s ${mbps(bytes, ms).toFixed(1).padStart(7)} MB/s ${((count / ms) * 60000).toFixed(0).padStart(6)} photos/min`;
console.log(
  `bench_upload: ${COUNT} JPEGs of ${(photoSize / 1e6).toFixed(1)} MB (${(r.totalBytes / 1e6).toFixed(0)} MB), ${r.workers} workers; loopback fakes; made in ${(prepMakeMs / 1000).toFixed(1)} s`,
);
console.log(`load average at the end: ${load()}`);
console.log("multipart gallery POSTs (fake's clock: first body in to last answer)");
console.log("  " + line("engine (real window)", r.engineGallery.bytes, r.engineGallery.span, r.engineGallery.count));
console.log("  " + line(`curl, ${r.workers} at a time`, r.curlGallery.bytes, r.curlGallery.span, r.curlGallery.count));
console.log(`  engine: ${flightLine(r.engineGallery)}`);
console.log(`  curl:   ${flightLine(r.curlGallery)}`);
const gRatio = mbps(r.engineGallery.bytes, r.engineGallery.span) / mbps(r.curlGallery.bytes, r.curlGallery.span);
console.log(`  ratio engine/curl ${gRatio.toFixed(2)}  goal >= 0.8 -> ${gRatio >= 0.8 ? "met" : "not met"}`);
console.log(
  `  engine from the drop to the last row done: ${(r.engineGallery.wall / 1000).toFixed(1)} s (${((COUNT / r.engineGallery.wall) * 60000).toFixed(0)} photos/min)`,
);
console.log("  CPU while the engine sends (ms per second of wall time):");
for (const l of cpuLines(r.engineGallery.cpu)) console.log("    " + l);
if (r.engineGalleryStill) {
  const st = r.engineGalleryStill;
  console.log("  what animates in the page while the engine sends:");
  for (const a of [...new Set(r.engineGallery.animations ?? [])]) console.log("    " + a);
  console.log("  what changes in the page while the engine sends (DOM changes, most first):");
  for (const m of r.engineGallery.mutations ?? []) console.log("    " + m);
  console.log("  " + line("engine, no animations/transitions", st.bytes, st.span, st.count));
  const still = mbps(st.bytes, st.span) / mbps(r.curlGallery.bytes, r.curlGallery.span);
  console.log(`  ratio engine/curl ${still.toFixed(2)} (page as is: ${gRatio.toFixed(2)})`);
  console.log("  CPU while the engine sends with no animations/transitions:");
  for (const l of cpuLines(st.cpu)) console.log("    " + l);
}
if (r.idleCpu) {
  console.log("  CPU with nothing to send (the window at rest):");
  for (const l of cpuLines(r.idleCpu)) console.log("    " + l);
}
console.log("  CPU while curl sends:");
for (const l of cpuLines(r.curlGalleryCpu)) console.log("    " + l);
if (!r.engineSel) process.exit(0);
console.log("pre-signed selection PUTs (sending phase: time with at least one PUT in flight)");
console.log("  " + line("engine (real window)", r.engineSel.bytes, r.engineSel.covered, COUNT));
console.log("  " + line(`curl, ${r.workers} photos at a time`, r.curlSel.bytes, r.curlSel.covered, COUNT));
console.log(`  engine: ${flightLine(r.engineSel)}`);
console.log(`  curl:   ${flightLine(r.curlSel)}`);
const sRatio = mbps(r.engineSel.bytes, r.engineSel.covered) / mbps(r.curlSel.bytes, r.curlSel.covered);
console.log(`  ratio engine/curl ${sRatio.toFixed(2)}  goal >= 0.8 -> ${sRatio >= 0.8 ? "met" : "not met"}`);
console.log(
  "  " + line(`curl, ${r.selSame} PUTs at a time (engine's own)`, r.curlSelSame.bytes, r.curlSelSame.covered, COUNT),
);
console.log(`  curl:   ${flightLine(r.curlSelSame)}`);
const sSame = mbps(r.engineSel.bytes, r.engineSel.covered) / mbps(r.curlSelSame.bytes, r.curlSelSame.covered);
console.log(
  `  ratio engine/curl at the engine's own number in flight ${sSame.toFixed(2)}  goal >= 0.8 -> ${sSame >= 0.8 ? "met" : "not met"}`,
);
if (r.engineSelPuts) {
  console.log(
    "  " +
      line(`engine, PUTs alone, ${r.workers} photos at a time`, r.engineSelPuts.bytes, r.engineSelPuts.covered, COUNT),
  );
  console.log(`  engine: ${flightLine(r.engineSelPuts)}`);
  const sPuts = mbps(r.engineSelPuts.bytes, r.engineSelPuts.covered) / mbps(r.curlSel.bytes, r.curlSel.covered);
  console.log(
    `  ratio engine/curl, PUTs alone (the variants ready, addresses asked before, as curl's) ${sPuts.toFixed(2)}  goal >= 0.8 -> ${sPuts >= 0.8 ? "met" : "not met"}`,
  );
}
if (r.engineSelReady) {
  console.log(
    "  " +
      line(
        `engine, whole transfer, ${r.workers} photos at a time`,
        r.engineSelReady.bytes,
        r.engineSelReady.covered,
        COUNT,
      ),
  );
  console.log(`  engine: ${flightLine(r.engineSelReady)}`);
  const sReady = mbps(r.engineSelReady.bytes, r.engineSelReady.covered) / mbps(r.curlSel.bytes, r.curlSel.covered);
  console.log(
    `  ratio engine/curl, variants ready, with pre-sign and confirm ${sReady.toFixed(2)}  goal >= 0.8 -> ${sReady >= 0.8 ? "met" : "not met"}`,
  );
}
console.log(
  `  engine from the drop to the last row done: ${(r.engineSel.wall / 1000).toFixed(1)} s (${((COUNT / r.engineSel.wall) * 60000).toFixed(0)} photos/min), ` +
    `of it ${((r.engineSel.wall - r.engineSel.covered) / 1000).toFixed(1)} s with no PUT in flight (preparing, pre-signing, confirming)`,
);
if (!r.prepare) process.exit(0);
console.log(
  `preparing alone in the page (${PREPARE_SAMPLE} photos, two at a time): gallery ${r.prepare.gallery.toFixed(0)} ms/photo, ` +
    `selection variants ${r.prepare.selecao.toFixed(0)} ms/photo (${((r.prepare.selecao * COUNT) / 1000).toFixed(1)} s for ${COUNT})`,
);
// The floor each route's engine cannot beat on this machine: the page's own preparation of every
// photo, timed alone above by the calls the engine makes (in the variant workers where the page
// has them), against the engine's whole time from the drop to the last row done.
for (const [label, perPhoto, run] of [
  ["multipart", r.prepare.gallery, r.engineGallery],
  ["pre-signed", r.prepare.selecao, r.engineSel],
]) {
  const floor = (perPhoto * COUNT) / 1000;
  const ratio = floor / (run.wall / 1000);
  console.log(
    `  ${label}: preparing alone ${floor.toFixed(1)} s, engine ${(run.wall / 1000).toFixed(1)} s from the drop to the last row done; ` +
      `ratio preparing/engine ${ratio.toFixed(2)}  goal >= 0.9 -> ${ratio >= 0.9 ? "met" : "not met"}`,
  );
}
// Where the cores are all busy, the wall time is the CPU the work takes over the cores there are:
// the CPU per photo of the application, web and fakes' processes, preparing alone and in the engine.
const cores = os.availableParallelism();
const cpuOf = (series) => {
  let cpu = 0;
  let wall = 0;
  for (const xs of Object.values(series)) for (const x of xs) cpu += x.cpuMs;
  for (const x of Object.values(series)[0]) wall += x.wallMs;
  return { cpu, wall };
};
for (const [label, prepSeries, runSeries] of [
  ["multipart", r.prepareCpu?.gallery, r.engineGallery.cpu],
  ["pre-signed", r.prepareCpu?.selecao, r.engineSelCpu],
]) {
  if (!prepSeries || !runSeries) continue;
  const prep = cpuOf(prepSeries);
  const run = cpuOf(runSeries);
  const busy = run.cpu / (run.wall * cores);
  console.log(
    `  ${label}: CPU per photo (application, web and fakes) preparing alone ${(prep.cpu / PREPARE_SAMPLE).toFixed(0)} ms, ` +
      `engine ${(run.cpu / COUNT).toFixed(0)} ms; the engine kept the ${cores} cores ${(busy * 100).toFixed(0)} % busy`,
  );
}
console.log(
  `three ${(BIG / 2 ** 30).toFixed(2)} GiB originals unprocessed: ${(r.big.wall / 1000).toFixed(1)} s from the drop, ${mbps(r.big.bytes, r.big.span).toFixed(1)} MB/s at the fake, sizes at the fake ${r.big.sizes.join(", ")}`,
);
for (const w of r.big.watched)
  console.log(
    `  ${w.name.padEnd(16)} ${String(w.pid).padStart(7)} RSS idle ${(w.idle / 1024).toFixed(0).padStart(5)} MiB, peak ${((w.peak * 1024) / 1e6).toFixed(0).padStart(5)} MB` +
      ` (${(((w.peak - w.idle) * 1024) / 1e6).toFixed(0).padStart(4)} MB above the idle before the drop)` +
      (w.name === "application" || w.name === "web"
        ? `  goal < 400 MB -> ${(w.peak * 1024) / 1e6 < 400 ? "met" : "not met"}`
        : ""),
  );
