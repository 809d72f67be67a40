// The upload core in the real window: the shared SQLite queue worked by two windows, the
// IndexedDB file store, canvas preparation in WebKit, the transfer calls through the shell's HTTP
// fetch against the fakes, local files through the asset protocol, and a 1 GiB file sent from
// disk with the memory of both processes watched from /proc.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, createReadStream, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  canvasCasesSource,
  checkCanvasResults,
  checkTransferCases,
  makeImageFixtures,
  releaseAnswers,
  setAnswerMode,
  signInToFakes,
  uploadsControl,
} from "../shared/uploads.mjs";
import { AppSession, startFakesOnDefaultPorts } from "./harness.mjs";

// Longer than WebKit keeps an unused JavaScript context of page messages.
const IDLE_CONTEXT_WAIT_MS = 15_000;

const CHILD = { label: "child-fila", url: "index.html?view=e2e-fila", title: "Fila e2e", width: 400, height: 300 };

/**
 * Runs a page function source with one argument in the window WebDriver is on. The page keeps the
 * result and the test polls for it: one WebDriver call may not outlast a long transfer.
 */
function runner(app) {
  let calls = 0;
  return async (source, arg, timeoutMs = 600_000) => {
    const key = `r${++calls}`;
    await app.execute(
      `const [key, arg] = arguments;
       window.__e2eResults = window.__e2eResults || {};
       (${source})(arg).then((v) => (window.__e2eResults[key] = { v }), (e) => (window.__e2eResults[key] = { v: { __error: String((e && e.message) || e) } }));`,
      [key, arg],
    );
    const box = await app.waitFor(
      () => app.execute("return (window.__e2eResults || {})[arguments[0]] || null", [key]),
      timeoutMs,
    );
    return box.v;
  };
}

async function coreReady(app) {
  await app.waitFor(() => app.execute("return typeof window.__KESTRO_UPLOADS__ === 'function'"));
}

