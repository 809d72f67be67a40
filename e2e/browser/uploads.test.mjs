// The upload core in Chromium: canvas preparation read back with ImageMagick, the transfer calls
// against the fakes, and the fakes' own upload routes (streamed bodies, idempotency, held answers).
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakes } from "../fakes/server.mjs";
import {
  canvasCasesSource,
  checkCanvasResults,
  checkTransferCases,
  makeImageFixtures,
  setAnswerMode,
  signInToFakes,
  uploadsControl,
} from "../shared/uploads.mjs";
import { startSession } from "./harness.mjs";

describe("upload core in Chromium", () => {
  let session;
  let page;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "kestro-upload-chromium-"));
    session = await startSession();
    page = await session.newPage();
    await page.getByTestId("app-root").waitFor();
    await page.waitForFunction(() => typeof window.__KESTRO_UPLOADS__ === "function");
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const run = (source, arg) =>
    page.evaluate(`(${source})(${JSON.stringify(arg)}).catch((e) => ({ __error: String((e && e.message) || e) }))`);

  it("prepares gallery files and variants upright, on white, at the sizes of each target", async () => {
    const fx = makeImageFixtures(dir);
    const out = await run(canvasCasesSource, fx);
    assert.equal(out.__error, undefined, out.__error);
    checkCanvasResults(out, dir, { probe: true });
  });

  it("sends by pre-signed addresses and by the gallery POST, retrying safely", async () => {
    await checkTransferCases(session.fakes, run);
  });

  it("keeps the queue in memory outside the desktop shell", async () => {
    const out = await run(`async () => {
      const core = await window.__KESTRO_UPLOADS__();
      const q = await core.getUploadQueue();
      const row = { id: "r1", identity: "gallery:1:a.jpg:3", clientUploadId: "c1", targetKind: "gallery", targetId: 1, targetName: "G", name: "a.jpg", hasBlob: false, originalSize: 3 };
      const inserted = await core.uploadQueue.insert("t:u", [row, { ...row, id: "r2" }]);
      return { memory: q instanceof core.MemoryUploadQueue, inserted, counts: await core.uploadQueue.counts("t:u") };
    }`);
    assert.deepEqual(out, {
      memory: true,
      inserted: 1,
      counts: { total: 1, pending: 1, resizing: 0, uploading: 0, done: 0, error: 0, held: 0 },
    });
  });
});

describe("upload routes of the fakes", () => {
  let fakes;
  let token;
  before(async () => {
    fakes = await startFakes({ random: true });
    token = await signInToFakes(fakes);
  });
  after(() => fakes.close());

  function galleryPost(key, name, data) {
    const form = new FormData();
    form.append("original_sem_processamento", "1");
    form.append("photos", new Blob([data], { type: "image/jpeg" }), name);
    return fetch(`${fakes.urls().api[0]}/api/galleries/201/photos`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "X-Idempotency-Key": key },
      body: form,
    }).then((r) => r.json());
  }

  it("streams a body to disk with its size and SHA-256, and answers a repeat in flight with the first's answer", async () => {
    const data = randomBytes(40 * 1024 * 1024);
    await setAnswerMode(fakes, "hold", 1);
    const first = galleryPost("k-held", "grande.jpg", data);
    await (async function waitHeld() {
      for (;;) {
        const seen = await uploadsControl(fakes);
        if (seen.keys["gallery:201:k-held"]?.photos.length === 1) return;
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    const repeat = galleryPost("k-held", "grande.jpg", data);
    await fetch(`${fakes.urls().control}/__control/uploads/release`, { method: "POST" });
    const [a, b] = await Promise.all([first, repeat]);
    assert.equal(a.photos[0].id, b.photos[0].id);
    const seen = (await uploadsControl(fakes)).keys["gallery:201:k-held"];
    assert.equal(seen.requests, 2);
    assert.deepEqual(seen.photos, [
      {
        id: a.photos[0].id,
        name: "grande.jpg",
        size: data.length,
        sha256: createHash("sha256").update(data).digest("hex"),
      },
    ]);
    const stored = await fetch(`${fakes.urls().storage}/objects/galerias/201/${a.photos[0].id}-grande.jpg`);
    assert.equal(Number(stored.headers.get("content-length")), data.length);
    await stored.arrayBuffer();
  });

  it("drops an answer after making the photo when told to", async () => {
    await setAnswerMode(fakes, "drop", 1);
    await assert.rejects(galleryPost("k-drop", "a.jpg", Buffer.from("abc")));
    const again = await galleryPost("k-drop", "a.jpg", Buffer.from("abc"));
    const seen = (await uploadsControl(fakes)).keys["gallery:201:k-drop"];
    assert.deepEqual([seen.requests, seen.photos.length, seen.photos[0].id], [2, 1, again.photos[0].id]);
  });
});
