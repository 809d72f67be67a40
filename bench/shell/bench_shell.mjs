// bench_shell: request bodies from the page through the shell's HTTP fetch to a loopback server,
// beside `curl -T` sending the same bytes to the same server (curl's transfer time as curl itself
// reports it, its process start left out; ours from the page's call to the answer's body).
//   - 20 MiB of page bytes (handed to the request's bodyUrl by message, in pieces, as the page's
//     fetch does)
//   - 20 MiB and 1 GiB as a file part (a file in the asset scope, read from disk by the transfer),
//     with the peak RSS of the application's processes during the 1 GiB body
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { AppSession, appBinary } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const MiB = 1024 * 1024;
const RUNS = 5;
const binary = path.join(path.dirname(appBinary), "kestro-uploader-services-e2e");
const run = promisify(execFile);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mbps = (bytes, ms) => bytes / 1e6 / (ms / 1000);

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

function writePattern(file, size) {
  const fd = openSync(file, "w");
  const block = Buffer.alloc(8 * MiB);
  for (let i = 0; i < block.length; i++) block[i] = (i * 131 + (i >> 8) * 7) & 0xff;
  for (let off = 0; off < size; off += block.length) writeSync(fd, block, 0, Math.min(block.length, size - off));
  closeSync(fd);
}

async function curlMs(file, size) {
  const { stdout } = await run(
    "curl",
    [
      "-s",
      "-S",
      "-T",
      file,
      "-X",
      "POST",
      "-H",
      "content-type: application/octet-stream",
      "-w",
      "\\n%{time_total}",
      url,
    ],
    { encoding: "utf8", maxBuffer: 1 << 20 },
  );
  const [got, seconds] = stdout.trim().split("\n");
  if (Number(got) !== size) throw new Error(`curl: server got ${got}`);
  return Number(seconds) * 1000;
}

const rssKiB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
};

// the page's piece size (BODY_PIECE of ui/src/platform/shell/http.ts); BENCH_PIECE_KIB tries another
const PIECE_SIZE = Number(process.env.BENCH_PIECE_KIB ?? 1024) * 1024;
const PAGE_SEND = `const [url, size, parts, runs, done] = arguments;
  const PIECE_SIZE = ${PIECE_SIZE};
  const ipc = window.__KESTRO_IPC__;
  const PIECE = PIECE_SIZE; // as the page's fetch: the bytes copied once, then handed over in pieces
  (async () => {
    let data = null;
    if (!parts) {
      data = new Uint8Array(size);
      for (let i = 0; i < size; i++) data[i] = (i * 131 + (i >> 8) * 7) & 0xff;
    }
    const times = [];
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const clientConfig = { method: "POST", url, headers: [["content-type", "application/octet-stream"]] };
      if (parts) clientConfig.bodyParts = parts; else clientConfig.bodySize = data.byteLength;
      const body = data && data.slice();
      const h = await ipc.invoke("plugin:http|fetch", { clientConfig });
      // as the page's fetch: the next piece goes while the shell takes the previous one
      const take = async (piece) => {
        const up = await ipc.putBytes(h.bodyUrl, piece);
        if (up.status !== 200) throw new Error("piece " + up.status + " " + up.text);
      };
      let previous = null;
      for (let off = 0; body && off < body.byteLength; off += PIECE) {
        const next = take(body.subarray(off, off + PIECE));
        next.catch(() => {});
        if (previous) await previous;
        previous = next;
      }
      if (previous) await previous;
      const head = await ipc.invoke("plugin:http|fetch_send", { rid: h.rid });
      const { url: bodyUrl } = await ipc.invoke("plugin:http|fetch_read_body", { rid: h.rid });
      const text = await (await fetch(bodyUrl)).text();
      if (head.status !== 200 || Number(text) !== size) throw new Error("server got " + text);
      times.push(performance.now() - t0);
    }
    return times;
  })().then(done, (e) => done({ error: String(e) }));`;