describe("upload core in the application window", () => {
  let app;
  let fakes;
  let dir;
  let run;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-app-"));
    fakes = await startFakesOnDefaultPorts();
    app = await new AppSession().start();
    await coreReady(app);
    run = runner(app);
  });
  after(async () => {
    await app?.stop();
    await fakes?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  /** Runs fn with WebDriver switched to the window whose page has this label. */
  const inWindow = async (label, fn) => {
    const main = await app.cmd("GET", "/window");
    const handle = await app.waitFor(async () => {
      for (const h of await app.cmd("GET", "/window/handles")) {
        await app.cmd("POST", "/window", { handle: h });
        const l = await app.execute(
          "return document.readyState === 'complete' && window.__KESTRO_WINDOW__ && window.__KESTRO_WINDOW__.label",
        );
        if (l === label) return h;
      }
      return null;
    });
    try {
      await coreReady(app);
      return await fn(handle);
    } finally {
      await app.cmd("POST", "/window", { handle: main });
    }
  };

  it("lets two windows claim one queue without sharing a row, in a WAL database", async () => {
    const created = await app.invoke("plugin:webview|create_webview_window", { options: CHILD });
    assert.equal(created.ok, true, JSON.stringify(created.value));
    const rows = Array.from({ length: 60 }, (_, i) => ({
      id: `row-${i}`,
      identity: `gallery:7:foto-${i}.jpg:10`,
      clientUploadId: `cu-${i}`,
      targetKind: "gallery",
      targetId: 7,
      targetName: "Formatura",
      name: `foto-${i}.jpg`,
      hasBlob: false,
      originalSize: 10,
    }));
    const inserted = await run(
      `async (rows) => {
        const core = await window.__KESTRO_UPLOADS__();
        const q = await core.getUploadQueue();
        return { sqlite: q instanceof core.SqliteUploadQueue, inserted: await core.uploadQueue.insert("t:u", rows), again: await core.uploadQueue.insert("t:u", rows.slice(0, 5)) };
      }`,
      rows,
    );
    assert.deepEqual(inserted, { sqlite: true, inserted: 60, again: 0 });

    // each window claims in eight parallel loops until the queue is empty
    const start = `async () => {
      const core = await window.__KESTRO_UPLOADS__();
      window.__claimed = null;
      const mine = [];
      const loop = async () => { for (;;) { const r = await core.uploadQueue.claimNext("t:u"); if (!r) return; mine.push(r.id); } };
      Promise.all(Array.from({ length: 8 }, loop)).then(() => (window.__claimed = mine), (e) => (window.__claimed = { error: String(e) }));
      return true;
    }`;
    await inWindow(CHILD.label, () => run(start, null));
    await run(start, null);
    const claimedHere = () => app.waitFor(() => app.execute("return window.__claimed"), 60_000);
    const mainRows = await claimedHere();
    const childRows = await inWindow(CHILD.label, claimedHere);
    assert.ok(Array.isArray(mainRows) && Array.isArray(childRows), JSON.stringify({ mainRows, childRows }));
    const all = [...mainRows, ...childRows];
    assert.equal(new Set(all).size, all.length, "a row was claimed twice");
    assert.deepEqual(all.sort(), rows.map((r) => r.id).sort());

    const db = path.join(app.home, "data", "app.kestrolumivarda.uploader", "uploads.db");
    assert.equal(execFileSync("sqlite3", [db, "PRAGMA journal_mode;"], { encoding: "utf8" }).trim(), "wal");
    const schema = execFileSync("sqlite3", [db, ".schema"], { encoding: "utf8" });
    for (const piece of [
      "CREATE TABLE upload_queue (",
      "claimed_by TEXT",
      "CREATE UNIQUE INDEX ux_upload_queue_identity ON upload_queue (scope, identity)",
      "CREATE INDEX ix_upload_queue_pick ON upload_queue (scope, status, seq)",
      "CREATE TABLE upload_queue_instances (id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL)",
    ]) {
      assert.ok(schema.includes(piece), `schema lacks ${piece}`);
    }
    const instances = execFileSync("sqlite3", [db, "SELECT COUNT(*) FROM upload_queue_instances;"], {
      encoding: "utf8",
    }).trim();
    assert.equal(instances, "2");
    await app.invoke("plugin:window|close", { label: CHILD.label });
  });

  it("keeps file bytes and reads legacy queue lists in WebKit's IndexedDB", async () => {
    const out = await run(
      `async () => {
        const core = await window.__KESTRO_UPLOADS__();
        await core.putUploadBlob("a", new File(["alfa"], "a.jpg", { type: "image/jpeg" }));
        await core.putUploadBlob("b", new File(["beta"], "b.bin", { type: "" }));
        const a = await core.getUploadBlob("a");
        const b = await core.getUploadBlob("b");
        // a file stored moments ago may belong to a row another window has not inserted yet
        await core.pruneUploadBlobs(new Set(["b"]));
        const freshA = (await core.getUploadBlob("a"))?.name ?? null;
        await core.pruneUploadBlobs(new Set(["b"]), Date.now() + 11 * 60_000);
        const prunedA = await core.getUploadBlob("a");
        await core.deleteUploadBlob("b");
        const deletedB = await core.getUploadBlob("b");
        const none = await core.readLegacyUploadQueue("t:u");
        await new Promise((resolve, reject) => {
          const req = indexedDB.open("kestro-uploader", 2);
          req.onerror = () => reject(req.error);
          req.onsuccess = () => {
            const db = req.result;
            const tx = db.transaction("upload-queues", "readwrite");
            tx.objectStore("upload-queues").put({ items: [
              { id: "1", status: "uploading", retrying: 2, name: "x.jpg" },
              { id: "2", status: "error", name: "y.jpg" },
              { id: "3", status: "resizing", name: "z.jpg" },
            ] }, "t:u");
            tx.oncomplete = () => { db.close(); resolve(); };
            tx.onerror = () => reject(tx.error);
          };
        });
        const legacy = await core.readLegacyUploadQueue("t:u");
        await core.deleteLegacyUploadQueue("t:u");
        return {
          a: { name: a.name, type: a.type, text: await a.text() },
          b: { name: b.name, type: b.type, text: await b.text() },
          freshA, prunedA, deletedB, none, legacy, after: await core.readLegacyUploadQueue("t:u"),
        };
      }`,
      null,
    );
    assert.deepEqual(out, {
      a: { name: "a.jpg", type: "image/jpeg", text: "alfa" },
      b: { name: "b.bin", type: "application/octet-stream", text: "beta" },
      freshA: "a.jpg",
      prunedA: null,
      deletedB: null,
      none: [],
      legacy: [
        { id: "1", status: "pending", name: "x.jpg" },
        { id: "2", status: "error", name: "y.jpg" },
        { id: "3", status: "pending", name: "z.jpg" },
      ],
      after: [],
    });
  });

  it("prepares gallery files and variants upright, on white, at the sizes of each target", async () => {
    const out = await run(canvasCasesSource, makeImageFixtures(dir));
    assert.equal(out.__error, undefined, out.__error);
    checkCanvasResults(out, dir);
  });

  it("sends by pre-signed addresses and by the gallery POST through the shell's fetch", async () => {
    await checkTransferCases(fakes, run);
  });

  // WebKit lets the JavaScript context of page messages go after some idle seconds and makes a new
  // one for the next message. Calls answered after that (long uploads, one after the other) must
  // reach the page, with the application alive. The idle time has no sign on the page: the waits
  // below outlast it.
  it("answers page calls that outlast WebKit's idle time, one after the other", async () => {
    const token = await signInToFakes(fakes);
    for (const round of [1, 2]) {
      const cid = `cid-long-call-${round}`;
      await setAnswerMode(fakes, "hold", 1);
      await app.execute(
        `const [token, cid] = arguments;
         window.__e2eLong = null;
         window.__KESTRO_UPLOADS__().then((core) => {
           core.api.setApiCredentials({ token, tenantId: 1 });
           const file = new File([new Uint8Array([0xff, 0xd8, 7, 0xff, 0xd9])], "demorada.jpg", { type: "image/jpeg" });
           return core.uploadGalleryPhotos(201, [file], { clientUploadId: cid });
         }).then((a) => (window.__e2eLong = { ids: a.photos.map((p) => p.id) }), (e) => (window.__e2eLong = { error: String(e) }));`,
        [token, cid],
      );
      await app.waitFor(async () =>
        (await uploadsControl(fakes)).keys[`gallery:201:${cid}`]?.photos.length === 1 ? true : null,
      );
      await sleep(IDLE_CONTEXT_WAIT_MS);
      await releaseAnswers(fakes);
      const out = await app.waitFor(() => app.execute("return window.__e2eLong"));
      assert.equal(out.error, undefined, out.error);
      assert.equal(out.ids.length, 1);
      // an ordinary call in between, in a fresh context
      assert.equal((await app.invoke("plugin:window|no_such_command", {})).ok, false);
    }
  });

  it("reads a local file only once it is allowed for the asset protocol", async () => {
    const file = path.join(dir, "foto local.jpg");
    const data = Buffer.from(Array.from({ length: 3000 }, (_, i) => i & 0xff));
    writeFileSync(file, data);
    const out = await run(
      `async (p) => {
        const core = await window.__KESTRO_UPLOADS__();
        const before = await fetch(core.assetUrl(p)).then((r) => r.status, (e) => "erro: " + e);
        const f = await core.readLocalFileAsFile(p);
        const part = new Uint8Array(await f.slice(1000, 1010).arrayBuffer());
        const whole = new Uint8Array(await f.arrayBuffer());
        return { before, name: f.name, size: f.size, part: Array.from(part), sum: whole.reduce((s, b) => s + b, 0) };
      }`,
      file,
    );
    assert.deepEqual(out, {
      before: 403,
      name: "foto local.jpg",
      size: 3000,
      part: [...data.subarray(1000, 1010)],
      sum: data.reduce((s, b) => s + b, 0),
    });
  });
});

