// Helpers of the upload cases in the real window: JPEG fixtures with their own bytes, files dragged
// from another application (a GTK drag source and xdotool) onto the drop zone of the fakes build,
// and the queue file read with sqlite3.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { dragSourceBinary, xdotool } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** `count` small JPEGs named prefix01.jpg…, each with its own bytes; answers [{file, sha256}]. */
export function makeJpegs(dir, prefix, count, size = "640x480") {
  const base = execFileSync("convert", ["-size", size, "xc:rgb(180,120,60)", "jpg:-"]);
  return Array.from({ length: count }, (_, i) => {
    const file = path.join(dir, `${prefix}${String(i + 1).padStart(2, "0")}.jpg`);
    const bytes = Buffer.concat([base, randomBytes(32)]);
    writeFileSync(file, bytes);
    return { file, sha256: createHash("sha256").update(bytes).digest("hex") };
  });
}

export const sha256Of = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

/** The queue file of a session's data folder. */
export const queueDb = (app) => path.join(app.home, "data", "app.kestrolumivarda.uploader", "uploads.db");

/** Runs a query on the queue file (async: the fakes answer from this process meanwhile). */
export async function sql(app, query) {
  return (await promisify(execFile)("sqlite3", [queueDb(app), query], { encoding: "utf8" })).stdout.trim();
}

/** "status|count" lines of the rows whose names start with prefix, sorted. */
export const statusesOf = (app, prefix) => sql(app, `SELECT status, COUNT(*) FROM upload_queue WHERE name LIKE '${prefix}%' GROUP BY status ORDER BY status;`);

/** Shows the test drop zone for a target, once the page has the hook. */
export async function showZone(app, target) {
  await app.waitFor(() => app.execute("return typeof window.__KESTRO_DROPZONE__ === 'function'"));
  await app.execute("window.__KESTRO_DROPZONE__(arguments[0])", [target]);
  await app.find("[data-testid=upload-test-hook] .dropzone");
}

/**
 * Drags the paths from a drag source onto the drop zone until `queued()` answers truthy; a busy
 * machine may lose a drag, so it is tried again (up to four times).
 */
export async function dropOnZone(app, paths, queued) {
  for (let attempt = 1; ; attempt++) {
    const proc = spawn(dragSourceBinary, ["10", "10", ...paths], { stdio: ["ignore", "pipe", "inherit"] });
    try {
      let out = "";
      proc.stdout.on("data", (d) => (out += d.toString()));
      for (let i = 0; i < 200 && !out.includes("ready"); i++) await sleep(50);
      assert.ok(out.includes("ready"), "the drag source is on screen");
      const rect = await app.windowRect();
      const zone = await app.execute(
        "const r = document.querySelector('[data-testid=upload-test-hook] .dropzone').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };",
      );
      const to = { x: rect.x + zone.x, y: rect.y + zone.y };
      xdotool("mousemove", 60, 40);
      await sleep(100);
      xdotool("mousedown", "1");
      for (let i = 1; i <= 16; i++) {
        xdotool("mousemove", Math.round(60 + ((to.x - 60) * i) / 16), Math.round(40 + ((to.y - 40) * i) / 16));
        await sleep(40);
      }
      await sleep(300);
      xdotool("mouseup", "1");
      if (await app.waitFor(queued, 30_000).catch(() => false)) return;
    } finally {
      proc.kill();
    }
    if (attempt >= 4) throw new Error(`the drop of ${paths.length} file(s) was not queued`);
  }
}

/** Signs out through the user menu and waits for the sign-in form. */
export async function signOut(app) {
  await app.waitFor(async () => {
    if (await app.findNow(".login__card")) return true;
    await app.click(".usermenu__button", 10_000).catch(() => {});
    await app.click(".usermenu__item--danger", 5_000).catch(() => {});
    return !!(await app.find(".login__card", 10_000).catch(() => null));
  }, 120_000);
}
