// Sending survives the application being killed: 300 photos dropped from disk, the process killed
// with SIGKILL while answers are held back after their photos were made, then started again on
// the same data folder. The held rows are resumed; per upload key the fake has exactly one photo
// with the file's SHA-256, nothing is lost and nothing is left in flight in uploads.db.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import { AppSession, needsSessionBus, startFakesOnDefaultPorts, startKeyring } from "./harness.mjs";
import { dropOnZone, showZone, sql } from "./uploadDrop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// KESTRO_RELIABILITY_COUNT makes the run smaller while working on it
const COUNT = Number(process.env.KESTRO_RELIABILITY_COUNT) || 300;

describe("uploads after the application is killed", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let keyring;
  let fakes;
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-kill-"));
    keyring = await startKeyring();
    fakes = await startFakesOnDefaultPorts();
  });
  after(async () => {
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
    await showZone(app, { kind: "gallery", id: 201, nome: "Formatura Aurora" });
    // some answers never come back before the kill: their photos exist, the rows are in flight
    await setAnswerMode(fakes, "hold", 2);
    await dropOnZone(app, files, async () => Number(await sql(app, "SELECT COUNT(*) FROM upload_queue;")) > 0);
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

    // the rows left over wait in the held dialog until resumed; the rows the killed instance had
    // claimed come to the dialog too once it has been silent long enough, and are resumed as well
    await app.find(".upload-resume");
    const db = path.join(app.home, "data", "app.kestrolumivarda.uploader", "uploads.db");
    const statuses = () =>
      execFileSync("sqlite3", [db, "SELECT status, COUNT(*) FROM upload_queue GROUP BY status;"], {
        encoding: "utf8",
      }).trim();
    await app.waitFor(async () => {
      if (await app.findNow(".upload-resume"))
        await app.click(".upload-resume__row .btn--primary", 5_000).catch(() => {});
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
