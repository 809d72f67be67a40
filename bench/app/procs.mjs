// The application's processes and their CPU time, as the app benches read them from /proc.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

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
