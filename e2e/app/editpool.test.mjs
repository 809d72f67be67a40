// Edit jobs in the real application window (WebKitGTK), through the test entry of the page: what
// the engine offers the pool, and the same pixels and analysis in a worker and on the page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { AppSession, e2eBinary } from "./harness.mjs";
import { colourName, editProbeJobs } from "../editprobe.mjs";

const PROBE = `
  const [call, args, done] = arguments;
  import("/assets/edit-probe.js")
    .then(() => window.__kestroEditProbe[call](...args))
    .then((value) => done({ ok: true, value }), (e) => done({ ok: false, value: String(e && e.message || e) }));`;

describe("edit jobs in the application window", () => {
  let app;
  before(async () => {
    app = await new AppSession().start({ binary: e2eBinary });
  });
  after(async () => {
    await app?.stop();
  });

  const probe = async (call, ...args) => {
    const r = await app.executeAsync(PROBE, [call, args]);
    assert.ok(r.ok, r.value);
    return r.value;
  };

  it("runs module workers and reports how the engine decodes EXIF", async () => {
    const engine = await probe("probeEngine");
    console.log(`# WebKitGTK: workers ${engine.workers}, engine applies EXIF orientation ${engine.honoursExif}`);
    assert.equal(engine.workers, true);
    const [one] = await probe("runProbeJobs", [editProbeJobs()[2]], "worker");
    assert.ok(!one.error, one.error);
    assert.deepEqual([one.width, one.height], [30, 40]);
  });

  it("starts the web process with the system allocator and huge pages for large blocks", async () => {
    // without them two workers decoding 24 MP photos fault their buffers in page by page
    await probe("probeEngine");
    const below = (pid) => AppSession.children(pid).flatMap((p) => [p, ...below(p.pid)]);
    const web = below(app.appProcess().pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    assert.ok(web.length > 0, "no web process");
    for (const { pid } of web) {
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      assert.ok(env.includes("Malloc=1"), `Malloc in ${pid}`);
      // the C library ends the copy /proc shows after the first setting it reads; it reads them all
      assert.ok(env.includes("GLIBC_TUNABLES=glibc.malloc.hugetlb=1"), `GLIBC_TUNABLES in ${pid}`);
    }
  });

  it("gives the same pixels and analysis in a worker and on the page", async () => {
    const jobs = editProbeJobs();
    const inWorkers = await probe("runProbeJobs", jobs, "worker");
    const onPage = await probe("runProbeJobs", jobs, "page");
    for (const [i, job] of jobs.entries()) {
      assert.ok(!inWorkers[i].error, `${job.name}: ${inWorkers[i].error}`);
      assert.deepEqual([inWorkers[i].width, inWorkers[i].height], job.expect.size, `size of ${job.name}`);
      if (job.expect.corners)
        assert.deepEqual(inWorkers[i].corners.map(colourName), job.expect.corners, `corners of ${job.name}`);
      if ("auto" in job.expect) assert.deepEqual(inWorkers[i].auto, job.expect.auto);
      assert.equal(inWorkers[i].pixelHash, onPage[i].pixelHash, `pixels of ${job.name}`);
      assert.deepEqual(inWorkers[i].auto, onPage[i].auto, `auto of ${job.name}`);
    }
  });
});
