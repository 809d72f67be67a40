// What leaves the queue when the user said to stop: a pause lets only the rows sending finish (the
// rows made ready ahead and waiting in the shell are withdrawn), and rows cut off by a killed
// application wait in the "Envios pendentes" dialog like the rows left waiting, so that
// "Descartar tudo" sends nothing, now or once the dead instance's claims run out.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { releaseAnswers, setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import { AppSession, needsSessionBus, startSignedInApp } from "./harness.mjs";
import { dropOnZone, makeJpegs, showZone, sql, statusesOf } from "./uploadDrop.mjs";

const HELD = "__held__";
const WORKERS = 2;

/** Two workers: few rows in flight, and each worker's rows claimed ahead wait behind its first. */
async function twoWorkers(app) {
  await app.execute(
    `localStorage.setItem("kestro_uploader_upload_auto", "false");
     localStorage.setItem("kestro_uploader_upload_concurrency", "${WORKERS}");`,
  );
}

/** Requests and photos at the fake for the keys of one gallery. */
async function atFake(fakes, galleryId) {
  const keys = Object.entries((await uploadsControl(fakes)).keys).filter(([k]) =>
    k.startsWith(`gallery:${galleryId}:`),
  );
  return {
    keys: keys.length,
    requests: keys.reduce((n, [, v]) => n + v.requests, 0),
    photos: keys.flatMap(([, v]) => v.photos.map((p) => p.name)).sort(),
  };
}

/** The pill's text. */
const pillText = (app) => app.execute("return document.querySelector('.upload-ind')?.textContent ?? ''");

/** Presses one of the queue panel's links (they act on mouse down) until done() answers truthy. */
async function panelLink(app, label, done) {
  await app.waitFor(async () => {
    if (await done()) return true;
    if (!(await app.findNow(".upload-panel"))) await app.click(".upload-ind", 5_000).catch(() => {});
    await app.execute(
      "const b = [...document.querySelectorAll('.upload-panel__link')].find((l) => l.textContent === arguments[0]); if (b) b.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));",
      [label],
    );
    return app.waitFor(done, 5_000).catch(() => false);
  }, 120_000);
}

/** Whether the process is gone (or only a zombie left for its parent to reap). */
function gone(pid) {
  try {
    return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
  } catch {
    return true;
  }
}

