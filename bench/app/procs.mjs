// The application's processes and their CPU time, as the app benches read them from /proc.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** pid and its descendants, with their command names. */
export function tree(root) {
  const rows = execFileSync("ps", ["-eo", "pid,ppid,comm"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .slice(1)
    .map((l) => l.trim().split(/\s+/));
  const out = [];
  const walk = (pid) => {
    for (const [p, pp, comm] of rows) {
      if (pp === String(pid)) {
        out.push({ pid: Number(p), comm });
        walk(p);
      }
    }
  };
  const self = rows.find((r) => r[0] === String(root));
  if (self) out.push({ pid: root, comm: self[2] });
  walk(root);
  return out;
}

export function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]); // utime + stime
  } catch {
    return 0;
  }
}

/** CPU time (ms) of all the threads of a process, exited ones included; 0 once gone. */
export const cpuMs = (pid) => (cpuTicks(pid) * 1000) / ticksPerSecond;

/** CPU of the processes over a number of seconds, in % of one core, each and in all. */
export async function idleCpu(procs, seconds) {
  const before = procs.map((p) => cpuTicks(p.pid));
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - t0) / 1000;
  const each = procs.map((p, i) => ({
    comm: p.comm,
    pct: ((cpuTicks(p.pid) - before[i]) / ticksPerSecond / elapsed) * 100,
  }));
  return { each, total: each.reduce((a, b) => a + b.pct, 0) };
}

/** "total % (name pct, …)". */
export const describeCpu = (r) =>
  `${r.total.toFixed(1)} % (${r.each.map((e) => `${e.comm} ${e.pct.toFixed(1)}`).join(", ")})`;

/** The kind of memory a mapping of /proc/<pid>/smaps holds, from its name. */
export function mappingKind(name) {
  if (!name) return "anonymous (heaps of the engine and the C library)";
  if (name === "[heap]") return "C library heap ([heap])";
  if (name.startsWith("[stack")) return "stacks";
  if (name.startsWith("[")) return "other";
  if (/^\/memfd:|^\/dev\/shm\/|SYSV|\(deleted\)/.test(name)) return "shared memory (painted buffers, bridges)";
  if (/\.(ttf|otf|ttc|pfb)$/i.test(name) || name.includes("/fonts/")) return "fonts";
  if (/fontconfig|\.cache-\d+$/.test(name)) return "font caches";
  if (/libwebkit2gtk|libjavascriptcoregtk/.test(name))
    return "engine code and data (libwebkit2gtk, libjavascriptcoregtk)";
  if (/\.so(\.|$)/.test(name)) return "other libraries";
  if (/locale|\.mo$|icon-theme|gschemas|mime/.test(name)) return "locale, icons, settings";
  return "other files";
}

/** PSS of each mapping kind of a process, in KiB. */
export function pssByKind(pid) {
  const out = {};
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return out;
  }
  let kind = "other";
  for (const line of text.split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      kind = mappingKind(head[1].trim());
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) out[kind] = (out[kind] ?? 0) + Number(pss[1]);
  }
  return out;
}

/** The process's role in a WebKitGTK application, from its command name. */
export const roleOf = (comm) =>
  /WebKitWebProces/.test(comm) ? "web" : /WebKitNetworkPr/.test(comm) ? "network" : /WebKit/.test(comm) ? comm : "UI";

/** CPU ticks of each thread of a process, by "tid:name". */
export function threadTicks(pid) {
  const out = {};
  let tids = [];
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tids) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out[`${tid}:${name}`] = Number(fields[11]) + Number(fields[12]);
    } catch {
      // the thread ended
    }
  }
  return out;
}
