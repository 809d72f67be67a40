// The upload engine in the real window: files and a folder dragged from another application onto
// a drop zone (a GTK drag source and xdotool) are queued in uploads.db, sent to the fakes and kept
// in the history; a close request while sending minimises the window instead.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setAnswerMode, uploadsControl } from "../shared/uploads.mjs";
import {
  dragSourceBinary,
  needsSessionBus,
  startSignedInApp,
  startWindowManager,
  wmCloseBinary,
  xdotool,
  xwindowIds,
} from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

function jpeg(file, size, colour) {
  execFileSync("convert", ["-size", size, `xc:${colour}`, file]);
  return file;
}

async function startDragSource(x, y, paths) {
  const proc = spawn(dragSourceBinary, [String(x), String(y), ...paths], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  proc.stdout.on("data", (d) => (out += d.toString()));
  for (let i = 0; i < 100 && !out.includes("ready"); i++) await sleep(50);
  assert.ok(out.includes("ready"), "the drag source is on screen");
  await sleep(200);
  return proc;
}

async function drag(from, ...via) {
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
  await sleep(300);
  xdotool("mouseup", "1");
}

describe("upload engine in the application window", { skip: needsSessionBus }, () => {
  let s;
  let app;
  let wm;
  let dir;
  const sources = [];
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-upload-drop-"));
    wm = await startWindowManager();
    s = await startSignedInApp();
    app = s.app;
    await app.waitFor(() => app.execute("return typeof window.__KESTRO_DROPZONE__ === 'function'"));
    await app.execute(
      "window.__KESTRO_DROPZONE__({ kind: 'gallery', id: 201, nome: 'Formatura Aurora', lowRes: true })",
    );
  });
  after(async () => {
    for (const p of sources) p.kill();
    await s?.stop();
    wm?.kill();
    rmSync(dir, { recursive: true, force: true });
  });

  /** Drags these paths from the drag source onto the drop zone. */
  async function dropOnZone(paths) {
    const proc = await startDragSource(10, 10, paths);
    sources.push(proc);
    const rect = await app.windowRect();
    const zone = await app.execute(
      "const r = document.querySelector('[data-testid=upload-test-hook] .dropzone').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };",
    );
    await drag(
      { x: 60, y: 40 },
      { x: rect.x + zone.x - 40, y: rect.y + zone.y - 40 },
      { x: rect.x + zone.x, y: rect.y + zone.y },
    );
  }
  const toast = (text) =>
    app.waitFor(
      () =>
        app.execute(
          "return [...document.querySelectorAll('.toast__msg')].some((t) => t.textContent === arguments[0])",
          [text],
        ),
      60_000,
    );
  const history = () =>
    app.execute(
      "return Object.keys(localStorage).filter((k) => k.startsWith('kestro_uploader_history_')).flatMap((k) => JSON.parse(localStorage.getItem(k)))",
    );
  const db = () => path.join(app.home, "data", "app.kestrolumivarda.uploader", "uploads.db");

  it("sends dropped files and a dropped folder's images, keeps them in history and warns once about a small photo", async () => {
    const big = jpeg(path.join(dir, "ANA 01.jpg"), "1600x1200", "rgb(200,30,30)");
    const small = jpeg(path.join(dir, "pequena.jpg"), "900x600", "rgb(30,200,30)");
    const folder = path.join(dir, "turma b");
    mkdirSync(path.join(folder, "sub"), { recursive: true });
    const inFolder = [
      jpeg(path.join(folder, "B01.jpg"), "1400x1000", "rgb(30,30,200)"),
      jpeg(path.join(folder, "sub", "B02.png"), "1300x1000", "rgb(90,90,90)"),
    ];
    writeFileSync(path.join(folder, "leia-me.txt"), "não é foto");
    await dropOnZone([big, small, folder]);
    await toast("4 arquivos enviados");

    const seen = await uploadsControl(s.fakes);
    const photos = Object.entries(seen.keys).filter(([k]) => k.startsWith("gallery:201:"));
    assert.equal(photos.length, 4);
    assert.ok(photos.every(([, v]) => v.photos.length === 1));
    // the JPEGs go as they are when no side is above the gallery limit
    const sums = new Set(photos.map(([, v]) => v.photos[0].sha256));
    assert.ok(sums.has(sha256(big)) && sums.has(sha256(small)) && sums.has(sha256(inFolder[0])));
    // a PNG queued by its path is known as an image and goes re-encoded as a JPEG
    assert.deepEqual(photos.map(([, v]) => v.photos[0].name).sort(), [
      "ANA 01.jpg",
      "B01.jpg",
      "B02.jpg",
      "pequena.jpg",
    ]);
    assert.ok(!sums.has(sha256(inFolder[1])));

    const h = await history();
    assert.deepEqual(h.map((e) => e.fileName).sort(), ["ANA 01.jpg", "B01.jpg", "B02.png", "pequena.jpg"]);
    assert.ok(h.every((e) => e.status === "success" && e.targetId === 201));
    assert.equal(await app.execute("return window.__KESTRO_LOW_RES__ || 0"), 1);

    // the queue file: the rows are done, none left in flight
    const left = execFileSync("sqlite3", [db(), "SELECT status, COUNT(*) FROM upload_queue GROUP BY status;"], {
      encoding: "utf8",
    }).trim();
    assert.equal(left, "done|4");
  });

  it("sends a JPEG dropped on a selection as its own file from disk, beside its smaller variants", async () => {
    const photo = jpeg(path.join(dir, "SEL 01.jpg"), "2600x1800", "rgb(10,140,160)");
    await app.execute("window.__KESTRO_DROPZONE__({ kind: 'selecao', id: 301, nome: 'Seleção' })");
    await app.find("[data-testid=upload-test-hook] .dropzone");
    try {
      await dropOnZone([photo]);
      await toast("1 arquivo enviado");
      const puts = (await uploadsControl(s.fakes)).puts.filter((p) => p.key.startsWith("selecoes/301/"));
      const byVariant = Object.fromEntries(puts.map((p) => [p.key.split("/").pop().split("-")[0], p]));
      assert.deepEqual(Object.keys(byVariant).sort(), ["medium", "original", "thumbnail"]);
      assert.equal(byVariant.original.sha256, sha256(photo));
      assert.ok(byVariant.medium.size < byVariant.original.size && byVariant.thumbnail.size < byVariant.medium.size);
    } finally {
      await app.execute(
        "window.__KESTRO_DROPZONE__({ kind: 'gallery', id: 201, nome: 'Formatura Aurora', lowRes: true })",
      );
      // the next case waits for the same toast: this one has gone first
      await app.waitFor(
        () =>
          app.execute(
            "return ![...document.querySelectorAll('.toast__msg')].some((t) => t.textContent === '1 arquivo enviado')",
          ),
        60_000,
      );
    }
  });

  it("minimises the window asked to close while it sends, and sends on", async () => {
    await setAnswerMode(s.fakes, "hold", 1);
    const file = jpeg(path.join(dir, "segura.jpg"), "1200x900", "rgb(120,60,200)");
    await dropOnZone([file]);
    await app.waitFor(
      async () =>
        Object.entries((await uploadsControl(s.fakes)).keys).some(
          ([k, v]) => k.startsWith("gallery:201:") && v.photos.some((p) => p.name === "segura.jpg"),
        ),
      60_000,
    );
    const main = xwindowIds("^Kestro Uploader$")[0];
    assert.ok(main, "main window not found");
    execFileSync(wmCloseBinary, [main]);
    await toast("A janela foi minimizada e os envios continuam em segundo plano.");
    // the window manager takes its time on a busy machine: wait for the state it reports
    await app.waitFor(async () => (await app.invoke("plugin:window|is_minimized")).value === true, 30_000);
    const minimized = await app.invoke("plugin:window|is_minimized");
    assert.deepEqual(minimized, { ok: true, value: true });
    await fetch(`${s.fakes.urls().control}/__control/uploads/release`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    await toast("1 arquivo enviado");
    assert.deepEqual(xwindowIds("^Kestro Uploader$"), [main]);
  });
});
