#!/usr/bin/env node
// Fake Synology DSM web API for tests: auth.cgi (login, logout) and entry.cgi
// (FileStation List, Search, Download), over HTTP and HTTPS on loopback.
//
// Usage: node server.js [--scenario file.json] [--stdin-lifeline] [--no-ipv6]
//        [--http-port N] [--https-port N] [--cert-dir DIR]
// When ready it prints one JSON line on stdout:
//   {"http":P,"https":P,"http6":P|null,"https6":P|null,"certFile":"…","sha256":"<hex>"}
// The scenario format and the control endpoints (/__control/…) are described in README.md.
import http from "node:http";
import https from "node:https";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { execFileSync } from "node:child_process";

const argv = process.argv.slice(2);
function opt(name) {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
}
const flag = (name) => argv.includes(name);

const workDir = fs.mkdtempSync(path.join(os.tmpdir(), "kestro-fake-nas-"));
let certSerial = 0;

// A fresh self-signed certificate (EC P-256) for localhost, 127.0.0.1 and ::1.
function makeCertificate() {
  certSerial += 1;
  const key = path.join(workDir, `key${certSerial}.pem`);
  const cert = path.join(workDir, `cert${certSerial}.pem`);
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-keyout",
      key,
      "-out",
      cert,
      "-days",
      "2",
      "-subj",
      `/CN=localhost/O=Fake NAS ${certSerial}`,
      "-addext",
      "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1",
    ],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  const pem = fs.readFileSync(cert);
  const sha256 = new crypto.X509Certificate(pem).fingerprint256.replace(/:/g, "").toLowerCase();
  return { key: fs.readFileSync(key), cert: pem, certFile: cert, sha256 };
}

const defaultScenario = () => ({
  accounts: [],
  sessionTtlMs: 0,
  sessionMaxRequests: 0,
  shares: [],
  folders: {},
  files: [],
  search: { pollsToFinish: 1 },
  searchResults: {},
  responses: [],
});

let scenario = defaultScenario();
let sessions = new Map(); // sid -> {account, created, requests}
let tasks = new Map(); // taskid -> {folder, tokens, polls}
let taskSerial = 0;
let requestLog = [];
// --cert-dir: the certificate kept there is reused across runs (made and saved on the first one),
// so a client that trusted it once keeps trusting it.
function keptCertificate(dir) {
  const key = path.join(dir, "key.pem");
  const cert = path.join(dir, "cert.pem");
  if (!fs.existsSync(key) || !fs.existsSync(cert)) {
    const made = makeCertificate();
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(key, made.key, { mode: 0o600 });
    fs.writeFileSync(cert, made.cert);
  }
  const pem = fs.readFileSync(cert);
  const sha256 = new crypto.X509Certificate(pem).fingerprint256.replace(/:/g, "").toLowerCase();
  return { key: fs.readFileSync(key), cert: pem, certFile: cert, sha256 };
}

let credentials = opt("--cert-dir") ? keptCertificate(path.resolve(opt("--cert-dir"))) : makeCertificate();

function loadScenario(obj) {
  scenario = Object.assign(defaultScenario(), obj || {});
  scenario.search = Object.assign({ pollsToFinish: 1 }, scenario.search || {});
  // Scripted responses keep their own remaining counts.
  scenario.responses = (scenario.responses || []).map((r) => Object.assign({}, r));
  sessions = new Map();
  tasks = new Map();
  requestLog = [];
}

const scenarioFile = opt("--scenario");
if (scenarioFile) loadScenario(JSON.parse(fs.readFileSync(scenarioFile, "utf8")));

// ---- helpers ---------------------------------------------------------------------------------

function parseForm(text) {
  const out = [];
  if (!text) return out;
  for (const part of text.split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    const k = eq < 0 ? part : part.slice(0, eq);
    const v = eq < 0 ? "" : part.slice(eq + 1);
    const dec = (s) => {
      try {
        return decodeURIComponent(s.replace(/\+/g, " "));
      } catch (_) {
        return s;
      }
    };
    out.push([dec(k), dec(v)]);
  }
  return out;
}