describe("rows the user stopped", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let s;
  let again;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-held-"));
    s = await startSignedInApp();
    await twoWorkers(s.app);
  });
  after(async () => {
    await again?.stop();
    await s?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it("after a pause, sends only the rows that were sending; the others go later with their keys", async () => {
    const { app, fakes } = s;
    const COUNT = 20;
    // the first answers are held: those rows are in flight, the rows claimed ahead wait behind them
    await setAnswerMode(fakes, "hold", WORKERS);
    const files = makeJpegs(dir, "PAUSA", COUNT);
    await showZone(app, { kind: "gallery", id: 204, nome: "Pausa" });
    await dropOnZone(
      app,
      files.map((f) => f.file),
      async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'PAUSA%'")) === String(COUNT),
    );
    await app.waitFor(async () => (await atFake(fakes, 204)).keys === WORKERS, 120_000);
    // rows made ready ahead of their worker's turn
    await app.waitFor(
      async () =>
        Number(await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'PAUSA%' AND status = 'resizing'")) >
        0,
      120_000,
    );
    await panelLink(app, "Pausar", async () => (await pillText(app)).includes("Fila pausada"));

    // the answers come: the rows sending end, nothing else goes
    await releaseAnswers(fakes);
    await app.waitFor(async () => !/resizing|uploading/.test(await statusesOf(app, "PAUSA")), 120_000);
    const paused = await atFake(fakes, 204);
    assert.equal(paused.keys, WORKERS, JSON.stringify(paused));
    assert.equal(await statusesOf(app, "PAUSA"), `done|${WORKERS}\npending|${COUNT - WORKERS}`);
    assert.match(await pillText(app), /Fila pausada/);

    // resumed: every photo once, one key per row
    const keys = (
      await sql(app, "SELECT client_upload_id FROM upload_queue WHERE name LIKE 'PAUSA%' ORDER BY 1")
    ).split("\n");
    await panelLink(app, "Retomar", async () => !(await pillText(app)).includes("Fila pausada"));
    await app.waitFor(async () => (await statusesOf(app, "PAUSA")) === `done|${COUNT}`, 300_000);
    const sent = await atFake(fakes, 204);
    assert.equal(sent.keys, COUNT);
    assert.deepEqual(sent.photos, files.map((f) => path.basename(f.file)).sort());
    const atFakeKeys = Object.keys((await uploadsControl(fakes)).keys)
      .filter((k) => k.startsWith("gallery:204:"))
      .map((k) => k.slice("gallery:204:".length))
      .sort();
    assert.deepEqual(atFakeKeys, keys);
  });

  it("holds the rows a killed application had claimed: after 'Descartar tudo' nothing of them is sent", async () => {
    const { fakes } = s;
    let app = s.app;
    const COUNT = 20;
    await setAnswerMode(fakes, "hold", WORKERS);
    const files = makeJpegs(dir, "CORTADA", COUNT);
    await showZone(app, { kind: "gallery", id: 205, nome: "Cortada" });
    await dropOnZone(
      app,
      files.map((f) => f.file),
      async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'CORTADA%'")) === String(COUNT),
    );
    await app.waitFor(async () => (await atFake(fakes, 205)).keys === WORKERS, 120_000);
    const claimedAtKill = async () =>
      Number(
        await sql(
          app,
          `SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'CORTADA%' AND claimed_by IS NOT NULL AND claimed_by <> '${HELD}'`,
        ),
      );
    await app.waitFor(async () => (await claimedAtKill()) > WORKERS, 120_000);

    // killed mid-upload; the same data folder starts again at once
    const pid = app.appProcess().pid;
    process.kill(pid, "SIGKILL");
    await app.waitFor(() => gone(pid), 30_000);
    const claimed = await claimedAtKill();
    const home = mkdtempSync(path.join(os.tmpdir(), "kestro-e2e-again-"));
    cpSync(app.home, home, { recursive: true });
    await releaseAnswers(fakes);
    again = new AppSession();
    rmSync(again.home, { recursive: true, force: true });
    again.home = home;
    await again.start();
    await again.waitFor(async () => (await again.findNow(".usermenu__name")) || (await again.findNow(".login__card")));
    if (await again.findNow(".login__card")) await again.signIn();
    app = again;
    const before = await atFake(fakes, 205);

    // the rows left waiting are in the dialog; "Descartar tudo" removes them
    const title = () => app.execute("return document.querySelector('.upload-resume__title')?.textContent ?? ''");
    await app.waitFor(async () => (await title()) === `${COUNT - claimed} arquivos não foram enviados`, 120_000);
    const heldCount = () =>
      sql(app, `SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'CORTADA%' AND claimed_by = '${HELD}'`);
    await app.waitFor(async () => {
      if ((await heldCount()) === "0") return true;
      await app.click(".upload-resume__all .btn--ghost", 5_000).catch(() => {});
      return app.waitFor(async () => (await heldCount()) === "0", 5_000).catch(() => false);
    }, 120_000);

    // once the killed instance counts as dead, its rows come to the dialog instead of being sent
    await app.waitFor(
      async () =>
        (await title()) === (claimed === 1 ? "1 arquivo não foi enviado" : `${claimed} arquivos não foram enviados`),
      180_000,
    );
    assert.equal(await heldCount(), String(claimed));
    assert.equal(await statusesOf(app, "CORTADA"), `pending|${claimed}`);
    assert.deepEqual(await atFake(fakes, 205), before);
    // nothing held shows in the pill
    assert.equal(await pillText(app), "");

    await app.waitFor(async () => {
      if ((await statusesOf(app, "CORTADA")) === "") return true;
      await app.click(".upload-resume__all .btn--ghost", 5_000).catch(() => {});
      return app.waitFor(async () => (await statusesOf(app, "CORTADA")) === "", 5_000).catch(() => false);
    }, 120_000);
    // the dialog closes once its last rows are gone (a render after the queue's change)
    await app.waitFor(async () => (await app.findNow(".upload-resume")) === null, 30_000);
    assert.deepEqual(await atFake(fakes, 205), before);
  });
});