// ---- a 1 GiB file -----------------------------------------------------------------------------

/** Resident set (current and peak, in MB) of a process from /proc. */
function rss(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
    return { now: kb("VmRSS") / 1024, peak: kb("VmHWM") / 1024 };
  } catch {
    return { now: 0, peak: 0 };
  }
}

/** The application process and its web process. */
function processes(app) {
  const appProc = app.appProcess();
  const all = execFileSync("ps", ["-eo", "pid,ppid,comm"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .slice(1)
    .map((l) => l.trim().split(/\s+/));
  const web = all.find((p) => p[1] === String(appProc.pid) && p[2].startsWith("WebKitWebProces"));
  return { app: appProc.pid, web: web ? Number(web[0]) : null };
}

async function sha256File(file) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return hash.digest("hex");
}

describe("a 1 GiB file from the application window", () => {
  let app;
  let fakes;
  let dir;
  let big;
  let sha;
  // KESTRO_BIG_FILE_BYTES makes the file smaller while working on the transfer
  const GiB = Number(process.env.KESTRO_BIG_FILE_BYTES) || 1024 ** 3;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-1g-"));
    big = path.join(dir, "formatura.jpg");
    const out = openSync(big, "w");
    try {
      execFileSync("head", ["-c", String(GiB), "/dev/urandom"], { stdio: ["ignore", out, "inherit"] });
    } finally {
      closeSync(out);
    }
    sha = await sha256File(big);
    fakes = await startFakesOnDefaultPorts();
    app = await new AppSession().start();
    await coreReady(app);
  });
  after(async () => {
    await app?.stop();
    await fakes?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  // Figures of the transfer, shared by the memory check below.
  const figures = {};

  it("goes whole to a gallery unprocessed and by a PUT, as the fake's SHA-256 shows", async () => {
    const token = await signInToFakes(fakes);
    const pids = processes(app);
    assert.ok(pids.web, "web process not found");
    const peak = { app: 0, web: 0 };
    const base = { app: rss(pids.app).now, web: rss(pids.web).now };
    const sampler = setInterval(() => {
      peak.app = Math.max(peak.app, rss(pids.app).now);
      peak.web = Math.max(peak.web, rss(pids.web).now);
    }, 100);
    let out;
    try {
      out = await runner(app)(
        `async (a) => {
          const core = await window.__KESTRO_UPLOADS__();
          core.api.setApiCredentials({ token: a.token, tenantId: 1 });
          const file = await core.readLocalFileAsFile(a.path);
          const t0 = performance.now();
          const answer = await core.uploadGalleryPhotos(201, [file], { clientUploadId: "cid-1g", originalWithoutProcessing: true });
          const t1 = performance.now();
          const pre = await core.getDeliveryPresignedUrls(401, "formatura.jpg", "cid-1g-put");
          const t2 = performance.now();
          await core.putPresignedUpload(pre.urls.original, file, "image/jpeg");
          const t3 = performance.now();
          return { size: file.size, raw: answer.photos[0].original_processamento, postMs: t1 - t0, putMs: t3 - t2 };
        }`,
        { token, path: big },
        900_000,
      );
    } finally {
      clearInterval(sampler);
    }
    assert.equal(out.__error, undefined, out.__error);
    const seen = await uploadsControl(fakes);
    const photo = seen.keys["gallery:201:cid-1g"].photos[0];
    assert.deepEqual({ size: photo.size, sha256: photo.sha256 }, { size: GiB, sha256: sha });
    assert.deepEqual(out.raw, { copia_crua: true, redimensionado: false });
    const put = seen.puts.find((p) => p.key.includes("cid-1g-put"));
    assert.deepEqual({ size: put.size, sha256: put.sha256 }, { size: GiB, sha256: sha });
    const hwm = { app: rss(pids.app).peak, web: rss(pids.web).peak };
    Object.assign(figures, { app: Math.max(peak.app, hwm.app), web: Math.max(peak.web, hwm.web) });
    const mbps = (ms) => (GiB / 1024 ** 2 / (ms / 1000)).toFixed(1);
    // reference of the same run: curl sending the same file to the same storage fake
    const refUrl = (
      await (
        await fetch(`${fakes.urls().api[0]}/api/admin/estudio/entregas/401/presigned-urls`, {
          method: "POST",
          headers: { Authorization: `Bearer ${token}`, "X-Tenant-Id": "1", "Content-Type": "application/json" },
          body: JSON.stringify({ filename: "ref.jpg", contentType: "image/jpeg", client_upload_id: "cid-ref" }),
        })
      ).json()
    ).urls.original;
    const t0 = performance.now();
    // asynchronous: the fakes answering curl live in this process
    await new Promise((resolve, reject) => {
      execFile("curl", ["-sS", "-o", "/dev/null", "-T", big, "-H", "Content-Type: image/jpeg", refUrl], (err) =>
        err ? reject(err) : resolve(),
      );
    });
    const curlMs = performance.now() - t0;
    console.log(
      `# 1 GiB: gallery POST ${mbps(out.postMs)} MB/s, PUT ${mbps(out.putMs)} MB/s, curl -T ${mbps(curlMs)} MB/s (PUT ratio ${(curlMs / out.putMs).toFixed(2)}); RSS before app ${base.app.toFixed(0)} MB, web ${base.web.toFixed(0)} MB; ` +
        `peak app ${figures.app.toFixed(0)} MB, web ${figures.web.toFixed(0)} MB`,
    );
  });

  // The page hands the shell the file's path; the shell's HTTP service reads it from disk itself.
  it("keeps the web and application processes each under 400 MB meanwhile", () => {
    assert.ok(figures.app > 0 && figures.app < 400, `application process peaked at ${figures.app} MB`);
    assert.ok(figures.web > 0 && figures.web < 400, `web process peaked at ${figures.web} MB`);
  });
});
