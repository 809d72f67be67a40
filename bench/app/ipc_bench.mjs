// Round trips of page calls in the real window: sequential latency of a trivial command and
// 1,000 concurrent calls, beside the cost of an empty script evaluation driven from outside.
import { AppSession } from "../../e2e/app/harness.mjs";

const app = await new AppSession().start();
try {
  const page = await app.executeAsync(`const done = arguments[0];
    (async () => {
      const ipc = window.__KESTRO_IPC__;
      for (let i = 0; i < 50; i++) await ipc.invoke("system_info", {});
      const n = 2000;
      let t0 = performance.now();
      for (let i = 0; i < n; i++) await ipc.invoke("system_info", {});
      const sequentialMs = (performance.now() - t0) / n;
      t0 = performance.now();
      await Promise.all(Array.from({ length: 1000 }, () => ipc.invoke("system_info", {})));
      const concurrentMs = performance.now() - t0;
      done({ sequentialMs, concurrentMs });
    })().catch((e) => done({ error: String(e) }));`);
  // Reference: an empty script evaluated in the page and answered (WebDriver's execute, which the
  // shell does not take part in), measured from this process.
  const n = 200;
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await app.execute("return 0;");
  const evalMs = (performance.now() - t0) / n;
  console.log(`page call round trip (system_info), sequential: ${page.sequentialMs.toFixed(3)} ms per call`);
  console.log(`1,000 concurrent page calls: ${page.concurrentMs.toFixed(1)} ms in all`);
  console.log(`reference, empty script evaluation round trip via the driver: ${evalMs.toFixed(3)} ms`);
  console.log(`ratio call / reference: ${(page.sequentialMs / evalMs).toFixed(2)}`);
} finally {
  await app.stop();
}
