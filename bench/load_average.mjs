// The machine's load average (/proc/loadavg: 1, 5 and 15 minutes), read when a benchmark starts
// and printed with the reading at its end: the figures it prints are only comparable at like loads.
import { readFileSync } from "node:fs";

export function loadAverage() {
  try {
    return readFileSync("/proc/loadavg", "utf8").trim().split(/\s+/).slice(0, 3).join(" ");
  } catch {
    return "unknown";
  }
}

/** Reads the load now and prints it beside the reading at the process's exit. */
export function reportLoadAverage() {
  const start = loadAverage();
  process.once("exit", () => console.log(`load average (1/5/15 min): at start ${start}, at end ${loadAverage()}`));
}
