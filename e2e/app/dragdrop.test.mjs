// Files dragged from another application onto the real window: the page gets enter/over and
// drop events with the absolute paths and the drop position, or leave when the drag goes away.
// The drag is made by a small GTK drag source (tests/dragsource) and xdotool.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, collectEvents, collected, dragSourceBinary, xdotool } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts the drag source at (x, y) offering these paths; resolves when it is on screen. */
async function startDragSource(x, y, paths) {
  const proc = spawn(dragSourceBinary, [String(x), String(y), ...paths], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  proc.stdout.on("data", (d) => (out += d.toString()));
  for (let i = 0; i < 100 && !out.includes("ready"); i++) await sleep(50);
  assert.ok(out.includes("ready"), "the drag source is on screen");
  await sleep(200);
  return { proc, output: () => out };
}

/**
 * Where the application's window is on the screen, as X reports it. The rect WebDriver answers is
 * the one GTK last asked for: a window manager that was just leaving (the file before this one
 * ran under one) may have placed the window elsewhere.
 */
function screenRect(app) {
  const pid = String(app.appProcess().pid);
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", pid], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean);
  const rects = ids.map((id) => {
    const g = Object.fromEntries(
      execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" })
        .trim()
        .split("\n")
        .map((l) => l.split("=")),
    );
    return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
  });
  return rects.sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

/**
 * Presses at `from`, moves in small steps through `via` points, releases at the last one. A
 * function among the points is awaited before the release: the drag protocol sends a position
 * only after the window answered the one before, so on a busy machine the window may not have
 * seen the last move yet when the button comes up.
 */
async function drag(from, ...via) {
  const settled = typeof via.at(-1) === "function" ? via.pop() : null;
  xdotool("mousemove", from.x, from.y);
  await sleep(100);
  xdotool("mousedown", "1");
  let at = from;
  for (const to of via) {
    for (let i = 1; i <= 12; i++) {
      xdotool("mousemove", Math.round(at.x + ((to.x - at.x) * i) / 12), Math.round(at.y + ((to.y - at.y) * i) / 12));
      await sleep(40);
    }
    at = to;
  }
  try {
    if (settled) await settled();
    else await sleep(300);
  } finally {
    xdotool("mouseup", "1");
  }
}

describe("native drag-and-drop", () => {
  let app;
  let dir;
  let source;
  let files;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-drop-"));
    files = [path.join(dir, "foto ação #1.jpg"), path.join(dir, "pasta com fotos")];
    writeFileSync(files[0], "jpeg");
    mkdirSync(files[1]);
    app = await new AppSession().start();
    assert.equal(await collectEvents(app, ["kestro://drag-drop"]), true);
    source = await startDragSource(10, 10, files);
  });
  after(async () => {
    source?.proc.kill();
    await app?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const events = () => collected(app, "kestro://drag-drop");

  it("hands the dropped files' absolute paths and the drop position to the page", async () => {
    const rect = screenRect(app);
    const target = { x: rect.x + 230, y: rect.y + 300 };
    // released once the page has been told the pointer is over the drop point
    await drag({ x: 100, y: 60 }, { x: rect.x + 100, y: rect.y + 100 }, target, () =>
      app.waitFor(async () => {
        const last = (await events()).at(-1);
        return last && last.type === "over" && last.position.x === 230 && last.position.y === 300;
      }, 30000),
    );
    await app.waitFor(async () => (await events()).some((e) => e.type === "drop"), 10000);
    const got = await events();
    const types = got.map((e) => e.type);
    assert.equal(types[0], "enter");
    assert.ok(types.includes("over"), types.join(","));
    assert.equal(types.at(-1), "drop");
    assert.ok(!types.includes("leave"), "a drop is not preceded by a leave");
    const drop = got.at(-1);
    assert.deepEqual(drop.paths, files);
    assert.deepEqual(
      drop.position,
      { x: 230, y: 300 },
      `window on screen ${JSON.stringify(rect)}, as WebDriver says ${JSON.stringify(await app.windowRect())}`,
    );
    await app.waitFor(() => source.output().includes("drag-end"));
  });

  it("ends with leave when the drag goes away without dropping", async () => {
    const before = (await events()).length;
    const rect = screenRect(app);
    await drag({ x: 100, y: 60 }, { x: rect.x + 200, y: rect.y + 200 }, { x: 100, y: 60 });
    await app.waitFor(async () => (await events()).slice(before).some((e) => e.type === "leave"), 10000);
    const types = (await events()).slice(before).map((e) => e.type);
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "leave");
    assert.ok(!types.includes("drop"));
  });
});
