// The shell's services in the real window: SQL shared through the data folder, HTTP fetch
// through native code (loopback servers admitted by the test build's scope), window.alert as a
// native dialog, and the updater against a loopback feed with a key made at test time.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, appBinary } from "./harness.mjs";
import { appVersion } from "../shared/version.mjs";

// The test build of the application (tests/shell/services): beside the shipped program.
const binary = path.join(path.dirname(appBinary), "kestro-uploader-services-e2e");

/** A loopback HTTP server; handler(req, body) answers {status, headers, body}. */
async function serve(handler) {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const answer = await handler(req, Buffer.concat(chunks));
      res.writeHead(answer.status ?? 200, answer.headers ?? {});
      res.end(answer.body ?? "");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  server.base = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// The page's side of the HTTP service, as the page binding does it: announce the request, hand the
// raw body to its endpoint in pieces (by message), send, then stream the answer's body from its endpoint.
const PAGE_FETCH = `
  const [url, method, bodyText, done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  (async () => {
    const body = bodyText === null ? null : new Blob([bodyText], { type: "text/plain" });
    const h = await ipc.invoke("plugin:http|fetch", { clientConfig: { method, url, headers: [["x-test", "1"]], bodySize: body && body.size } });
    for (let off = 0; body && off < body.size; off += 1 << 20) {
      const piece = new Uint8Array(await body.slice(off, off + (1 << 20)).arrayBuffer());
      const up = await ipc.putBytes(h.bodyUrl, piece);
      if (up.status !== 200) throw "body upload " + up.status;
    }
    const head = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
    const { url: bodyUrl } = await ipc.invoke("plugin:http|fetch_read_body", { rid: h.rid });
    const text = await (await fetch(bodyUrl)).text();
    return { ok: true, status: head.status, text };
  })().then(done, (e) => done({ ok: false, error: String(e) }));`;

describe("shell services", { skip: !existsSync(binary) && "the services test build is missing" }, () => {
  it("keeps SQL rows written in one session for the next one over the same data folder", async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), "kestro-sql-"));
    const env = { XDG_DATA_HOME: data };
    // a database of its own: the page's upload engine opens uploads.db by itself, at a time of its
    // own, so only another file is surely not loaded until this test loads it
    const db = "sqlite:kept.db";
    const first = await new AppSession().start({ binary, env });
    try {
      assert.deepEqual(await first.invoke("plugin:sql|load", { db }), { ok: true, value: db });
      const made = await first.invoke("plugin:sql|execute", {
        db,
        query: "CREATE TABLE IF NOT EXISTS kept_rows (id TEXT PRIMARY KEY, name TEXT NOT NULL)",
        values: [],
      });
      assert.equal(made.ok, true, JSON.stringify(made));
      const ins = await first.invoke("plugin:sql|execute", {
        db,
        query: "INSERT INTO kept_rows (id, name) VALUES (?, ?), (?, ?)",
        values: ["a", "foto'; DROP TABLE upload_queue; --.jpg", "b", "formatura.jpg"],
      });
      assert.deepEqual(ins.value, { rowsAffected: 2, lastInsertId: 2 });
    } finally {
      await first.stop();
    }
    assert.ok(existsSync(path.join(data, "app.kestrolumivarda.uploader", "kept.db")));
    const second = await new AppSession().start({ binary, env });
    try {
      const notLoaded = await second.invoke("plugin:sql|select", { db, query: "SELECT 1", values: [] });
      assert.deepEqual(notLoaded, { ok: false, value: `database ${db} not loaded` });
      await second.invoke("plugin:sql|load", { db });
      const rows = await second.invoke("plugin:sql|select", {
        db,
        query: "SELECT id, name FROM kept_rows ORDER BY id",
        values: [],
      });
      assert.deepEqual(rows.value, [
        { id: "a", name: "foto'; DROP TABLE upload_queue; --.jpg" },
        { id: "b", name: "formatura.jpg" },
      ]);
    } finally {
      await second.stop();
      rmSync(data, { recursive: true, force: true });
    }
  });

  describe("with one window", () => {
    let app;
    let server;
    const seen = [];
    before(async () => {
      server = await serve((req, body) => {
        seen.push({ method: req.method, url: req.url, header: req.headers["x-test"], body: body.toString() });
        return {
          status: 201,
          headers: { "content-type": "text/plain", "set-cookie": "s=1; Max-Age=60" },
          body: `eco:${body.length}`,
        };
      });
      app = await new AppSession().start({ binary });
    });
    after(async () => {
      await app?.stop();
      server?.close();
    });

    it("fetches an allowed loopback address with a raw body and refuses one outside the scope", async () => {
      const body = "x".repeat(3 * 1024 * 1024 + 7);
      const r = await app.executeAsync(PAGE_FETCH, [`${server.base}/api/upload`, "POST", body]);
      assert.deepEqual(r, { ok: true, status: 201, text: `eco:${body.length}` });
      assert.equal(seen.at(-1).header, "1");
      assert.equal(seen.at(-1).body.length, body.length);

      const outside = `http://localhost:${server.address().port}/api/upload`;
      const refused = await app.executeAsync(PAGE_FETCH, [outside, "GET", null]);
      assert.deepEqual(refused, { ok: false, error: `url not allowed on the configured scope: ${outside}` });
      assert.equal(seen.length, 1);
      // The cookie of the first answer is kept in the cache folder's ".cookies" (libcurl's
      // cookie-file format: domain, flag, path, secure, expiry, name, value).
      const jar = readFileSync(path.join(app.home, "cache", "app.kestrolumivarda.uploader", ".cookies"), "utf8");
      assert.match(jar, /^127\.0\.0\.1\t\w+\t\S+\t\w+\t\d+\ts\t1$/m);
    });

    it("sends a body of page bytes around a local file the transfer reads from disk", async () => {
      // A file in the asset scope (the preview cache folder is in it from the start).
      const dir = path.join(app.home, "cache", "app.kestrolumivarda.uploader", "preview");
      mkdirSync(dir, { recursive: true });
      const file = path.join(dir, "parte.bin");
      const content = "f".repeat(2 * 1024 * 1024 + 3);
      writeFileSync(file, content);
      const head = '--b\r\ncontent-disposition: form-data; name="f"\r\n\r\n',
        tail = "\r\n--b--\r\n";
      const r = await app.executeAsync(
        `const [url, file, head, tail, done] = arguments;
         const ipc = window.__KESTRO_IPC__;
         (async () => {
           const h = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers: [],
             bodyParts: [{ size: head.length }, { file }, { size: tail.length }] } });
           const up = await ipc.putBytes(h.bodyUrl, new TextEncoder().encode(head + tail));
           if (up.status !== 200) throw "body upload " + up.status;
           const answer = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
           const { url: bodyUrl } = await ipc.invoke("plugin:http|fetch_read_body", { rid: h.rid });
           const text = await (await fetch(bodyUrl)).text();
           const outside = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers: [],
             bodyParts: [{ file: "/etc/hostname" }] } }).then(() => "accepted", (e) => String(e));
           return { status: answer.status, text, outside };
         })().then(done, (e) => done({ error: String(e) }));`,
        [`${server.base}/api/upload`, file, head, tail],
      );
      assert.deepEqual(r, {
        status: 201,
        text: `eco:${head.length + content.length + tail.length}`,
        outside: "path not allowed on the asset scope: /etc/hostname",
      });
      assert.equal(seen.at(-1).body, head + content + tail);
    });

    it("takes a request's page bytes with its call: a body around a local file, exactly as announced", async () => {
      const dir = path.join(app.home, "cache", "app.kestrolumivarda.uploader", "preview");
      mkdirSync(dir, { recursive: true });
      const file = path.join(dir, "anexo.bin");
      const content = "g".repeat(1024 * 1024 + 5);
      writeFileSync(file, content);
      const head = '--b\r\ncontent-disposition: form-data; name="f"; filename="ç.jpg"\r\n\r\n',
        tail = "\r\n--b--\r\n";
      const before = seen.length;
      const r = await app.executeAsync(
        `const [url, file, head, tail, done] = arguments;
         const ipc = window.__KESTRO_IPC__;
         const enc = (t) => new TextEncoder().encode(t);
         const fetchWith = (bytes, bodyParts) =>
           ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers: [], bodyParts } }, bytes);
         (async () => {
           const bytes = enc(head + tail);
           const h = await fetchWith(bytes, [{ size: enc(head).length }, { file }, { size: enc(tail).length }]);
           const answer = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
           const text = await (await fetch(h.responseUrl)).text();
           const refusal = (p) => p.then((x) => "accepted " + JSON.stringify(x), (e) => String(e));
           return {
             attaches: ipc.attachesBytes,
             bodyUrl: h.bodyUrl,
             status: answer.status,
             text,
             short: await refusal(fetchWith(bytes.subarray(1), [{ size: bytes.length }])),
           };
         })().then(done, (e) => done({ error: String(e) }));`,
        [`${server.base}/api/upload`, file, head, tail],
      );
      const bytes = Buffer.byteLength(head) + content.length + tail.length;
      assert.deepEqual(r, {
        attaches: true,
        bodyUrl: null,
        status: 201,
        text: `eco:${bytes}`,
        short: "the bytes sent with the request are not the body announced",
      });
      assert.equal(seen.length, before + 1);
      assert.equal(seen.at(-1).body, head + content + tail);
    });

    it("shows window.alert as a native message dialog", async () => {
      const windows = () => {
        try {
          return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "Kestro Uploader"], { encoding: "utf8" })
            .trim()
            .split("\n");
        } catch {
          return []; // xdotool exits 1 when nothing matches
        }
      };
      const dialogs = () =>
        windows().filter((id) =>
          execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).includes("DIALOG"),
        );
      assert.equal(dialogs().length, 0);
      await app.execute(`window.alert("Envio concluído")`);
      const found = await app.waitFor(() => (dialogs().length === 1 ? dialogs() : null));
      // Enter on the focused dialog presses its OK button and the dialog goes.
      execFileSync("xdotool", ["windowfocus", "--sync", found[0]]);
      execFileSync("xdotool", ["key", "Return"]);
      await app.waitFor(() => dialogs().length === 0);
    });
  });

  describe("updater", () => {
    let root;
    let feed;
    let pkg;
    let tampered;
    let app;
    const exe = "kestro-uploader";
    before(async () => {
      root = mkdtempSync(path.join(os.tmpdir(), "kestro-upd-"));
      execFileSync("minisign", ["-G", "-W", "-p", path.join(root, "k.pub"), "-s", path.join(root, "k.sec")]);
      // The installed copy, and a newer one whose program records how it was started.
      const installed = path.join(root, "opt", "app");
      mkdirSync(installed, { recursive: true });
      writeFileSync(path.join(installed, exe), "old");
      const src = path.join(root, "src");
      mkdirSync(src);
      writeFileSync(path.join(src, exe), `#!/bin/sh\necho "$@" > "${path.join(root, "started")}"\n`);
      chmodSync(path.join(src, exe), 0o755);
      writeFileSync(path.join(src, "VERSION"), "0.2.21");
      execFileSync("tar", ["-czf", path.join(root, "pkg.tar.gz"), "-C", src, "."]);
      execFileSync("minisign", ["-S", "-s", path.join(root, "k.sec"), "-m", path.join(root, "pkg.tar.gz")]);
      pkg = readFileSync(path.join(root, "pkg.tar.gz"));
      tampered = Buffer.from(pkg);
      tampered[Math.floor(tampered.length / 2)] ^= 0x40;
      const signature = readFileSync(path.join(root, "pkg.tar.gz.minisig")).toString("base64");
      feed = await serve((req) => {
        if (req.url === "/uploader-updates/latest.json")
          return {
            headers: { "content-type": "application/json" },
            body: JSON.stringify({
              version: "0.2.21",
              notes: "Novidades",
              pub_date: "2026-01-01T00:00:00Z",
              platforms: {
                "linux-x86_64": { signature, url: `${feed.base}/pkg/${feed.tamper ? "bad" : "good"}.tar.gz` },
              },
            }),
          };
        return { body: req.url.includes("bad") ? tampered : pkg };
      });
      app = await new AppSession().start({
        binary,
        env: {
          KESTRO_E2E_UPDATER_FEED: `${feed.base}/uploader-updates/latest.json`,
          KESTRO_E2E_UPDATER_PUBKEY: readFileSync(path.join(root, "k.pub"), "utf8"),
          KESTRO_E2E_INSTALL_DIR: installed,
          KESTRO_E2E_EXE_NAME: exe,
        },
      });
    });
    after(async () => {
      await app?.stop();
      feed?.close();
      rmSync(root, { recursive: true, force: true });
    });

    const INSTALL = `
      const [done] = arguments;
      const ipc = window.__KESTRO_IPC__;
      const events = [];
      (async () => {
        const upd = await ipc.invoke("plugin:updater|check", {});
        ipc.registerChannel(77, (e) => events.push(e));
        try {
          await ipc.invoke("plugin:updater|download_and_install", { rid: upd.rid, onEvent: "__CHANNEL__:77" });
          return { ok: true, version: upd.version, current: upd.currentVersion, events };
        } catch (e) {
          return { ok: false, error: String(e), events };
        }
      })().then(done, (e) => done({ ok: false, error: String(e) }));`;

    it("refuses a tampered package and changes nothing, then installs the signed one and restarts", async () => {
      feed.tamper = true;
      const bad = await app.executeAsync(INSTALL);
      assert.equal(bad.ok, false);
      assert.equal(bad.error, "signature verification failed");
      assert.equal(readFileSync(path.join(root, "opt", "app", exe), "utf8"), "old");
      assert.deepEqual(execFileSync("ls", ["-A", path.join(root, "opt")], { encoding: "utf8" }).trim(), "app");

      feed.tamper = false;
      const pid = app.appProcess().pid;
      let good;
      try {
        good = await app.executeAsync(INSTALL);
      } catch {
        good = null; // the application may end before the answer reaches the driver
      }
      if (good) {
        assert.equal(good.ok, true, JSON.stringify(good));
        assert.equal(good.version, "0.2.21");
        assert.equal(good.current, appVersion());
        const kinds = good.events.map((e) => e.event);
        assert.equal(kinds[0], "Started");
        assert.equal(kinds.at(-1), "Finished");
        assert.equal(good.events[0].data.contentLength, pkg.length);
        const sum = good.events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
        assert.equal(sum, pkg.length);
      }
      // The new copy is in place, was started with the same arguments, and the old process ended.
      await app.waitFor(() => existsSync(path.join(root, "started")));
      assert.equal(readFileSync(path.join(root, "started"), "utf8").trim(), "--automation");
      assert.equal(readFileSync(path.join(root, "opt", "app", "VERSION"), "utf8"), "0.2.21");
      assert.deepEqual(execFileSync("ls", ["-A", path.join(root, "opt")], { encoding: "utf8" }).trim(), "app");
      await app.waitFor(() => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      });
    });
  });
});