const app = await new AppSession().start({ binary });
const rows = [];
let memory;
const scopeDir = path.join(app.home, "cache", "app.kestrolumivarda.uploader", "preview"); // in the asset scope
try {
  mkdirSync(scopeDir, { recursive: true });
  const small = path.join(scopeDir, "body-20.bin");
  const large = path.join(scopeDir, "body-1024.bin");
  writePattern(small, 20 * MiB);
  writePattern(large, 1024 * MiB);

  const page = async (size, parts, runs) => {
    const t = await app.executeAsync(PAGE_SEND, [url, size, parts, runs]);
    if (!Array.isArray(t)) throw new Error(`page run failed: ${JSON.stringify(t)}`);
    return t;
  };
  const curl = async (file, size, runs) => {
    const t = [];
    for (let i = 0; i < runs; i++) t.push(await curlMs(file, size));
    return t;
  };
  // The sides take turns going first.
  const measure = async (label, size, parts, file, runs) => {
    const ours = [],
      ref = [];
    for (let i = 0; i < runs; i++) {
      if (i % 2 === 0) {
        ours.push(...(await page(size, parts, 1)));
        ref.push(...(await curl(file, size, 1)));
      } else {
        ref.push(...(await curl(file, size, 1)));
        ours.push(...(await page(size, parts, 1)));
      }
    }
    rows.push({ label, size, ours: median(ours), ref: median(ref), runs, goal: parts ? 0.95 : 0.8 });
  };

  await page(MiB, null, 2); // warm-up
  await measure("20 MiB of page bytes", 20 * MiB, null, small, RUNS);
  await measure("20 MiB file part", 20 * MiB, [{ file: small }], small, RUNS);

  // 1 GiB: the peak RSS of the application's processes while the body goes out.
  const appPid = app.appProcess().pid;
  const pids = [appPid, ...AppSession.children(appPid).map((p) => p.pid)];
  const idle = pids.map(rssKiB);
  const peak = [...idle];
  let samples = 0;
  const sampler = setInterval(() => {
    samples++;
    pids.forEach((p, i) => (peak[i] = Math.max(peak[i], rssKiB(p))));
  }, 20);
  try {
    await measure("1 GiB file part", 1024 * MiB, [{ file: large }], large, 3);
  } finally {
    clearInterval(sampler);
  }
  memory = { idle, peak, samples, names: [app.appProcess().comm, ...AppSession.children(appPid).map((p) => p.comm)] };
} finally {
  await app.stop();
  server.close();
  rmSync(scopeDir, { recursive: true, force: true });
}

console.log(
  `bench_shell: POST bodies to a loopback server through the shell's HTTP fetch, beside curl -T (median; sides alternate)`,
);
console.log(`  load average at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
for (const r of rows) {
  const ratio = mbps(r.size, r.ours) / mbps(r.size, r.ref);
  console.log(
    `  ${r.label.padEnd(22)} shell ${r.ours.toFixed(1).padStart(8)} ms ${mbps(r.size, r.ours).toFixed(0).padStart(6)} MB/s | ` +
      `curl -T ${r.ref.toFixed(1).padStart(8)} ms ${mbps(r.size, r.ref).toFixed(0).padStart(6)} MB/s | ratio ${ratio.toFixed(2)}  goal >= ${r.goal} -> ${ratio >= r.goal ? "met" : "not met"}`,
  );
}
const growth = memory.peak.map((p, i) => (p - memory.idle[i]) / 1024);
console.log(
  `  peak RSS above idle during the 1 GiB body (${memory.samples} samples): ${memory.names.map((n, i) => `${n} +${growth[i].toFixed(1)} MiB (idle ${(memory.idle[i] / 1024).toFixed(1)})`).join(", ")}` +
    `  goal < 100 MB -> ${Math.max(...growth) * 1.048576 < 100 ? "met" : "not met"}`,
);
