// A hostile page in the real window: what its script can reach through the asset scheme, the
// page's fetch and navigation must stay inside the shell's boundaries, and the window must keep
// answering while it tries.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readFileSync,
  readdirSync,
  writeFileSync,
  ftruncateSync,
} from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { execFileSync } from "node:child_process";
import { AppSession, appBinary } from "./harness.mjs";

// The test build whose fetch scope admits loopback servers (tests/shell_services).
const binary = path.join(path.dirname(appBinary), "kestro-uploader-services-e2e");

const asset = (file) => "asset://localhost/" + encodeURIComponent(file);

/** A loopback server that records each request's head as it arrived on the wire. */
async function wireRecorder() {
  const heads = [];
  const server = net.createServer((socket) => {
    let text = "";
    socket.on("data", (d) => {
      text += d.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      if (end < 0) return;
      heads.push(text.slice(0, end));
      socket.end("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    socket.on("error", () => {});
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  server.base = `http://127.0.0.1:${server.address().port}`;
  server.heads = heads;
  return server;
}

/** A loopback server that keeps the body of every request it answers. */
async function bodyRecorder() {
  const bodies = [];
  const server = http.createServer((req, res) => {
    const parts = [];
    req.on("data", (d) => parts.push(d));
    req.on("end", () => {
      bodies.push(Buffer.concat(parts).toString("latin1"));
      res.end("ok");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  server.base = `http://127.0.0.1:${server.address().port}`;
  server.bodies = bodies;
  return server;
}

/** Descriptors a process holds open. */
const openFiles = (pid) => readdirSync(`/proc/${pid}/fd`).length;

/**
 * Replaces `name` in dir, as fast as it goes, in turn by a hard link of `inside` and by a symbolic
 * link to `secret`; resolves with the running process once the link has been swapped in once.
 */
async function startSwapper(dir, name, inside, secret) {
  const swapper = spawn(
    "python3",
    [
      "-c",
      `import os, sys
d, name, inside, secret = sys.argv[1:5]
target = os.path.join(d, name)
started = False
while True:
    os.link(os.path.join(d, inside), os.path.join(d, name + ".n1"))
    os.rename(os.path.join(d, name + ".n1"), target)
    os.symlink(secret, os.path.join(d, name + ".n2"))
    os.rename(os.path.join(d, name + ".n2"), target)
    if not started:
        started = True
        print("swapping", flush=True)`,
      dir,
      name,
      inside,
      secret,
    ],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  try {
    await new Promise((resolve, reject) => {
      swapper.stdout.once("data", resolve);
      swapper.once("exit", (code) => reject(new Error(`the swapper ended (${code})`)));
    });
  } catch (e) {
    swapper.kill("SIGKILL");
    throw e;
  }
  return swapper;
}

/** Peak resident memory of a process, in MiB. */
function peakRssMiB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmHWM:\s+(\d+) kB/m);
  return Number(m[1]) / 1024;
}

describe("a hostile page", { skip: !existsSync(binary) && "the services test build is missing" }, () => {
  let app;
  let preview;
  let recorder;
  let bodies;
  before(async () => {
    app = new AppSession();
    preview = path.join(app.home, "cache/app.kestrolumivarda.uploader/preview");
    mkdirSync(preview, { recursive: true });
    writeFileSync(path.join(preview, "v.bin"), "0123456789");
    writeFileSync(path.join(preview, "inside.jpg"), "inside");
    writeFileSync(path.join(preview, "a.jpg"), "inside");
    writeFileSync(path.join(app.home, "secret.txt"), "SECRET");
    execFileSync("mkfifo", [path.join(preview, "pipe.mp4")]);
    // 1 GiB that takes no disk: a sparse file.
    const fd = openSync(path.join(preview, "big.mp4"), "w");
    ftruncateSync(fd, 1 << 30);
    closeSync(fd);
    recorder = await wireRecorder();
    bodies = await bodyRecorder();
    // a request made ready and never sent is let go after 3 s (minutes in the shipped program)
    await app.start({ binary, env: { KESTRO_E2E_UNSENT_MS: "3000" } });
  });
  after(async () => {
    await app?.stop();
    recorder?.close();
    bodies?.close();
  });

  it("gets byte ranges as asked, the whole file for a malformed range and 416 for one outside", async () => {
    const table = [
      ["", 200, "0123456789"],
      ["bytes=2-5", 206, "2345"],
      ["bytes=-3", 206, "789"],
      ["bytes=7-", 206, "789"],
      ["bytes=abc-def", 200, "0123456789"],
      ["bytes=0x10-0x20", 200, "0123456789"],
      ["bytes=--5", 200, "0123456789"],
      ["bytes=5-2", 200, "0123456789"],
      ["bytes=1-2,4-5", 200, "0123456789"],
      ["bytes=10-", 416, ""],
      ["bytes=-0", 416, ""],
    ];
    const got = await app.executeAsync(
      `const [url, ranges, done] = arguments;
       (async () => {
         const out = [];
         for (const range of ranges) {
           const res = await fetch(url, range ? { headers: { Range: range } } : {});
           out.push([range, res.status, await res.text()]);
         }
         return out;
       })().then(done, (e) => done(String(e)));`,
      [asset(path.join(preview, "v.bin")), table.map((t) => t[0])],
    );
    assert.deepEqual(got, table);
  });

  it("never reads a file outside the scope while a link to it is swapped in 3,000 times", async () => {
    // a.jpg is replaced, as fast as it goes, in turn by a hard link of inside.jpg and by a
    // symbolic link to the secret beside the preview folder; the fetches start once it was swapped.
    const swapper = await startSwapper(preview, "a.jpg", "inside.jpg", path.join(app.home, "secret.txt"));
    try {
      const result = await app.executeAsync(
        `const [url, done] = arguments;
         (async () => {
           const counts = { served: 0, refused: 0, leaked: 0, failed: 0 };
           let next = 0;
           const worker = async () => {
             while (next < 3000) {
               next++;
               try {
                 const res = await fetch(url, { cache: "no-store" });
                 const text = await res.text();
                 if (text.includes("SECRET")) counts.leaked++;
                 else if (res.status === 200) counts.served++;
                 else counts.refused++;
               } catch {
                 counts.failed++;
               }
             }
           };
           await Promise.all(Array.from({ length: 16 }, worker));
           return counts;
         })().then(done, (e) => done(String(e)));`,
        [asset(path.join(preview, "a.jpg"))],
      );
      assert.equal(result.leaked, 0, JSON.stringify(result));
      assert.equal(result.served + result.refused + result.failed, 3000, JSON.stringify(result));
      assert.ok(result.served > 0 && result.refused > 0, `both kinds of answer were seen: ${JSON.stringify(result)}`);
    } finally {
      swapper.kill("SIGKILL");
    }
  });

  it("refuses a FIFO at once and keeps answering calls while a 1 GiB file streams", async (t) => {
    const pipe = await app.executeAsync(
      `const [url, done] = arguments;
       fetch(url).then((r) => done(r.status), (e) => done(String(e)));`,
      [asset(path.join(preview, "pipe.mp4"))],
    );
    assert.equal(pipe, 403);

    // The page reads the whole file through a range, and meanwhile calls the native side.
    await app.execute(
      `const url = arguments[0];
       const state = (window.__big = { bytes: 0, status: 0, done: false, latencies: [] });
       (async () => {
         const res = await fetch(url, { headers: { Range: "bytes=0-" } });
         state.status = res.status;
         const reader = res.body.getReader();
         for (;;) {
           const { done, value } = await reader.read();
           if (done) break;
           state.bytes += value.length;
         }
       })().catch((e) => (state.error = String(e))).finally(() => (state.done = true));
       state.started = 0;
       state.midStream = 0;
       (async () => {
         while (!state.done) {
           const t0 = performance.now();
           state.started++;
           await window.__KESTRO_IPC__.invoke("plugin:app|version", {});
           state.latencies.push(performance.now() - t0);
           if (state.bytes > 0 && !state.done) state.midStream++;
           await new Promise((r) => setTimeout(r, 20));
         }
         state.callsDone = true;
       })().catch((e) => (state.callError = String(e)));`,
      [asset(path.join(preview, "big.mp4"))],
    );
    // A loaded machine streams slowly: the limit is for a stream that stops, not a pace.
    let seen = null;
    const big = await app
      .waitFor(async () => {
        seen = await app.execute(
          "const s = window.__big; return { ...s, latencies: s.done ? s.latencies : s.latencies.length }",
        );
        return seen.done ? seen : null;
      }, 600000)
      .catch((e) => {
        throw new Error(`${e.message}: ${seen?.bytes} bytes read, ${seen?.latencies} calls answered`);
      });
    assert.equal(big.error, undefined);
    assert.equal(big.status, 206);
    assert.equal(big.bytes, 1 << 30);
    // every call made during the stream was answered, some while the file was part-way through
    const calls = await app.waitFor(() =>
      app.execute(
        "const s = window.__big; return (s.callsDone || s.callError) ? { started: s.started, answered: s.latencies.length, midStream: s.midStream, error: s.callError } : null;",
      ),
    );
    assert.ok(!calls.error, calls.error);
    assert.equal(calls.answered, calls.started, JSON.stringify(calls));
    assert.ok(calls.midStream > 0, `calls answered while the file streamed: ${JSON.stringify(calls)}`);
    // and the window still answers afterwards
    assert.equal((await app.invoke("plugin:app|version")).ok, true);
    // The fault this guards against read the whole file into memory on the UI thread before
    // answering (every window froze for 6 s for 256 MiB, 23 s for 1 GiB). How long single calls
    // wait is a figure, not a check (a machine shared by several builds delays them by seconds, and
    // longer while the web process falls behind the stream): it is printed here. The file is never
    // held whole: the application's peak stays below its size.
    const sorted = [...big.latencies].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const p95 = sorted[Math.floor(sorted.length * 0.95)];
    const peak = peakRssMiB(app.appProcess().pid);
    t.diagnostic(
      `calls during the stream: median ${median.toFixed(1)} ms, 95th percentile ${p95.toFixed(1)} ms, ` +
        `slowest ${sorted.at(-1).toFixed(1)} ms ` +
        `(${sorted.length} calls, ${calls.midStream} answered mid-stream); application peak ${peak.toFixed(0)} MiB`,
    );
    assert.ok(peak < 1024, `the application peaked at ${peak.toFixed(0)} MiB, above the 1 GiB file it streamed`);
  });

  it("never sends a file outside the scope as a body part while a link to it is swapped in", async () => {
    // b.jpg is swapped as a.jpg above; the requests start once it was swapped.
    writeFileSync(path.join(preview, "b-inside.jpg"), "inside");
    const swapper = await startSwapper(preview, "b.jpg", "b-inside.jpg", path.join(app.home, "secret.txt"));
    bodies.bodies.length = 0;
    try {
      const result = await app.executeAsync(
        `const [url, file, done] = arguments;
         const ipc = window.__KESTRO_IPC__;
         (async () => {
           const counts = { sent: 0, refused: 0, failed: 0 };
           let next = 0;
           const worker = async () => {
             while (next < 1500) {
               next++;
               let h;
               try {
                 h = await ipc.invoke("plugin:http|fetch", {
                   clientConfig: { method: "POST", url, headers: [], bodyParts: [{ file }] },
                 });
               } catch {
                 counts.refused++;
                 continue;
               }
               try {
                 await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
                 counts.sent++;
               } catch {
                 counts.failed++;
               }
               await ipc.invoke("plugin:http|fetch_cancel_body", { rid: h.rid });
             }
           };
           await Promise.all(Array.from({ length: 16 }, worker));
           return counts;
         })().then(done, (e) => done(String(e)));`,
        [`${bodies.base}/up`, path.join(preview, "b.jpg")],
      );
      assert.equal(result.sent + result.refused + result.failed, 1500, JSON.stringify(result));
      assert.ok(result.sent > 0 && result.refused > 0, `both kinds of answer were seen: ${JSON.stringify(result)}`);
      const leaked = bodies.bodies.filter((b) => b.includes("SECRET")).length;
      assert.equal(leaked, 0, `${leaked} of ${bodies.bodies.length} bodies held the outside file`);
      assert.ok(
        bodies.bodies.every((b) => b === "inside"),
        JSON.stringify(bodies.bodies.slice(0, 5)),
      );
    } finally {
      swapper.kill("SIGKILL");
    }
  });

  it("answers a body part that is a FIFO, a device or a name cut by a NUL at once, and keeps answering", async (t) => {
    bodies.bodies.length = 0;
    const table = [
      [path.join(preview, "pipe.mp4"), /^unable to read the body file: /],
      ["/dev/zero", /^path not allowed on the asset scope: /],
      [path.join(preview, "v.bin") + "\0.x", /^path not allowed on the asset scope: /],
      [path.join(preview, "v.bin") + "\0", /^path not allowed on the asset scope: /],
    ];
    for (const [file, error] of table) {
      // The part's answer and a trivial command's race a timer of the page: a part opened on the
      // UI thread would hold both until a writer came.
      const r = await app.executeAsync(
        `const [url, file, done] = arguments;
         const ipc = window.__KESTRO_IPC__;
         const settled = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
         const timer = new Promise((r) => setTimeout(() => r("timed out"), 20000));
         const t0 = performance.now();
         const part = settled(ipc.invoke("plugin:http|fetch", {
           clientConfig: { method: "POST", url, headers: [], bodyParts: [{ file }] },
         }));
         const info = settled(ipc.invoke("system_info", {})).then((x) => ({ ...x, ms: performance.now() - t0 }));
         Promise.race([Promise.all([part, info]), timer]).then(done);`,
        [`${bodies.base}/up`, file],
      );
      assert.notEqual(r, "timed out", file);
      const [part, info] = r;
      assert.equal(part.ok, false, JSON.stringify([file, part]));
      assert.match(part.e, error, file);
      assert.equal(info.ok, true, JSON.stringify(info));
      // how long the trivial call beside it waited: a figure, not a check (a loaded machine
      // delays calls by itself)
      t.diagnostic(`system_info beside ${JSON.stringify(file)}: ${info.ms.toFixed(1)} ms`);
    }
    assert.equal(bodies.bodies.length, 0);
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("lets go of requests made ready and never sent, with their files", async () => {
    const pid = app.appProcess().pid;
    const before = openFiles(pid);
    const made = await app.executeAsync(
      `const [url, file, done] = arguments;
       const ipc = window.__KESTRO_IPC__;
       (async () => {
         const rids = [];
         for (let i = 0; i < 500; i++) {
           const h = await ipc.invoke("plugin:http|fetch", {
             clientConfig: { method: "POST", url, headers: [], bodyParts: [{ file }] },
           });
           rids.push(h.rid);
         }
         return rids;
       })().then(done, (e) => done(String(e)));`,
      [`${bodies.base}/up`, path.join(preview, "inside.jpg")],
    );
    assert.ok(Array.isArray(made), String(made));
    const held = openFiles(pid);
    // once the bound has passed, the 500 files are closed again
    await app
      .waitFor(() => openFiles(pid) < before + 50, 60000)
      .catch(() => {
        throw new Error(`still ${openFiles(pid)} descriptors open (${before} before, ${held} with the requests)`);
      });
    assert.ok(held >= before + 450, `${held} descriptors with the requests, ${before} before`);
    const late = await app.invoke("plugin:http|fetch_send", { rid: made[0] });
    assert.deepEqual(late, { ok: false, value: "request not found" });
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("cannot smuggle reserved headers or an empty method onto the wire", async () => {
    const FETCH = `
      const [url, method, headers, done] = arguments;
      const ipc = window.__KESTRO_IPC__;
      (async () => {
        const h = await ipc.invoke("plugin:http|fetch", { clientConfig: { method, url, headers } });
        const head = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
        await ipc.invoke("plugin:http|fetch_cancel_body", { rid: h.rid });
        return { ok: true, status: head.status };
      })().then(done, (e) => done({ ok: false, error: String(e) }));`;
    const url = `${recorder.base}/m`;
    const refused = [
      ["GET", [["Host : evil", "x"]], null],
      ["GET", [["Host ", "evil.test"]], "invalid header: Host "],
      ["GET", [["Host\t", "evil.test"]], "invalid header: Host\t"],
      ["GET", [["Transfer-Encoding ", "chunked"]], "invalid header: Transfer-Encoding "],
      ["GET", [["X-A", "1\r\nHost: evil.test"]], "invalid header: X-A"],
      ["", [], "invalid method: "],
      [" ", [], "invalid method:  "],
      ["GET /x HTTP/1.1\r\nHost: evil.test\r\n\r\nGET", [], null],
    ];
    for (const [method, headers, error] of refused) {
      const r = await app.executeAsync(FETCH, [url, method, headers]);
      assert.equal(r.ok, false, JSON.stringify([method, headers]));
      if (error) assert.equal(r.error, error);
    }
    assert.equal(recorder.heads.length, 0, recorder.heads.join("\n---\n"));

    // Well-formed reserved names are dropped; the wire carries our own.
    const ok = await app.executeAsync(FETCH, [
      url,
      "get",
      [
        ["Host", "evil.test"],
        ["Transfer-Encoding", "chunked"],
        ["X-Ok", "1"],
      ],
    ]);
    assert.deepEqual(ok, { ok: true, status: 200 });
    assert.equal(recorder.heads.length, 1);
    const head = recorder.heads[0];
    assert.match(head, /^GET \/m HTTP\/1\.1\r\n/);
    assert.match(head, new RegExp(`\r\nHost: 127\\.0\\.0\\.1:${new URL(url).port}\r\n`, "i"));
    assert.doesNotMatch(head, /evil|transfer-encoding/i);
    assert.match(head, /\r\nX-Ok: 1(\r\n|$)/i);
  });

  it("cannot blank its window with a meta refresh", async () => {
    const before = await app.execute("window.__hostileMarker = 1; return location.href");
    assert.match(before, /^app:\/\/localhost\//);
    // The refresh fires on the next turn; a call's round trip through the native side then
    // comes back after the navigation was decided.
    const after = await app.executeAsync(
      `const done = arguments[0];
       const meta = document.createElement("meta");
       meta.httpEquiv = "refresh";
       meta.content = "0;url=about:blank";
       document.head.appendChild(meta);
       setTimeout(async () => {
         await window.__KESTRO_IPC__.invoke("plugin:app|version", {});
         await window.__KESTRO_IPC__.invoke("plugin:app|version", {});
         done(location.href);
       }, 0);`,
    );
    assert.equal(after, before);
    // Still the same document, answering: not a blank one.
    assert.deepEqual(await app.execute("return [location.href, window.__hostileMarker, !!window.__KESTRO_IPC__]"), [
      before,
      1,
      true,
    ]);
    assert.equal((await app.invoke("plugin:app|version")).ok, true);
  });
});