function sendJson(res, obj, status = 200) {
  const body = Buffer.from(JSON.stringify(obj), "utf8");
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": body.length });
  res.end(body);
}

const fail = (res, code) => sendJson(res, { success: false, error: { code } });
const ok = (res, data) => sendJson(res, data === undefined ? { success: true } : { success: true, data });

function sendScripted(res, r) {
  if (r.hangup) {
    // Close the connection without any answer.
    res.socket.destroy();
    return;
  }
  const status = r.status || 200;
  let body;
  let type = r.contentType;
  if (r.bodyBase64 !== undefined) body = Buffer.from(r.bodyBase64, "base64");
  else if (r.body !== undefined) body = Buffer.from(String(r.body), "utf8");
  else {
    body = Buffer.from(JSON.stringify(r.json === undefined ? null : r.json), "utf8");
    if (type === undefined) type = "application/json; charset=utf-8";
  }
  const headers = { "Content-Length": body.length };
  if (type !== undefined && type !== null) headers["Content-Type"] = type;
  const send = () => {
    res.writeHead(status, headers);
    res.end(body);
  };
  if (r.delayMs) setTimeout(send, r.delayMs);
  else send();
}

function scriptedFor(params) {
  for (const r of scenario.responses) {
    if (r.times !== undefined && r.times <= 0) continue;
    if (r.api !== undefined && params.api !== r.api) continue;
    if (r.method !== undefined && params.method !== r.method) continue;
    const m = r.match || {};
    if (!Object.keys(m).every((k) => params[k] === m[k])) continue;
    if (r.times !== undefined) r.times -= 1;
    return r;
  }
  return null;
}

// Checks the session of an entry.cgi call; answers the error itself and returns false when bad.
function checkSession(res, sid) {
  const s = sessions.get(sid);
  if (!s) {
    fail(res, 119);
    return false;
  }
  s.requests += 1;
  const ttl = scenario.sessionTtlMs || 0;
  const max = scenario.sessionMaxRequests || 0;
  if ((ttl > 0 && Date.now() - s.created > ttl) || (max > 0 && s.requests > max)) {
    sessions.delete(sid);
    fail(res, 106);
    return false;
  }
  return true;
}

function fileByPath(p) {
  return (scenario.files || []).find((f) => f.path === p);
}

function fileBytes(f) {
  if (f.contentBase64 !== undefined) return Buffer.from(f.contentBase64, "base64");
  if (f.content !== undefined) return Buffer.from(String(f.content), "utf8");
  if (f.size !== undefined) {
    const b = Buffer.alloc(f.size);
    for (let i = 0; i < b.length; i++) b[i] = (i * 31 + 7) & 0xff;
    return b;
  }
  return Buffer.alloc(0);
}

function baseName(p) {
  const i = p.lastIndexOf("/");
  return i < 0 ? p : p.slice(i + 1);
}

// Search results of one task: scripted per folder, else the scenario's files below the folder
// whose name contains one of the pattern's words (case-insensitive), as DSM's keyword search does.
function searchEntries(task) {
  const scripted = scenario.searchResults && scenario.searchResults[task.folder];
  if (scripted) return scripted;
  const prefix = task.folder.endsWith("/") ? task.folder : task.folder + "/";
  return (scenario.files || [])
    .filter((f) => f.path.startsWith(prefix))
    .filter((f) => {
      const name = baseName(f.path).toLowerCase();
      return task.tokens.some((t) => t !== "" && name.includes(t.toLowerCase()));
    })
    .map((f) => ({ path: f.path, name: baseName(f.path), isdir: false, additional: { size: fileBytes(f).length } }));
}

