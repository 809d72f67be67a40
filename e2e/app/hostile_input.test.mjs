// Hostile command input in the real window: the process lives, every call settles, and the window
// still answers right after.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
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

  it("answers a NAS command that carries a 100,000-key object, and the answer comes back whole", async () => {
    // Once parsed key by key on the UI thread; now refused by the bridge's bound while reading.
    const r = await app.executeAsync(`const done = arguments[0];
      const extra = {};
      for (let i = 0; i < 100000; i++) extra["k" + i] = "v";
      window.__KESTRO_IPC__.invoke("syno_find_by_stems", { host: "127.0.0.1", port: 9, https: false,
          allowInvalidCert: false, sid: "x", folders: extra, stems: ["a"] })
        .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: String(e) }));`);
    assert.deepEqual(r, {
      ok: false,
      value: "invalid args `folders` for command `syno_find_by_stems`: map with more than 10000 entries",
    });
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

  /** Calls a command and, beside it, system_info; both must settle before a page timer does. */
  async function beside(name, args) {
    const r = await app.executeAsync(
      `const [name, args, done] = arguments;
       const ipc = window.__KESTRO_IPC__;
       const settled = (p) => p.then((value) => ({ ok: true, value }), (e) => ({ ok: false, value: e }));
       const timer = new Promise((r) => setTimeout(() => r("timed out"), 60000));
       const call = settled(ipc.invoke(name, args));
       const info = settled(ipc.invoke("system_info", {}));
       Promise.race([Promise.all([call, info]), timer]).then(done);`,
      [name, args],
    );
    assert.notEqual(r, "timed out", name);
    assert.equal(r[1].ok, true, JSON.stringify(r[1]));
    return r[0];
  }

  it("refuses the SQL that could break the queue database or the process, which keeps working", async () => {
    const db = "sqlite:uploads.db";
    assert.deepEqual(await app.invoke("plugin:sql|load", { db }), { ok: true, value: db });
    const sql = (cmd, query, values = []) => app.invoke(`plugin:sql|${cmd}`, { db, query, values });
    assert.equal((await sql("execute", "CREATE TABLE IF NOT EXISTS hostile_probe (v)")).ok, true);
    assert.equal((await sql("execute", "INSERT INTO hostile_probe VALUES ('antes')")).ok, true);
    const endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const table = [
      ["select", "SELECT fts3_tokenizer('simple') AS p", /not authorized/],
      ["execute", "SELECT fts3_tokenizer('simple', x'4141414141414141')", /not authorized/],
      ["execute", "PRAGMA writable_schema=ON", /not authorized/],
      ["execute", "PRAGMA journal_mode=OFF", /not authorized/],
      ["execute", "PRAGMA locking_mode=EXCLUSIVE", /not authorized/],
      ["execute", "PRAGMA temp_store_directory='/tmp'", /not authorized/],
      ["execute", "PRAGMA main.journal_mode=DELETE", /not authorized/],
      ["execute", "SELECT 1;\0 DROP TABLE hostile_probe", /^the SQL text holds a NUL character$/],
      ["select", "\0", /^the SQL text holds a NUL character$/],
      ["select", endless + "SELECT count(*) FROM c", /^the statement ran longer than 10 s and was stopped$/],
      ["execute", endless + "SELECT x FROM c", /^the statement ran longer than 10 s and was stopped$/],
      ["select", endless + "SELECT x, 'linha de resultado' AS t FROM c", /^the result is larger than 64 MiB/],
    ];
    for (const [cmd, query, error] of table) {
      const r = await beside(`plugin:sql|${cmd}`, { db, query, values: [] });
      assert.equal(r.ok, false, JSON.stringify([query, r]));
      assert.match(r.value, error, query);
    }
    // A BLOB comes back compactly, and the database answers as before.
    assert.deepEqual(await sql("select", "SELECT x'00ff' AS b"), { ok: true, value: [{ b: { blob: "AP8=" } }] });
    assert.deepEqual(await sql("select", "SELECT v FROM hostile_probe"), { ok: true, value: [{ v: "antes" }] });
    assert.deepEqual(await sql("select", "PRAGMA journal_mode"), { ok: true, value: [{ journal_mode: "wal" }] });
    assert.equal((await sql("execute", "DROP TABLE hostile_probe")).ok, true);
    assert.equal((await sql("select", "SELECT count(*) AS n FROM sqlite_master")).ok, true);
    // connection names cut by a NUL, and more databases than a window may hold
    for (const name of ["sqlite:uploads.db\0.x", "sqlite:\0"]) {
      const r = await app.invoke("plugin:sql|load", { db: name });
      assert.deepEqual(r, { ok: false, value: `invalid connection url: ${name.replace("\0", "\\0")}` });
    }
    const opened = [];
    for (let i = 0; i < 12; i++) opened.push(await app.invoke("plugin:sql|load", { db: `sqlite:extra-${i}.db` }));
    const refused = opened.filter((r) => !r.ok);
    assert.ok(refused.length >= 5, JSON.stringify(opened));
    assert.match(refused[0].value, /^too many open databases in this window \(at most 8\)$/);
    assert.equal(existsSync(path.join(app.home, "data/app.kestrolumivarda.uploader/extra-11.db")), false);
    for (let i = 0; i < 12; i++) await app.invoke("plugin:sql|close", { db: `sqlite:extra-${i}.db` });
    assert.deepEqual(await app.invoke("plugin:sql|load", { db: "sqlite:extra-11.db" }), {
      ok: true,
      value: "sqlite:extra-11.db",
    });
    await stillAnswers();
  });

  it("refuses an event payload too large to copy to every window", async () => {
    const big = await app.executeAsync(
      `const done = arguments[0];
       const payload = { data: "x".repeat(64 << 20) };
       window.__KESTRO_IPC__.invoke("plugin:event|emit", { event: "uploader:hostile", payload })
         .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: e }));`,
    );
    assert.deepEqual(big, {
      ok: false,
      value: "invalid args `payload` for command `emit`: the payload is larger than 16 MiB",
    });
    const small = await app.invoke("plugin:event|emit", { event: "uploader:hostile", payload: { data: "x" } });
    assert.deepEqual(small, { ok: true, value: null });
    await stillAnswers();
  });

  it("keeps video uploads, the work folder, asset grants and the API proxy to what they are for", async () => {
    const root = path.join(app.home, "data", "app.kestrolumivarda.uploader", "ltv-package");
    mkdirSync(path.join(root, "v1"), { recursive: true });
    writeFileSync(path.join(root, "v1", "seg.ts"), "segmento");
    writeFileSync(path.join(app.home, "secret.txt"), "SECRET");
    symlinkSync(path.join(app.home, "secret.txt"), path.join(root, "v1", "link.ts"));
    const fifo = path.join(work, "video.mp4");
    execFileSync("mkfifo", [fifo]);
    const signed = "https://127.0.0.1:47810/ltv/v1/seg.ts?X-Amz-Signature=1";
    const put = (url, file, extraHeaders = {}) => [
      "ltv_put_file",
      { url, path: file, contentType: "video/mp2t", extraHeaders, onProgress: "__CHANNEL__:4646" },
    ];
    const table = [
      [
        ...put("https://evil.test/x?X-Amz-Signature=1", path.join(root, "v1", "seg.ts")),
        "Endereço de envio não permitido.",
      ],
      [...put(signed, path.join(app.home, "secret.txt")), "Caminho fora da pasta de trabalho."],
      [...put(signed, path.join(root, "v1", "link.ts")), "Caminho fora da pasta de trabalho."],
      [...put(signed, "/proc/self/environ"), "Caminho fora da pasta de trabalho."],
      [
        ...put(signed, path.join(root, "v1", "seg.ts"), { "Host ": "evil.test" }),
        /^Falha no envio: invalid HTTP header name/,
      ],
      ["ltv_cleanup_package", { dir: root }, "Caminho fora da pasta de trabalho."],
      ["ltv_cleanup_package", { dir: root + "/v1/.." }, "Caminho fora da pasta de trabalho."],
      ["ltv_file_size", { path: fifo }, `Falha ao ler ${fifo}: not a regular file`],
      ["authorize_asset_paths", { paths: ["/proc/self/mem"] }, "Arquivo do sistema não pode ser autorizado."],
      ["authorize_asset_paths", { paths: ["/proc/self/environ"] }, "Arquivo do sistema não pode ser autorizado."],
      [
        "api_fetch",
        {
          method: "GET /x HTTP/1.1\r\nHost: evil.test\r\n\r\nGET",
          url: "https://api.kestrolumivarda.app/x",
          headers: {},
          body: null,
          timeoutMs: 1000,
        },
        "Método HTTP inválido.",
      ],
    ];
    for (const [name, args, message] of table) {
      const r = await beside(name, args);
      assert.equal(r.ok, false, JSON.stringify([name, r]));
      if (message instanceof RegExp) assert.match(r.value, message, name);
      else assert.equal(r.value, message, name);
    }
    assert.equal(readFileSync(path.join(root, "v1", "seg.ts"), "utf8"), "segmento");
    const asset = await app.executeAsync(
      `fetch("asset://localhost/" + encodeURIComponent("/proc/self/mem")).then((r) => arguments[0](r.status), (e) => arguments[0](String(e)));`,
    );
    assert.notEqual(asset, 200);
    await stillAnswers();
  });
});
