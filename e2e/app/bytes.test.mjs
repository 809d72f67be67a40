// Bytes the page builds reach the shell raw, as typed arrays in messages of the call channel, and a
// print file is written from them: the file on disk holds exactly the page's bytes; the shell
// refuses bodies past its bounds and handles it does not know, and the window keeps answering.
// The internal addresses read no app:// request body at all: a Blob posted there (which the
// engine cannot hand over) is refused like any other body, and the application lives on.
// The way back: a local file of the asset scope reaches the page read by its web process from the
// file the shell opened, exactly, never through the asset protocol; what lies outside the scope, and
// any call without the key, is refused.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, appBinary } from "./harness.mjs";

// Makes `size` bytes of every value in the page, hands them over as the page's client does, and
// saves them with save_print_file by the handle; answers the shell's texts.
const PAGE_SAVE = `const [dir, size, done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  const PIECE = 1024 * 1024;
  const put = (url, body) => ipc.putBytes(url, body);
  (async () => {
    const data = new Uint8Array(size);
    for (let i = 0; i < size; i++) data[i] = (i * 131 + (i >> 8) * 7) & 0xff;
    // a view into a larger buffer, then an ArrayBuffer of its own, then views again
    const first = await put("app://localhost/__kestro/body/new/" + size, data.subarray(0, PIECE));
    const second = await put("app://localhost/__kestro/body/" + first.text, data.slice(PIECE, 2 * PIECE).buffer);
    for (let off = 2 * PIECE; off < size; off += PIECE)
      await put("app://localhost/__kestro/body/" + first.text, data.subarray(off, off + PIECE));
    const written = await ipc.invoke("save_print_file", { dir, filename: "convites.pdf", dataHandle: first.text });
    const again = await ipc.invoke("save_print_file", { dir, filename: "x.pdf", dataHandle: first.text })
      .then(() => "accepted", (e) => String(e));
    const tooLarge = await put("app://localhost/__kestro/body/new/" + (2 * 1024 * 1024 * 1024), new Uint8Array(1));
    const unknown = await put("app://localhost/__kestro/body/" + "0".repeat(32), new Uint8Array(1));
    const small = await put("app://localhost/__kestro/body/new/2", new Uint8Array(1));
    const past = await put("app://localhost/__kestro/body/" + small.text, new Uint8Array(2));
    const nowhere = await put("app://localhost/index.html", new Uint8Array(1));
    const notBytes = await put("app://localhost/__kestro/body/new/1", "x").then(() => "accepted", (e) => String(e));
    return { first: first.status, second, written, again, tooLarge, unknown, past, nowhere, notBytes };
  })().then(done, (e) => done({ error: String(e) }));`;

// Posts bodies straight to the internal addresses as app:// requests, a Blob among them.
const PAGE_POSTS = `const [done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  const post = async (url, body) => {
    const r = await fetch(url, { method: "POST", body });
    return { status: r.status, text: await r.text() };
  };
  (async () => {
    const h = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST",
      url: "https://api.kestrolumivarda.app/api/upload", headers: [], bodySize: 4 } });
    const blob = new Blob([new Uint8Array(3 * 1024 * 1024)], { type: "application/pdf" });
    const out = {
      bodyBlob: await post("app://localhost/__kestro/body/new/" + blob.size, blob),
      bodyBytes: await post("app://localhost/__kestro/body/new/4", new Uint8Array(4)),
      requestBlob: await post(h.bodyUrl, new Blob(["abcd"])),
      requestBytes: await post(h.bodyUrl, new Uint8Array(4)),
      getBody: (await fetch("app://localhost/__kestro/body/new/1")).status,
    };
    // the request still takes its body by message, and nothing came by the posts
    out.byMessage = await ipc.putBytes(h.bodyUrl, new TextEncoder().encode("abcd"));
    await ipc.invoke("plugin:http|fetch_cancel", { rid: h.rid });
    return out;
  })().then(done, (e) => done({ error: String(e) }));`;

