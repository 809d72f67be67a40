// What a new start finds of the upload queue: rows left waiting are held for the main window's
// "Envios pendentes" dialog (a production window with its own engine neither shows nor takes them),
// resumed or discarded per target; the stored bytes of another user's rows survive the start's clean-up.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { releaseAnswers, setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import { AppSession, needsSessionBus, startSignedInApp } from "./harness.mjs";
import { dropOnZone, makeJpegs, showZone, sql, statusesOf } from "./uploadDrop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const HELD = "__held__";

describe("the upload queue at a new start of the application", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let s;
  let app;
  let again;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-restart-"));
    s = await startSignedInApp();
    app = s.app;
  });
  after(async () => {
    await again?.stop();
    await s?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  /** The same data folder in a new start of the application (the first one killed), signed in. */
  async function restart() {
    process.kill(app.appProcess().pid, "SIGKILL");
    const home = mkdtempSync(path.join(os.tmpdir(), "kestro-e2e-again-"));
    await sleep(500);
    cpSync(app.home, home, { recursive: true });
    again = new AppSession();
    rmSync(again.home, { recursive: true, force: true });
    again.home = home;
    await again.start();
    await again.waitFor(async () => (await again.findNow(".usermenu__name")) || (await again.findNow(".login__card")));
    if (await again.findNow(".login__card")) await again.signIn();
    await again.find(".usermenu__name");
    return again;
  }

  /**
   * Presses a button of the new start's dialog until done() answers truthy: a busy machine may drop
   * a press, and the button is pressed again only while what it does has not happened.
   */
  async function pressUntil(css, done) {
    await again.waitFor(async () => {
      if (await done()) return true;
      await again.click(css, 5_000).catch(() => {});
      return again.waitFor(done, 5_000).catch(() => false);
    });
  }

  it("keeps the stored bytes of another user's rows at a start and removes bytes no row names", async () => {
    const w = app;
    // an hour-old entry for a row of another user, and an hour-old one that no row names
    // a busy window may drop the call while it settles after signing in: it is asked again
    const result = await w.waitFor(() =>
      w.executeAsync(
        `const done = arguments[0];
       (async () => {
         const core = await window.__KESTRO_UPLOADS__();
         await core.uploadQueue.insert("1:13", [{ id: "outra-pessoa", clientUploadId: "cid-outra", name: "dela.jpg", hasBlob: true,
           targetKind: "gallery", targetId: 201, targetName: "Colação", originalSize: 5, identity: "gallery:201:dela.jpg:5" }]);
         await core.putUploadBlob("outra-pessoa", new File([new Uint8Array([1, 2, 3, 4, 5])], "dela.jpg", { type: "image/jpeg" }));
         await core.putUploadBlob("ninguem", new File([new Uint8Array([9])], "solta.jpg", { type: "image/jpeg" }));
         const db = await new Promise((ok, ko) => { const r = indexedDB.open("kestro-uploader"); r.onsuccess = () => ok(r.result); r.onerror = () => ko(r.error); });
         const store = () => db.transaction("upload-blobs", "readwrite").objectStore("upload-blobs");
         for (const id of ["outra-pessoa", "ninguem"]) {
           const v = await new Promise((ok) => { const r = store().get(id); r.onsuccess = () => ok(r.result); });
           v.storedAt = Date.now() - 3600000;
           await new Promise((ok) => { const r = store().put(v, id); r.onsuccess = () => ok(); });
         }
         db.close();
         return true;
       })().then(done, (e) => done(String(e)));`,
      ),
    );
    assert.equal(result, true);
    // a new start of this window's engine: the page loads again, the session kept
    await w.cmd("POST", "/refresh", {});
    await w.find(".usermenu__name");
    const blob = (id) =>
      w.executeAsync(
        "const [id, done] = arguments; window.__KESTRO_UPLOADS__().then((c) => c.getUploadBlob(id)).then((f) => done(f ? f.size : null), (e) => done(String(e)));",
        [id],
      );
    await w.waitFor(async () => (await blob("ninguem")) === null, 60_000);
    assert.equal(await blob("outra-pessoa"), 5);
    assert.equal(await sql(w, "SELECT scope, status FROM upload_queue WHERE id = 'outra-pessoa'"), "1:13|pending");
  });

  it("holds the rows left for the main window's dialog and resumes or discards them per target", async () => {
    // one photo in flight (its answer held) keeps the queue busy while it is paused
    await setAnswerMode(s.fakes, "hold", 1);
    const [first] = makeJpegs(dir, "PRIMEIRA", 1);
    await showZone(app, { kind: "gallery", id: 203, nome: "Ensaio" });
    await dropOnZone(
      app,
      [first.file],
      async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'PRIMEIRA%'")) === "1",
    );
    // the photo is in flight (made at the fake, its answer held) before the queue is paused: a busy
    // machine may not have claimed it yet, and a row still waiting would be held like the others
    await app.waitFor(
      async () => Object.keys((await uploadsControl(s.fakes)).keys).some((k) => k.startsWith("gallery:203:")),
      120_000,
    );
    await app.click(".upload-ind");
    await app.waitFor(async () => {
      if (await app.findNow(".upload-ind.paused, .upload-ind")) {
        const text = await app.execute("return document.querySelector('.upload-ind')?.textContent ?? ''");
        if (text.includes("Fila pausada")) return true;
      }
      await app.execute(
        "const b = [...document.querySelectorAll('.upload-panel__link')].find((l) => l.textContent === 'Pausar'); if (b) b.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));",
      );
      if (!(await app.findNow(".upload-panel"))) await app.click(".upload-ind", 5_000).catch(() => {});
      return false;
    });

    // rows of two targets wait in the paused queue when the application goes away
    const colacao = makeJpegs(dir, "COLACAO", 3);
    const baile = makeJpegs(dir, "BAILE", 2);
    await showZone(app, { kind: "gallery", id: 201, nome: "Colação" });
    await dropOnZone(
      app,
      colacao.map((f) => f.file),
      async () => (await statusesOf(app, "COLACAO")) === "pending|3",
    );
    await showZone(app, { kind: "gallery", id: 202, nome: "Baile" });
    await dropOnZone(
      app,
      baile.map((f) => f.file),
      async () => (await statusesOf(app, "BAILE")) === "pending|2",
    );
    await restart();
    await releaseAnswers(s.fakes);

    // a production window with its own engine shows no dialog and leaves the rows held
    await again.find(".upload-resume");
    const opened = await again.invoke("plugin:webview|create_webview_window", {
      options: {
        label: "child-producao-301",
        url: "index.html?view=producao-detalhe&selecaoId=301",
        title: "Seleção #301",
        width: 1120,
        height: 820,
      },
    });
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    await again.inWindow("child-producao-301", async () => {
      await again.waitForPage("return document.readyState === 'complete' && !!document.querySelector('#root *')");
      assert.equal(await again.findNow(".upload-resume"), null);
    });
    const held = () => sql(again, `SELECT name FROM upload_queue WHERE claimed_by = '${HELD}' ORDER BY name`);
    assert.equal(
      await held(),
      ["BAILE01.jpg", "BAILE02.jpg", "COLACAO01.jpg", "COLACAO02.jpg", "COLACAO03.jpg"].join("\n"),
    );

    // the main window's dialog: one row per target
    const rows = await again.execute(
      "return [...document.querySelectorAll('.upload-resume__row')].map((r) => [r.dataset.target, r.textContent])",
    );
    assert.deepEqual(rows.map(([t]) => t).sort(), ["gallery:201", "gallery:202"]);
    assert.match(rows.find(([t]) => t === "gallery:201")[1], /Galeria: Colação.*3 arquivos/);
    assert.match(rows.find(([t]) => t === "gallery:202")[1], /Galeria: Baile.*2 arquivos/);

    // discard one target: its rows go, the other stays held
    await pressUntil(
      `.upload-resume__row[data-target="gallery:202"] .icon-btn`,
      async () => (await statusesOf(again, "BAILE")) === "",
    );
    assert.equal(await held(), ["COLACAO01.jpg", "COLACAO02.jpg", "COLACAO03.jpg"].join("\n"));
    // resume the other: sent
    await pressUntil(`.upload-resume__row[data-target="gallery:201"] .btn--primary`, async () => (await held()) === "");
    // sent: the three photos are at the fake and no row is left to send (an engine that starts on
    // the scope meanwhile, in either window, clears the rows already done)
    const atFake = async () =>
      Object.values((await uploadsControl(s.fakes)).keys)
        .flatMap((v) => v.photos)
        .filter((p) => p.name.startsWith("COLACAO")).length;
    await again
      .waitFor(
        async () => (await atFake()) >= 3 && /^(done\|[0-3])?$/.test(await statusesOf(again, "COLACAO")),
        300_000,
      )
      .catch(async (e) => {
        throw new Error(
          `${e.message}; COLACAO rows: ${JSON.stringify(await statusesOf(again, "COLACAO"))}, at the fake: ${await atFake()}`,
        );
      });
    // the photo in flight at the kill may be back in the dialog by now: its row is held once the
    // killed instance has been silent long enough; nothing else is
    const left = await again.execute(
      "return [...document.querySelectorAll('.upload-resume__row')].map((r) => r.dataset.target)",
    );
    assert.deepEqual(
      left.filter((t) => t !== "gallery:203"),
      [],
    );
    const keys = (await uploadsControl(s.fakes)).keys;
    const names = (prefix) =>
      Object.values(keys)
        .flatMap((v) => v.photos.map((p) => p.name))
        .filter((n) => n.startsWith(prefix));
    assert.deepEqual(names("COLACAO").sort(), ["COLACAO01.jpg", "COLACAO02.jpg", "COLACAO03.jpg"]);
    assert.deepEqual(names("BAILE"), []);
  });
});
