#!/usr/bin/env node
// Starts every development service on its fixed port (config/ports.json): the fakes of
// server.mjs and the fake NAS (nas/server.js). It first checks that each port is free, then
// starts both, waits until every port of the table answers, and prints one JSON line on stdout:
//   {"ready":true,"ports":{…},"caFile":"…","nas":{"http":P,"https":P,"certFile":"…","sha256":"…"}}
// Its messages for people go to stderr, in Portuguese (scripts/run shows them). When a port cannot
// be had it names the port, its service and the process holding it, starts nothing (or stops
// what it started) and ends with status 1. It runs until SIGTERM/SIGINT or until one of its
// services dies (status 1).
//
// Usage: node e2e/fakes/up.mjs [--ca-dir=DIR] [--nas-cert-dir=DIR] [--nas-scenario=FILE]
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";
import { FAKES_PORTS, NAS_PORTS, SERVICE_PORTS } from "./ports.mjs";

const here = import.meta.dirname;
const say = (line) => process.stderr.write(`${line}\n`);

function option(name, fallback) {
  const hit = process.argv.slice(2).find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
}

/** The process listening on a loopback TCP port, read from /proc: "name (pid N): command line". */
export function portHolder(port) {
  // inside a shard of the application suite the fixed ports are shifted by the preloaded library
  const actual = port + (Number(process.env.KESTRO_E2E_PORT_SHIFT) || 0);
  const hex = `:${actual.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const cols = line.trim().split(/\s+/);
      // local address, state (0A: listening), inode
      if (cols.length > 9 && cols[1].endsWith(hex) && cols[3] === "0A") inodes.add(cols[9]);
    }
  }
  if (!inodes.size) return null;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      let target = "";
      try {
        target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        continue;
      }
      const m = /^socket:\[(\d+)\]$/.exec(target);
      if (!m || !inodes.has(m[1])) continue;
      const read = (f) => {
        try {
          return readFileSync(`/proc/${pid}/${f}`, "utf8");
        } catch {
          return "";
        }
      };
      const name = read("comm").trim() || "?";
      const command = read("cmdline").split("\0").filter(Boolean).join(" ");
      return `${name} (pid ${pid})${command ? `: ${command}` : ""}`;
    }
  }
  return "um processo de outro usuário";
}

function describeTaken(service) {
  const holder = portHolder(service.port);
  return `A porta ${service.port} (${service.what}) já está em uso${holder ? ` por ${holder}` : ""}.`;
}

/** Whether the port can be listened on now (on 127.0.0.1). */
function portFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once("error", () => resolve(false));
    probe.listen({ port, host: "127.0.0.1", exclusive: true }, () => probe.close(() => resolve(true)));
  });
}

/** Whether something accepts a connection on the port (127.0.0.1). */
export function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: "127.0.0.1" });
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.setTimeout(2000, () => done(false));
    socket.once("connect", () => done(true));
    socket.once("error", () => done(false));
  });
}

/** Starts a child that prints one JSON line when ready; resolves with that line's object. */
function startChild(label, args) {
  const child = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "pipe"] });
  const lines = createInterface({ input: child.stdout });
  let errors = "";
  child.stderr.on("data", (d) => {
    errors += d.toString();
    if (errors.length > 64 * 1024) errors = errors.slice(-32 * 1024);
  });
  const ready = new Promise((resolve, reject) => {
    lines.once("line", (line) => {
      try {
        resolve(JSON.parse(line));
      } catch {
        reject(new Error(`${label}: resposta inesperada ao iniciar: ${line}`));
      }
    });
    child.once("exit", (code, signal) =>
      reject(
        Object.assign(new Error(`${label} terminou ao iniciar (${signal ?? `código ${code}`}).`), {
          detail: errors.trim(),
        }),
      ),
    );
  });
  // the fakes log every request to stderr: keep them out of the terminal once started
  return { child, ready, label, errors: () => errors.trim() };
}

function stopAndWait(children) {
  return Promise.all(
    children.map(
      (c) =>
        new Promise((resolve) => {
          if (c.child.exitCode !== null || c.child.signalCode !== null) return resolve();
          c.child.once("exit", resolve);
          c.child.kill("SIGTERM");
        }),
    ),
  );
}

async function main() {
  const caDir = option("ca-dir", undefined);
  const nasCertDir = option("nas-cert-dir", undefined);
  const scenario = option("nas-scenario", path.join(here, "nas/sample-scenario.json"));

  const taken = [];
  for (const service of SERVICE_PORTS) if (!(await portFree(service.port))) taken.push(describeTaken(service));
  if (taken.length) {
    for (const line of taken) say(line);
    say("Os serviços simulados não foram iniciados: libere a porta (ou encerre o processo) e tente de novo.");
    process.exit(1);
  }

  const children = [];
  const stopAll = () => {
    for (const c of children) if (c.child.exitCode === null && c.child.signalCode === null) c.child.kill("SIGTERM");
  };
  const fail = (lines) => {
    for (const line of lines) if (line) say(line);
    stopAll();
    process.exit(1);
  };

  const fakes = startChild("Serviços simulados (e2e/fakes/server.mjs)", [
    path.join(here, "server.mjs"),
    ...(caDir ? [`--ca-dir=${caDir}`] : []),
  ]);
  children.push(fakes);
  const nas = startChild("NAS simulado (e2e/fakes/nas/server.js)", [
    path.join(here, "nas/server.js"),
    "--scenario",
    scenario,
    "--http-port",
    String(NAS_PORTS.http),
    "--https-port",
    String(NAS_PORTS.https),
    "--no-ipv6",
    ...(nasCertDir ? ["--cert-dir", nasCertDir] : []),
  ]);
  children.push(nas);

  let fakesInfo;
  let nasInfo;
  try {
    [fakesInfo, nasInfo] = await Promise.all([fakes.ready, nas.ready]);
  } catch (e) {
    // most often a port taken between the check and the start: name it and its holder
    await stopAndWait(children);
    const taken = [];
    for (const service of SERVICE_PORTS) if (!(await portFree(service.port))) taken.push(describeTaken(service));
    const cause = (e.detail ?? "").split("\n").find((l) => /Error|EADDRINUSE|EACCES/.test(l));
    fail([e.message, cause ? `  ${cause.trim()}` : "", ...taken]);
  }

  // every port of the table answers before anyone is told the services are up
  for (const service of SERVICE_PORTS) {
    let ok = false;
    for (let i = 0; i < 150 && !ok; i++) {
      ok = await answers(service.port);
      if (!ok) await new Promise((r) => setTimeout(r, 100));
    }
    if (!ok) fail([`A porta ${service.port} (${service.what}) não respondeu.`]);
  }

  for (const c of children)
    c.child.once("exit", (code, signal) =>
      fail([`${c.label} terminou (${signal ?? `código ${code}`}).`, c.errors().split("\n").slice(-3).join("\n")]),
    );
  const stop = () => {
    for (const c of children) c.child.removeAllListeners("exit");
    stopAll();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  process.on("SIGHUP", stop);

  for (const service of SERVICE_PORTS) say(`  127.0.0.1:${service.port}  ${service.what}`);
  process.stdout.write(
    `${JSON.stringify({
      ready: true,
      ports: { ...FAKES_PORTS, nasHttp: NAS_PORTS.http, nasHttps: NAS_PORTS.https },
      caFile: fakesInfo.caFile ?? (caDir ? path.join(path.resolve(caDir), "ca.pem") : null),
      nas: { http: nasInfo.http, https: nasInfo.https, certFile: nasInfo.certFile, sha256: nasInfo.sha256 },
    })}\n`,
  );
}

if (import.meta.url === pathToFileURL(path.resolve(process.argv[1] ?? "")).href) await main();
