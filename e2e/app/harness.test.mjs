// The harness's own start on a busy machine: the driver picks the application's inspector port,
// frees it, and the application binds it a moment later. When another program takes the port in
// between, the application runs without its inspector and the driver would wait for it for ever;
// the harness ends that start and makes a new one.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { it } from "node:test";
import { AppSession, appBinary } from "./harness.mjs";

it("starts the application again when another program took its inspector port", async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  const taken = holder.address().port;
  const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-harness-"));
  const first = path.join(dir, "first-start");
  // the first start of the application gets the taken port, as if another program had been faster
  const wrapper = path.join(dir, "app.sh");
  writeFileSync(
    wrapper,
    `#!/bin/sh
if [ ! -e '${first}' ]; then
  touch '${first}'
  export WEBKIT_INSPECTOR_SERVER=127.0.0.1:${taken}
fi
exec '${appBinary}' "$@"
`,
  );
  chmodSync(wrapper, 0o755);
  const app = new AppSession();
  try {
    await app.start({ binary: wrapper });
    assert.ok(existsSync(first), "the first start went through the taken port");
    assert.match(app.output, /Failed to start remote inspector server/);
    assert.equal(await app.execute("return !!window.__KESTRO_IPC__"), true);
  } finally {
    await app.stop();
    holder.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
