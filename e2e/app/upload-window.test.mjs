// The main window while it sends, under a window manager (openbox): minimised, the page keeps its
// heartbeat in the queue file and its workers sending; the application's own quit ends the
// process even with rows in flight, which stay in the queue for the next start.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { releaseAnswers, setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import { needsSessionBus, startSignedInApp, startWindowManager } from "./harness.mjs";
import { dropOnZone, makeJpegs, showZone, sql, statusesOf } from "./uploadDrop.mjs";

// a window silent this long loses its rows to the other windows (the queue's own limit)
const INSTANCE_ALIVE_MS = 45_000;

describe("the main window while it sends", { skip: needsSessionBus, timeout: 900_000 }, () => {
  let s;
  let app;
  let wm;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-window-"));
    wm = await startWindowManager();
    s = await startSignedInApp();
    app = s.app;
    await showZone(app, { kind: "gallery", id: 201, nome: "Formatura Aurora" });
  });
  after(async () => {
    await s?.stop();
    wm?.kill();
    rmSync(dir, { recursive: true, force: true });
  });
  const win = async (cmd) => {
    const r = await app.invoke(`plugin:window|${cmd}`);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
    return r.value;
  };

  it("keeps its heartbeat and its workers going while minimised", async () => {
    const COUNT = 45; // past the workers' short pause after every 20 rows
    const files = makeJpegs(dir, "MIN", COUNT);
    // nothing is sent before the window is minimised: the first answer waits
    await setAnswerMode(s.fakes, "hold", 1);
    await dropOnZone(
      app,
      files.map((f) => f.file),
      async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'MIN%'")) === String(COUNT),
    );
    // the first photo exists and its answer is held: nothing moves until the release below
    await app.waitFor(
      async () =>
        Object.values((await uploadsControl(s.fakes)).keys).some((v) => v.photos.some((p) => p.name.startsWith("MIN"))),
      120_000,
    );
    await win("minimize");
    await app.waitFor(() => win("is_minimized"));

    // the heartbeat row of this window, read while the window stays minimised
    const beats = [];
    const instance = await app.executeAsync(
      "const done = arguments[0]; window.__KESTRO_UPLOADS__().then((c) => done(c.uploadInstanceId ?? null), () => done(null));",
    );
    const seenAt = async () =>
      Number(
        await sql(
          app,
          instance
            ? `SELECT seen_at FROM upload_queue_instances WHERE id = '${instance}'`
            : "SELECT MAX(seen_at) FROM upload_queue_instances",
        ),
      );
    const started = Date.now();
    await releaseAnswers(s.fakes);
    let last = await seenAt();
    const sentAt = await app
      .waitFor(async () => {
        const now = await seenAt();
        if (now !== last) (beats.push(now - last), (last = now));
        // enough of the heartbeat seen (three beats) and every row sent
        return beats.length >= 3 && (await statusesOf(app, "MIN")) === `done|${COUNT}` ? Date.now() : false;
      }, 300_000)
      .catch(async (e) => {
        throw new Error(
          `${e.message}; heartbeat gaps ${beats.join(", ")} ms, last ${Date.now() - last} ms ago; rows ${await statusesOf(app, "MIN")}; app ${app.appProcess() ? "running" : "gone"}`,
        );
      });
    assert.equal(await win("is_minimized"), true, "the window stayed minimised throughout");
    const gapSinceLast = Date.now() - last;
    console.log(
      `# minimised: ${COUNT} photos sent in ${((sentAt - started) / 1000).toFixed(1)} s; heartbeat gaps ${beats.map((b) => (b / 1000).toFixed(1)).join(", ")} s`,
    );
    assert.ok(Math.max(...beats, gapSinceLast) < INSTANCE_ALIVE_MS, `heartbeat gaps ${beats.join(", ")} ms`);
    await win("set_focus");
  });

  it("quits with the application's own close button while sending, the rows kept for the next start", async () => {
    await app.waitFor(async () => !(await win("is_minimized")) || (await win("set_focus"), false));
    await app.execute("window.__KESTRO_DROPZONE__(null)");
    await showZone(app, { kind: "gallery", id: 201, nome: "Formatura Aurora" });
    const files = makeJpegs(dir, "SAI", 3);
    await setAnswerMode(s.fakes, "hold", 100);
    await dropOnZone(
      app,
      files.map((f) => f.file),
      async () => (await sql(app, "SELECT COUNT(*) FROM upload_queue WHERE name LIKE 'SAI%'")) === "3",
    );
    await app.waitFor(async () => /uploading/.test(await statusesOf(app, "SAI")));
    const pid = app.appProcess().pid;
    await app.click(".win-ctrl__btn--close").catch(() => {}); // the page may go before it answers
    // gone, or a zombie its parent has not reaped yet
    await app.waitFor(() => {
      try {
        return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
      } catch {
        return true;
      }
    }, 60_000);
    await releaseAnswers(s.fakes);
    const left = await statusesOf(app, "SAI");
    assert.ok(left && !/done/.test(left), `rows left for the next start: ${left}`);
  });
});