function streamFile(res, f) {
  const bytes = fileBytes(f);
  const type = f.contentType === undefined ? "application/octet-stream" : f.contentType;
  const headers = {};
  if (type !== null) headers["Content-Type"] = type;
  const trickle = f.trickle; // {chunkBytes, intervalMs}
  const stall = f.stall; // {afterBytes, ms} (ms < 0: never resume)
  if (!trickle && !stall) {
    headers["Content-Length"] = bytes.length;
    res.writeHead(f.status || 200, headers);
    res.end(bytes);
    return;
  }
  headers["Content-Length"] = bytes.length;
  res.writeHead(f.status || 200, headers);
  let offset = 0;
  let stalled = false;
  const chunk = trickle ? Math.max(1, trickle.chunkBytes || 1) : bytes.length;
  const interval = trickle ? trickle.intervalMs || 0 : 0;
  const step = () => {
    if (res.destroyed) return;
    if (stall && !stalled && offset >= (stall.afterBytes || 0)) {
      stalled = true;
      if (stall.ms < 0) return;
      setTimeout(step, stall.ms);
      return;
    }
    let end = Math.min(bytes.length, offset + chunk);
    if (stall && !stalled) end = Math.min(end, stall.afterBytes || 0);
    res.write(bytes.subarray(offset, end));
    offset = end;
    if (offset >= bytes.length) {
      res.end();
      return;
    }
    setTimeout(step, interval);
  };
  step();
}

// ---- DSM API ---------------------------------------------------------------------------------

function handleAuth(req, res, params) {
  if (params.method === "login") {
    const acct = (scenario.accounts || []).find((a) => a.account === params.account);
    if (!acct || acct.password !== params.passwd) return fail(res, 400);
    if (acct.error) return fail(res, acct.error);
    const sid = crypto.randomBytes(16).toString("hex");
    sessions.set(sid, { account: acct.account, created: Date.now(), requests: 0 });
    return ok(res, { sid, did: "fake-device" });
  }
  if (params.method === "logout") {
    sessions.delete(params._sid);
    return ok(res);
  }
  return fail(res, 103);
}

function handleEntry(req, res, params) {
  const api = params.api;
  if (!checkSession(res, params._sid)) return;
  if (api === "SYNO.FileStation.List") {
    if (params.method === "list_share")
      return ok(res, { offset: 0, total: scenario.shares.length, shares: scenario.shares });
    if (params.method === "list") {
      const rows = scenario.folders[params.folder_path];
      if (!rows) return fail(res, 408);
      return ok(res, { offset: 0, total: rows.length, files: rows });
    }
    return fail(res, 103);
  }
  if (api === "SYNO.FileStation.Search") {
    if (params.method === "start") {
      taskSerial += 1;
      const taskid = `FileStation_${String(taskSerial).padStart(8, "0")}`;
      tasks.set(taskid, { folder: params.folder_path || "", tokens: (params.pattern || "").split(" "), polls: 0 });
      return ok(res, { taskid, has_not_index_share: false });
    }
    if (params.method === "list") {
      const task = tasks.get(params.taskid);
      if (!task) return fail(res, 599);
      task.polls += 1;
      const all = searchEntries(task);
      const n = scenario.search.pollsToFinish;
      const never = n === "never" || n < 0;
      const done = !never && task.polls >= n;
      const shown = never || done ? all : all.slice(0, Math.ceil((all.length * task.polls) / n));
      const data = { offset: 0, total: shown.length, files: shown };
      if (!scenario.search.omitFinished) {
        data.finished = done
          ? true
          : scenario.search.unfinishedValue !== undefined
            ? scenario.search.unfinishedValue
            : false;
      }
      return ok(res, data);
    }
    if (params.method === "clean") {
      tasks.delete(params.taskid);
      return ok(res);
    }
    return fail(res, 103);
  }
  if (api === "SYNO.FileStation.Download") {
    const f = fileByPath(params.path);
    if (!f) return fail(res, 408);
    return streamFile(res, f);
  }
  return fail(res, 102);
}

// ---- control endpoints -----------------------------------------------------------------------

