// Edit jobs in Chromium with real module workers: orientation, scaling, the unedited copy, a given
// analysis, the decode path of an engine that ignores EXIF, and worker/page parity.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startSession } from "./harness.mjs";
import { colourName, editProbeJobs, uprightCorners } from "../editprobe.mjs";

describe("edit worker pool in Chromium", () => {
  let session;
  let page;
  before(async () => {
    session = await startSession();
    page = await session.newPage();
    await page.evaluate(() => import("/assets/edit-probe.js"));
  });
  after(async () => {
    await session?.close();
  });

  const run = (jobs, mode) => page.evaluate(([j, m]) => window.__kestroEditProbe.runProbeJobs(j, m), [jobs, mode]);

  it("runs workers here, and the engine applies EXIF orientation itself", async () => {
    assert.deepEqual(await page.evaluate(() => window.__kestroEditProbe.probeEngine()), {
      workers: true,
      honoursExif: true,
    });
  });

  it("turns, scales and edits photos in workers", async () => {
    const jobs = editProbeJobs();
    const results = await run(jobs, "worker");
    for (const [i, job] of jobs.entries()) {
      const r = results[i];
      assert.ok(!r.error, r.error);
      assert.deepEqual([r.width, r.height], job.expect.size, `size of ${job.name}`);
      if (job.expect.corners) assert.deepEqual(r.corners.map(colourName), job.expect.corners, `corners of ${job.name}`);
      if (job.expect.beforeCorners) assert.deepEqual(r.beforeCorners.map(colourName), job.expect.beforeCorners);
      if (job.expect.noBefore) assert.equal(r.beforeBytes, null);
      if ("auto" in job.expect) assert.deepEqual(r.auto, job.expect.auto, `auto of ${job.name}`);
      if (job.expect.analysed) assert.ok(r.auto && r.auto.white > r.auto.black, `analysis of ${job.name}`);
    }
  });

  it("gives the same pixels and analysis in a worker and on the page", async () => {
    const jobs = editProbeJobs();
    const [inWorkers, onPage] = [await run(jobs, "worker"), await run(jobs, "page")];
    for (const [i, job] of jobs.entries()) {
      assert.equal(inWorkers[i].pixelHash, onPage[i].pixelHash, `pixels of ${job.name}`);
      assert.equal(inWorkers[i].pixelCount, onPage[i].pixelCount);
      assert.deepEqual(inWorkers[i].auto, onPage[i].auto, `auto of ${job.name}`);
    }
  });

  it("decodes JPEGs at the decoder's reduced scale, turned by the engine", async () => {
    // [stored size, orientation, maxEdge, upright size]: decoded at 4/8 as is, or at 3/8 and scaled
    const cases = [
      [[80, 60], 1, 40, [40, 30]],
      [[80, 60], 6, 40, [30, 40]],
      [[200, 120], 3, 70, [70, 42]],
      [[200, 120], 6, 70, [42, 70]],
      [[200, 120], 8, 70, [42, 70]],
    ];
    for (const [[width, height], orientation, maxEdge, size] of cases) {
      const r = await page.evaluate(
        ([image, max]) => window.__kestroEditProbe.reducedDecode(image, max),
        [{ width, height, orientation }, maxEdge],
      );
      assert.deepEqual(r, { width: size[0], height: size[1], pending: 1, bitmap: size }, `orientation ${orientation}`);
    }
  });

  it("turns photos itself where the engine leaves EXIF alone, at full size and scaled", async () => {
    // [orientation, maxEdge, upright output size of a stored 40×30 picture]
    const cases = [
      [3, 0, [40, 30]],
      [6, 0, [30, 40]],
      [8, 0, [30, 40]],
      [3, 20, [20, 15]],
      [6, 20, [15, 20]],
      [8, 20, [15, 20]],
    ];
    const jobs = cases.map(([orientation, maxEdge]) => ({
      image: { width: 40, height: 30, orientation },
      adj: { autoLevels: false },
      auto: null,
      maxEdge,
      quality: 0.92,
      wantBefore: false,
    }));
    const results = await run(jobs, "page-ignoring-exif");
    for (const [i, [o, maxEdge, size]] of cases.entries()) {
      assert.deepEqual([results[i].width, results[i].height], size, `size at orientation ${o}, maxEdge ${maxEdge}`);
      assert.deepEqual(results[i].corners.map(colourName), uprightCorners(o), `orientation ${o}, maxEdge ${maxEdge}`);
    }
  });
});
