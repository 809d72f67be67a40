// Hostile input in the real window: the process lives, every call settles, and the window
// still answers right after.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, e2eBinary } from "./harness.mjs";

describe("hostile input in the real window", () => {
  let app;
  let work;
  before(async () => {
    app = new AppSession();
    work = path.join(app.home, "work");
    mkdirSync(work, { recursive: true });
    await app.start({ binary: e2eBinary });
  });
  after(async () => {
    await app?.stop();
  });

  async function stillAnswers() {
    const info = await app.invoke("system_info");
    assert.equal(info.ok, true, JSON.stringify(info));
    assert.ok(app.appProcess(), "the application process is gone");
  }

  it("settles 1,000 slow answers that arrive while the UI thread is held busy", async () => {
    // Answers come from worker threads after random pauses of up to 20 s; twice, at random
    // points, a synchronous command holds the UI thread for 15 s while answers pile up.
    await app.execute(`
      const ipc = window.__KESTRO_IPC__;
      const state = window.__stress = { settled: 0, wrong: 0, failed: [], done: false };
      let seed = 12345;
      const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
      const holds = [rand(1000), rand(1000)];
      const calls = [];
      for (let i = 0; i < 1000; i++) {
        if (holds.includes(i)) calls.push(ipc.invoke("e2e_hold_ui", { ms: 15000 }).then(() => null));
        const value = "v" + i;
        calls.push(ipc.invoke("e2e_delayed_echo", { value, ms: rand(20000) }).then(
          (v) => { state.settled++; if (v !== value) state.wrong++; },
          (e) => { state.settled++; state.failed.push(String(e)); }));
      }
      Promise.all(calls).then(() => { state.done = true; });
      return true;`);
    const state = await app.waitFor(
      () => app.execute("return window.__stress && window.__stress.done ? window.__stress : null"),
      120000,
    );
    assert.deepEqual(state, { settled: 1000, wrong: 0, failed: [], done: true });
    await stillAnswers();
  });

  it("refuses text holding a lone surrogate with the bridge's refusal", async () => {
    const cases = [
      ["read_text_file", { path: "\uD800" }, "path"],
      ["log_line", { escopo: "x", mensagem: "a\uDC00" }, "mensagem"],
      ["secret_get", { key: "\uDBFF" }, "key"],
      ["expand_dropped_paths", { paths: [work, "\uD800"], exts: ["jpg"] }, "paths"],
    ];
    for (const [name, args, key] of cases) {
      assert.deepEqual(await app.invoke(name, args), {
        ok: false,
        value: `invalid args \`${key}\` for command \`${name}\`: invalid unicode code point: lone UTF-16 surrogate in text`,
      });
    }
    await stillAnswers();
  });

  it("answers at once for a FIFO or a device given as input or output, leaving nothing behind", async () => {
    const fifo = path.join(work, "fila.jpg");
    execFileSync("mkfifo", [fifo]);
    symlinkSync("/dev/zero", path.join(work, "zero.txt"));
    const before = readdirSync(work).sort();
    const cases = [
      ["read_text_file", { path: fifo }, "Não foi possível ler o arquivo: not a regular file"],
      ["read_text_file", { path: path.join(work, "zero.txt") }, "Não foi possível ler o arquivo: not a regular file"],
      ["read_image_data_url", { path: fifo }, "Não foi possível ler a imagem: not a regular file"],
      ["read_raw_thumb_data_url", { path: fifo }, "Não foi possível decodificar o RAW: not a regular file"],
      ["save_text_file", { destPath: fifo, content: "x" }, "Não foi possível salvar o arquivo: not a regular file"],
      [
        "optimize_image",
        { inputPath: fifo, outputPath: path.join(work, "s.jpg"), options: { mode: "ssim" } },
        "Não foi possível ler o arquivo: not a regular file",
      ],
    ];
    for (const [name, args, message] of cases) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, value: message }, name);
    }
    assert.deepEqual(readdirSync(work).sort(), before);
    await stillAnswers();
  });

  it("walks a dropped folder whose links loop back to it once", async () => {
    const fotos = path.join(work, "fotos");
    mkdirSync(path.join(fotos, "sub"), { recursive: true });
    writeFileSync(path.join(fotos, "sub", "IMG_1.jpg"), "jpeg");
    symlinkSync(fotos, path.join(fotos, "volta1"));
    symlinkSync(fotos, path.join(fotos, "sub", "volta2"));
    symlinkSync("..", path.join(fotos, "sub", "volta3"));
    const start = Date.now();
    const r = await app.invoke("expand_dropped_paths", { paths: [fotos], exts: ["jpg"] });
    assert.deepEqual(r, { ok: true, value: [path.join(fotos, "sub", "IMG_1.jpg")] });
    assert.ok(Date.now() - start < 5000, `took ${Date.now() - start} ms`);
    await stillAnswers();
  });
});