function handleControl(req, res, url, body) {
  const what = url.pathname.slice("/__control/".length);
  if (what === "requests" && req.method === "GET") return sendJson(res, requestLog);
  if (what === "reset") {
    requestLog = [];
    return sendJson(res, { ok: true });
  }
  if (what === "scenario" && req.method === "POST") {
    try {
      loadScenario(JSON.parse(body.toString("utf8") || "{}"));
    } catch (e) {
      return sendJson(res, { ok: false, error: String(e) }, 400);
    }
    return sendJson(res, { ok: true });
  }
  if (what === "expire-sessions") {
    sessions = new Map();
    return sendJson(res, { ok: true });
  }
  if (what === "rotate-cert") {
    credentials = makeCertificate();
    for (const s of tlsServers) s.setSecureContext({ key: credentials.key, cert: credentials.cert });
    return sendJson(res, { ok: true, certFile: credentials.certFile, sha256: credentials.sha256 });
  }
  if (what === "state") {
    return sendJson(res, {
      sessions: sessions.size,
      openTasks: [...tasks.keys()],
      certFile: credentials.certFile,
      sha256: credentials.sha256,
    });
  }
  return sendJson(res, { ok: false, error: "unknown control" }, 404);
}

function handler(scheme) {
  return (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, "http://fake-nas");
      if (url.pathname.startsWith("/__control/")) return handleControl(req, res, url, body);
      const rawQuery = url.search.startsWith("?") ? url.search.slice(1) : url.search;
      const query = parseForm(rawQuery);
      const contentType = req.headers["content-type"] || "";
      const form = contentType.startsWith("application/x-www-form-urlencoded")
        ? parseForm(body.toString("latin1"))
        : [];
      const paramList = req.method === "POST" ? form : query;
      const params = {};
      for (const [k, v] of paramList) params[k] = v;
      requestLog.push({
        scheme,
        method: req.method,
        path: url.pathname,
        rawQuery,
        query,
        contentType,
        body: body.toString("latin1"),
        form,
        host: req.headers.host || "",
      });
      const scripted = scriptedFor(params);
      if (scripted) return sendScripted(res, scripted);
      if (url.pathname === "/webapi/auth.cgi" && params.api === "SYNO.API.Auth") return handleAuth(req, res, params);
      if (url.pathname === "/webapi/entry.cgi") return handleEntry(req, res, params);
      res.writeHead(404, { "Content-Type": "text/html" });
      res.end("<html><body>404 Not Found</body></html>");
    });
  };
}

// ---- start -----------------------------------------------------------------------------------

const tlsServers = [];
function listen(server, host, port = 0) {
  return new Promise((resolve) => {
    server.once("error", () => resolve(null));
    server.listen(port, host, () => resolve(server.address().port));
  });
}

function cleanup() {
  try {
    fs.rmSync(workDir, { recursive: true, force: true });
  } catch (_) {
    // nothing to do
  }
}

async function main() {
  const tlsOptions = () => ({ key: credentials.key, cert: credentials.cert });
  const mk = (scheme) => {
    if (scheme === "http") return http.createServer(handler("http"));
    const s = https.createServer(tlsOptions(), handler("https"));
    tlsServers.push(s);
    return s;
  };
  const ports = {};
  ports.http = await listen(mk("http"), "127.0.0.1", Number(opt("--http-port") ?? 0));
  ports.https = await listen(mk("https"), "127.0.0.1", Number(opt("--https-port") ?? 0));
  ports.http6 = flag("--no-ipv6") ? null : await listen(mk("http"), "::1");
  ports.https6 = flag("--no-ipv6") ? null : await listen(mk("https"), "::1");
  if (!ports.http || !ports.https) {
    process.stderr.write("fake NAS: cannot listen on 127.0.0.1\n");
    cleanup();
    process.exit(1);
  }
  process.stdout.write(
    JSON.stringify(Object.assign(ports, { certFile: credentials.certFile, sha256: credentials.sha256 })) + "\n",
  );
}

process.on("SIGTERM", () => {
  cleanup();
  process.exit(0);
});
process.on("SIGINT", () => {
  cleanup();
  process.exit(0);
});
process.on("exit", cleanup);
if (flag("--stdin-lifeline")) {
  process.stdin.on("data", () => {});
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
}

main();
