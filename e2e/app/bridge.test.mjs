import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, e2eBinary } from "./harness.mjs";

// A 1x1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

describe("page calls through the bridge", () => {
  let app;
  let preview;
  before(async () => {
    app = new AppSession();
    preview = path.join(app.home, "cache/app.kestrolumivarda.uploader/preview");
    mkdirSync(path.join(preview, "sub"), { recursive: true });
    writeFileSync(path.join(preview, "ok.png"), PNG);
    writeFileSync(path.join(preview, "sub/no.png"), PNG);
    writeFileSync(path.join(app.home, "beside.png"), PNG);
    await app.start({ binary: e2eBinary });
  });
  after(async () => {
    await app?.stop();
  });

  it("delivers 10,000 channel records in order, all of them before the answer", async () => {
    const result = await app.executeAsync(`const done = arguments[0];
      const got = [];
      window.__KESTRO_IPC__.registerChannel(77, (r) => got.push(r.i));
      window.__KESTRO_IPC__.invoke("e2e_emit_records", { count: 10000, onProgress: "__CHANNEL__:77" })
        .then((n) => done({ n, count: got.length, ordered: got.every((v, i) => v === i) }),
              (e) => done({ error: String(e) }));`);
    assert.deepEqual(result, { n: 10000, count: 10000, ordered: true });
  });

  it("answers each of many concurrent calls only after the records its body sent", async () => {
    // 600 calls, 24 at a time, each on its own channel: the last record is sent just before the
    // body returns, so an answer that overtook it would find its channel short.
    const result = await app.executeAsync(`const done = arguments[0];
      const ipc = window.__KESTRO_IPC__;
      const short = [];
      let next = 0;
      const worker = async () => {
        while (next < 600) {
          const call = next++;
          const id = 5000 + call;
          const got = [];
          ipc.registerChannel(id, (r) => got.push(r.i));
          const count = 1 + (call % 7);
          const n = await ipc.invoke("e2e_emit_records", { count, onProgress: "__CHANNEL__:" + id });
          if (n !== count || got.length !== count) short.push([call, count, got.length]);
          ipc.unregisterChannel(id);
        }
      };
      Promise.all(Array.from({ length: 24 }, worker)).then(() => done(short), (e) => done(String(e)));`);
    assert.deepEqual(result, []);
  });

  it("resolves an async call answered from a worker thread and rejects with the bridge's texts", async () => {
    assert.deepEqual(await app.invoke("e2e_async_echo", { value: "olá" }), { ok: true, value: "olá" });
    assert.deepEqual(await app.invoke("log_line", { escopo: "x" }), {
      ok: false,
      value: "invalid args `mensagem` for command `log_line`: command log_line missing required key mensagem",
    });
    assert.deepEqual(await app.invoke("Log_line", {}), { ok: false, value: "Command Log_line not found" });
    const info = await app.invoke("system_info");
    assert.equal(info.ok, true);
    assert.ok(info.value.cpuCount > 0);
  });

  it("shows an asset inside the preview folder and refuses one in a sub-folder or beside it", async () => {
    const load = (file) =>
      app.executeAsync(
        `const [src, done] = arguments;
         const img = new Image();
         img.onload = () => done("loaded"); img.onerror = () => done("refused");
         img.src = src;`,
        ["asset://localhost/" + encodeURIComponent(file)],
      );
    assert.equal(await load(path.join(preview, "ok.png")), "loaded");
    assert.equal(await load(path.join(preview, "sub/no.png")), "refused");
    assert.equal(await load(path.join(app.home, "beside.png")), "refused");
  });
});

describe("a page whose web process dies", () => {
  let app;
  before(async () => {
    app = await new AppSession().start({ binary: e2eBinary });
  });
  after(async () => {
    await app?.stop();
  });

  it("is reloaded in a new web process", async () => {
    const appProc = app.appProcess();
    assert.ok(appProc, "application process found");
    const web = AppSession.children(appProc.pid).find((p) => p.comm.startsWith("WebKitWebProces"));
    assert.ok(web, "web process found");
    process.kill(web.pid, "SIGKILL");
    // The automation session ends with the old page; a new web process shows the reload.
    await app.waitFor(() => {
      const now = AppSession.children(appProc.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
      return now.some((p) => p.pid !== web.pid);
    }, 30000);
  });
});