// Calls the web process module's function the way a script of the page could, without the key.
const PAGE_WITHOUT_KEY = `const [done] = arguments;
  const put = window.__KESTRO_BYTES__;
  const hand = (key, url, bytes) =>
    new Promise((resolve) => {
      if (!put(key, url, bytes, (status, text) => resolve({ status, text }))) resolve("not handed");
    });
  (async () => {
    const wrongKey = await hand("0".repeat(20), "app://localhost/__kestro/body/new/1", new Uint8Array(1));
    const noKey = await hand("", "app://localhost/__kestro/body/new/1", new Uint8Array(1));
    const text = await hand("0".repeat(20), "app://localhost/__kestro/body/new/1", "x");
    try {
      window.__KESTRO_BYTES__ = () => true;
    } catch {}
    return { wrongKey, noKey, text, replaced: window.__KESTRO_BYTES__ !== put };
  })().then(done, (e) => done({ error: String(e) }));`;

// FNV-1a over the bytes: the same sum in the page and here.
const FNV = `function fnv(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
    return h;
  }`;
const fnv = new Function(`return ${FNV}`)();

// Reads a local file whole as the upload engine does (a LocalFile), counting the asset protocol's
// fetches meanwhile; the buffer is then moved, as one is to a worker.
const PAGE_READ = `const [file, done] = arguments;
  ${FNV}
  (async () => {
    const core = await window.__KESTRO_UPLOADS__();
    const local = await core.readLocalFileAsFile(file);
    const fetchOf = window.fetch;
    let assetReads = 0;
    window.fetch = (u, init) => {
      if (String(u).startsWith("asset:")) assetReads++;
      return fetchOf(u, init);
    };
    try {
      const buffer = await local.arrayBuffer();
      const size = buffer.byteLength;
      const sum = fnv(new Uint8Array(buffer));
      const piece = new Uint8Array(await local.slice(8388600, 8388620).arrayBuffer());
      const moved = structuredClone(buffer, { transfer: [buffer] });
      return { lazy: core.isLazyBlob(local), size, sum, piece: Array.from(piece), assetReads,
        moved: [moved.byteLength, buffer.byteLength, fnv(new Uint8Array(moved)) === sum] };
    } finally {
      window.fetch = fetchOf;
    }
  })().then(done, (e) => done({ error: String(e) }));`;

// What the page's reader answers for files it may not have, and a LocalFile over such a file.
const PAGE_REFUSED = `const [outside, missing, inScope, done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  const shape = (a) => ({ status: a.status, text: a.text, bytes: a.bytes });
  (async () => {
    const core = await window.__KESTRO_UPLOADS__();
    await ipc.invoke("authorize_asset_paths", { paths: [inScope] });
    const local = (p) => new core.LocalFile(p, "x.jpg", "image/jpeg", 10, 0).arrayBuffer().then(() => "read", (e) => e.message);
    return {
      outside: shape(await ipc.readFile(outside, 0, 10)),
      missing: shape(await ipc.readFile(missing, 0, 10)),
      outsideFile: await local(outside),
      notANumber: await ipc.readFile(inScope, 0, 0.5).then(() => "asked", (e) => String(e)),
    };
  })().then(done, (e) => done({ error: String(e) }));`;

// Calls the module's reader the way a script of the page could, without the key.
const PAGE_FILE_WITHOUT_KEY = `const [file, done] = arguments;
  const read = window.__KESTRO_FILE__;
  const ask = (key) =>
    new Promise((resolve) => {
      if (!read(key, file, 0, 4, (status, text, bytes) => resolve({ status, text, bytes })))
        resolve("not asked");
    });
  (async () => {
    await window.__KESTRO_IPC__.invoke("authorize_asset_paths", { paths: [file] });
    const wrongKey = await ask("0".repeat(20));
    const noKey = await ask("");
    try {
      window.__KESTRO_FILE__ = () => true;
    } catch {}
    return { wrongKey, noKey, replaced: window.__KESTRO_FILE__ !== read };
  })().then(done, (e) => done({ error: String(e) }));`;

