// Uploads belong to the user who queued them: a sign-out or a 401 in the middle of sending puts
// the rows back to wait for that user (the row that got the 401 in error), another user signing
// in sends none of them, and the next sign-in of their user sends them all once resumed.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { releaseAnswers, setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";
import { dropOnZone, makeJpegs, showZone, signOut, sql, statusesOf } from "./uploadDrop.mjs";

const GALLERY = { kind: "gallery", id: 201, nome: "Formatura Aurora" };

describe("uploads across sign-outs in the application window", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let s;
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-session-"));
    s = await startSignedInApp();
    app = s.app;
    await showZone(app, GALLERY);
  });
  after(async () => {
    await s?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const photosAtFake = async (prefix) =>
    Object.entries((await uploadsControl(s.fakes)).keys)
      .filter(([k]) => k.startsWith("gallery:201:"))
      .flatMap(([, v]) => v.photos.filter((p) => p.name.startsWith(prefix)));
  /** Waits until no row of these files is waiting or in flight; answers their statuses. */
  const settled = (prefix) =>
    app.waitFor(async () => {
      const out = await statusesOf(app, prefix);
      return /resizing|uploading/.test(out) ? false : out;
    }, 300_000);
  const signIn = async (email) => {
    await app.signIn(email);
    await showZone(app, GALLERY);
  };
  /** Every file arrived exactly once: one photo per upload key, with the file's SHA-256. */
  const allSentOnce = async (prefix, files) => {
    const keys = Object.entries((await uploadsControl(s.fakes)).keys).filter(([k, v]) => k.startsWith("gallery:201:") && v.photos.some((p) => p.name.startsWith(prefix)));
    assert.deepEqual(keys.filter(([, v]) => v.photos.length !== 1).map(([k]) => k), []);
    assert.deepEqual(new Set(keys.map(([, v]) => v.photos[0].sha256)), new Set(files.map((f) => f.sha256)));
  };
  /** Resumes the held rows of the gallery and waits for them all to be sent. */
  const resumeAndSend = async (prefix, count) => {
    await app.click(`.upload-resume__row[data-target="gallery:201"] .btn--primary`);
    return app.waitFor(async () => (await statusesOf(app, prefix)) === `done|${count}` || false, 300_000).catch(async (e) => {
      throw new Error(`${e.message}; rows ${await statusesOf(app, prefix)}`);
    });
  };

  it("puts the rows of a sign-out back to wait, sends none for another user and all after the next sign-in", async () => {
    const files = makeJpegs(dir, "SAIDA", 6);
    // the answers stay held once the photos exist: the rows are in flight at the sign-out
    await setAnswerMode(s.fakes, "hold", 100);
    await dropOnZone(app, files.map((f) => f.file), async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'SAIDA%'")) === "6");
    await app.waitFor(async () => (await photosAtFake("SAIDA")).length >= 2, 120_000);
    await signOut(app);
    assert.equal(await settled("SAIDA"), "pending|6");
    await releaseAnswers(s.fakes);
    await setAnswerMode(s.fakes, "normal", 0);
    const madeBefore = (await photosAtFake("SAIDA")).length;

    // another user: her own file goes, the rows of the first user stay as they were
    await signIn("beatriz@aurora.test");
    const [hers] = makeJpegs(dir, "DELA", 1);
    await dropOnZone(app, [hers.file], async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'DELA%'")) === "1");
    await app.waitFor(async () => (await statusesOf(app, "DELA")) === "done|1", 120_000);
    assert.equal(await app.findNow(".upload-resume"), null, "no held dialog for rows of another user");
    assert.equal(await statusesOf(app, "SAIDA"), "pending|6");
    assert.equal((await photosAtFake("SAIDA")).length, madeBefore);
    await signOut(app);

    // their user again: held at the start, sent once resumed, each exactly once
    await signIn();
    await app.find(`.upload-resume__row[data-target="gallery:201"]`);
    await resumeAndSend("SAIDA", 6);
    await allSentOnce("SAIDA", files);
  });

  it("ends the row that got a 401 in error, keeps the others and sends all after signing in, resuming and retrying", async () => {
    const files = makeJpegs(dir, "EXPIRA", 8);
    await setAnswerMode(s.fakes, "hold", 100);
    s.fakes.addRule({
      service: "api",
      method: "POST",
      path: "/api/galleries/201/photos",
      status: 401,
      times: 1,
      body: { message: "Sessão expirada. Entre novamente.", code: "UNAUTHORIZED" },
    });
    await dropOnZone(app, files.map((f) => f.file), async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'EXPIRA%'")) === "8" || !!(await app.findNow(".login__card")));
    // the 401 ends the session in this window
    await app.find(".login__card", 120_000);
    assert.equal(await settled("EXPIRA"), "error|1\npending|7");
    assert.match(await sql(app, "SELECT error FROM upload_queue WHERE name LIKE 'EXPIRA%' AND status = 'error'"), /Sessão expirada/);
    await releaseAnswers(s.fakes);
    await setAnswerMode(s.fakes, "normal", 0);

    await signIn();
    await app.find(`.upload-resume__row[data-target="gallery:201"]`);
    await app.click(`.upload-resume__row[data-target="gallery:201"] .btn--primary`);
    await app.waitFor(async () => (await statusesOf(app, "EXPIRA")) === "done|7\nerror|1", 300_000);
    await app.click(".upload-errors .upload-errors__head .btn--ghost");
    await app.waitFor(async () => (await statusesOf(app, "EXPIRA")) === "done|8", 300_000);
    await allSentOnce("EXPIRA", files);
  });
});
