// Sending survives the application being killed: 300 photos dropped from disk, the process killed
// with SIGKILL while answers are held back after their photos were made, then started again on
// the same data folder. The held rows are resumed; per upload key the fake has exactly one photo
// with the file's SHA-256, nothing is lost and nothing is left in flight in uploads.db.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import {
  AppSession,
  dragSourceBinary,
  needsSessionBus,
  startFakesOnDefaultPorts,
  startKeyring,
  xdotool,
} from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// KESTRO_RELIABILITY_COUNT makes the run smaller while working on it
const COUNT = Number(process.env.KESTRO_RELIABILITY_COUNT) || 300;

async function dropPaths(app, paths) {
  const proc = spawn(dragSourceBinary, ["10", "10", ...paths], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  proc.stdout.on("data", (d) => (out += d.toString()));
  for (let i = 0; i < 100 && !out.includes("ready"); i++) await sleep(50);
  await sleep(200);
  const rect = await app.windowRect();
  const zone = await app.execute(
    "const r = document.querySelector('[data-testid=upload-test-hook] .dropzone').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };",
  );
  const to = { x: rect.x + zone.x, y: rect.y + zone.y };
  xdotool("mousemove", 60, 40);
  await sleep(100);
  xdotool("mousedown", "1");
  for (let i = 1; i <= 16; i++) {
    xdotool("mousemove", Math.round(60 + ((to.x - 60) * i) / 16), Math.round(40 + ((to.y - 40) * i) / 16));
    await sleep(40);
  }
  await sleep(300);
  xdotool("mouseup", "1");
  return proc;
}

describe("uploads after the application is killed", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let keyring;
  let fakes;
  let app;
  let dir;
  const procs = [];
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-kill-"));
    keyring = await startKeyring();
    fakes = await startFakesOnDefaultPorts();
  });
  after(async () => {
    for (const p of procs) p.kill();
    await app?.stop();
    await fakes?.close();
    keyring?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it("sends every photo exactly once after a SIGKILL and a resume", async () => {
    // 300 small JPEGs, each with its own bytes after the image
    const base = path.join(dir, "base.jpg");
    execFileSync("convert", ["-size", "320x240", "xc:rgb(180,120,60)", base]);
    const jpeg = readFileSync(base);
    const files = [];
    const sums = new Set();
    for (let i = 0; i < COUNT; i++) {
      const file = path.join(dir, `F${String(i).padStart(3, "0")}.jpg`);
      const bytes = Buffer.concat([jpeg, randomBytes(16)]);
      writeFileSync(file, bytes);
      files.push(file);
      sums.add(createHash("sha256").update(bytes).digest("hex"));
    }
    rmSync(base);

    app = await new AppSession().start();
    await app.signIn();
    await app.waitFor(() => app.execute("return typeof window.__KESTRO_DROPZONE__ === 'function'"));
    await app.execute("window.__KESTRO_DROPZONE__({ kind: 'gallery', id: 201, nome: 'Formatura Aurora' })");
    // some answers never come back before the kill: their photos exist, the rows are in flight
    await setAnswerMode(fakes, "hold", 2);
    procs.push(await dropPaths(app, files));
    const made = async () => Object.values((await uploadsControl(fakes)).keys).reduce((n, v) => n + v.photos.length, 0);
    await app
      .waitFor(async () => (await made()) >= Math.min(60, COUNT / 5), 300_000)
      .catch(async (e) => {
        const pill = await app.execute("return document.querySelector('.upload-ind')?.textContent ?? 'sem pílula'");
        throw new Error(`${e.message}; photos made ${await made()}; pill ${pill}`);
      });

    // SIGKILL, then the same data folder in a new start
    process.kill(app.appProcess().pid, "SIGKILL");
    const home = mkdtempSync(path.join(os.tmpdir(), "kestro-e2e-again-"));
    await sleep(500);
    cpSync(app.home, home, { recursive: true });
    await app.stop();
    await fetch(`${fakes.urls().control}/__control/uploads/release`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    app = new AppSession();
    rmSync(app.home, { recursive: true, force: true });
    app.home = home;
    await app.start();
    if (await app.execute("return !!document.querySelector('.login__card')")) await app.signIn();
    await app.find(".usermenu__name");

    // the rows left over wait in the held dialog until resumed; rows of the killed instance are
    // freed once it has been silent long enough
    await app.find(".upload-resume");
    await app.click(".upload-resume__row .btn--primary");
    const db = path.join(app.home, "data", "app.kestrolumivarda.uploader", "uploads.db");
    const statuses = () =>
      execFileSync("sqlite3", [db, "SELECT status, COUNT(*) FROM upload_queue GROUP BY status;"], {
        encoding: "utf8",
      }).trim();
    await app.waitFor(async () => {
      const s = statuses();
      if (/resizing|uploading|pending/.test(s)) return false;
      return s;
    }, 600_000);
    // what the new start found left: all sent now (rows sent before the kill were cleared at start)
    assert.match(statuses(), /^done\|\d+$/);

    const seen = await uploadsControl(fakes);
    const keys = Object.entries(seen.keys).filter(([k]) => k.startsWith("gallery:201:"));
    // per key exactly one photo, and every file arrived
    assert.deepEqual(
      keys.filter(([, v]) => v.photos.length !== 1).map(([k]) => k),
      [],
    );
    assert.equal(keys.length, COUNT);
    assert.deepEqual(new Set(keys.map(([, v]) => v.photos[0].sha256)), sums);
  });
});
