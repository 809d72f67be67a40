// A 20 MiB body from the page through the shell's HTTP fetch (raw pieces to the shell, then
// libcurl) to a loopback server, beside curl sending the same bytes to the same server.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { AppSession, appBinary } from "../../e2e/app/harness.mjs";

const SIZE = 20 * 1024 * 1024;
const RUNS = 5;
const binary = path.join(path.dirname(appBinary), "kestro-uploader-services-e2e");

const server = http.createServer((req, res) => {
  let n = 0;
  req.on("data", (c) => (n += c.length));
  req.on("end", () => {
    res.writeHead(200, { "content-type": "text/plain" });
    res.end(String(n));
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/upload`;

const dir = mkdtempSync(path.join(os.tmpdir(), "kestro-bench-"));
const file = path.join(dir, "body.bin");
const bytes = Buffer.alloc(SIZE);
for (let i = 0; i < SIZE; i++) bytes[i] = (i * 131 + (i >> 8) * 7) & 0xff;
writeFileSync(file, bytes);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mbps = (ms) => SIZE / 1e6 / (ms / 1000);

// curl: the same bytes, the same server (the process start is part of curl's time).
const curlMs = [];
for (let i = 0; i < RUNS; i++) {
  const t0 = performance.now();
  // Asynchronously: the server runs in this process.
  const { stdout: out } = await promisify(execFile)(
    "curl",
    ["-s", "-S", "--data-binary", `@${file}`, "-H", "content-type: application/octet-stream", url],
    { encoding: "utf8" },
  );
  curlMs.push(performance.now() - t0);
  if (Number(out) !== SIZE) throw new Error(`curl: server got ${out}`);
}

const app = await new AppSession().start({ binary });
let pageMs;
try {
  pageMs = await app.executeAsync(
    `const [url, size, runs, done] = arguments;
     const ipc = window.__KESTRO_IPC__;
     const data = new Uint8Array(size);
     for (let i = 0; i < size; i++) data[i] = (i * 131 + (i >> 8) * 7) & 0xff;
     const blob = new Blob([data], { type: "application/octet-stream" });
     const PIECE = 8 * 1024 * 1024;
     (async () => {
       const times = [];
       for (let r = 0; r < runs; r++) {
         const t0 = performance.now();
         const h = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers: [["content-type", blob.type]], bodySize: blob.size } });
         for (let off = 0; off < blob.size; off += PIECE) {
           const piece = new Uint8Array(await blob.slice(off, off + PIECE).arrayBuffer());
           const up = await fetch(h.bodyUrl, { method: "POST", body: piece });
           if (!up.ok) throw new Error("piece " + up.status);
         }
         const head = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
         const { url: bodyUrl } = await ipc.invoke("plugin:http|fetch_read_body", { rid: h.rid });
         const text = await (await fetch(bodyUrl)).text();
         if (head.status !== 200 || Number(text) !== size) throw new Error("server got " + text);
         times.push(performance.now() - t0);
       }
       return times;
     })().then(done, (e) => done({ error: String(e) }));`,
    [url, SIZE, RUNS],
  );
} finally {
  await app.stop();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
if (!Array.isArray(pageMs)) throw new Error(`page run failed: ${JSON.stringify(pageMs)}`);

const shell = median(pageMs);
const curl = median(curlMs);
console.log(`bench_shell: 20 MiB POST to a loopback server, median of ${RUNS}`);
console.log(`  shell HTTP fetch from the page : ${shell.toFixed(1)} ms  ${mbps(shell).toFixed(1)} MB/s`);
console.log(`  curl --data-binary @file        : ${curl.toFixed(1)} ms  ${mbps(curl).toFixed(1)} MB/s`);
console.log(`  ratio shell / curl throughput   : ${(mbps(shell) / mbps(curl)).toFixed(2)}`);