describe("page bytes handed to the shell", () => {
  let app;
  before(async () => {
    app = await new AppSession().start({ binary: appBinary });
  });
  after(async () => {
    await app?.stop();
  });

  it("saves a print file from bytes handed by message, exactly, and refuses what it must", async () => {
    const dir = path.join(app.home, "impressora");
    mkdirSync(dir, { recursive: true });
    const size = 3 * 1024 * 1024 + 17;
    const r = await app.executeAsync(PAGE_SAVE, [dir, size]);
    assert.deepEqual(r, {
      first: 200,
      second: { status: 200, text: String(2 * 1024 * 1024) },
      written: path.join(dir, "convites.pdf"),
      again: "Os dados do arquivo não chegaram ao aplicativo. Gere o arquivo novamente.",
      tooLarge: { status: 413, text: "the body is larger than the shell takes" },
      unknown: { status: 404, text: "unknown body" },
      past: { status: 413, text: "the body is larger than announced" },
      nowhere: { status: 404, text: "unknown address" },
      notBytes: "expected bytes",
    });
    const disk = readFileSync(path.join(dir, "convites.pdf"));
    assert.equal(disk.length, size);
    for (let i = 0; i < size; i += 4099) assert.equal(disk[i], (i * 131 + (i >> 8) * 7) & 0xff, `byte ${i}`);
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("refuses request bodies posted to its internal addresses, a Blob included, and keeps running", async () => {
    const r = await app.executeAsync(PAGE_POSTS, []);
    const refusedBody = { status: 405, text: "bytes are taken by message only" };
    const refusedRequest = { status: 405, text: "the request body is taken by message only" };
    assert.deepEqual(r, {
      bodyBlob: refusedBody,
      bodyBytes: refusedBody,
      requestBlob: refusedRequest,
      requestBytes: refusedRequest,
      getBody: 405,
      byMessage: { status: 200, text: "" },
    });
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("takes no bytes without the call key, and the page cannot put another function in its place", async () => {
    const refused = { status: 403, text: "the call key is wrong" };
    assert.deepEqual(await app.executeAsync(PAGE_WITHOUT_KEY, []), {
      wrongKey: refused,
      noKey: refused,
      text: "not handed",
      replaced: false,
    });
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("reads a local file of the scope exactly through the web process, never by the asset protocol", async () => {
    await app.waitFor(() => app.execute("return typeof window.__KESTRO_UPLOADS__ === 'function'"));
    const dir = path.join(app.home, "leitura");
    mkdirSync(dir, { recursive: true });
    // a photo's size across the page's 8 MiB pieces
    const file = path.join(dir, "IMG 0001#.jpg");
    const bytes = randomBytes(8 * 1024 * 1024 + 123457);
    writeFileSync(file, bytes);
    const r = await app.executeAsync(PAGE_READ, [file]);
    assert.deepEqual(r, {
      lazy: true,
      size: bytes.length,
      sum: fnv(bytes),
      piece: Array.from(bytes.subarray(8388600, 8388620)),
      assetReads: 0,
      moved: [bytes.length, 0, true],
    });
  });

  it("refuses files outside the asset scope or missing, and tells a file that shrank", async () => {
    const dir = path.join(app.home, "recusas");
    mkdirSync(dir, { recursive: true });
    const outside = path.join(dir, "fora.jpg");
    const inScope = path.join(dir, "dentro.jpg");
    writeFileSync(outside, "0123456789");
    writeFileSync(inScope, "0123456789");
    const outsideText = "the file is outside the asset scope or not a regular file";
    const r = await app.executeAsync(PAGE_REFUSED, [outside, path.join(dir, "nada.jpg"), inScope]);
    assert.deepEqual(r, {
      outside: { status: 403, text: outsideText, bytes: null },
      missing: { status: 404, text: "the file does not exist", bytes: null },
      outsideFile: "Falha ao ler o arquivo (403)",
      notANumber: "the file could not be asked of the shell",
    });
    // a file read with one size and cut shorter before its bytes are read
    await app.executeAsync(
      `const [file, done] = arguments;
       window.__KESTRO_UPLOADS__().then((core) => core.readLocalFileAsFile(file)).then((f) => { window.__shrinking = f; done(f.size); });`,
      [inScope],
    );
    truncateSync(inScope, 4);
    const shrunk = await app.executeAsync(
      `const [done] = arguments;
       window.__shrinking.arrayBuffer().then(() => done("read"), (e) => done([e.name, e.message]));`,
      [],
    );
    assert.deepEqual(shrunk, ["LocalFileChangedError", "O arquivo mudou durante o envio."]);
    assert.equal((await app.invoke("system_info")).ok, true);
  });

  it("opens no file without the call key, and the page cannot put another reader in its place", async () => {
    const file = path.join(app.home, "chave.jpg");
    writeFileSync(file, "0123456789");
    const refused = { status: 403, text: "the call key is wrong", bytes: null };
    assert.deepEqual(await app.executeAsync(PAGE_FILE_WITHOUT_KEY, [file]), {
      wrongKey: refused,
      noKey: refused,
      replaced: false,
    });
    assert.equal((await app.invoke("system_info")).ok, true);
  });
});
