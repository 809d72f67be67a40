// Bytes the page builds reach the shell raw, through its internal endpoint, and a print file is
// written from them: the file on disk holds exactly the page's bytes; the shell refuses bodies
// past its bounds and handles it does not know, and the window keeps answering.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, appBinary } from "./harness.mjs";

// Makes `size` bytes of every value in the page, posts them as the page's client does, and saves
// them with save_print_file by the handle; answers the shell's texts.
const PAGE_SAVE = `const [dir, size, done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  const PIECE = 1024 * 1024;
  const post = async (url, body) => {
    const r = await fetch(url, { method: "POST", body });
    return { status: r.status, text: await r.text() };
  };
  (async () => {
    const data = new Uint8Array(size);
    for (let i = 0; i < size; i++) data[i] = (i * 131 + (i >> 8) * 7) & 0xff;
    const first = await post("app://localhost/__kestro/body/new/" + size, data.subarray(0, PIECE));
    for (let off = PIECE; off < size; off += PIECE)
      await post("app://localhost/__kestro/body/" + first.text, data.subarray(off, off + PIECE));
    const written = await ipc.invoke("save_print_file", { dir, filename: "convites.pdf", dataHandle: first.text });
    const again = await ipc.invoke("save_print_file", { dir, filename: "x.pdf", dataHandle: first.text })
      .then(() => "accepted", (e) => String(e));
    const tooLarge = await post("app://localhost/__kestro/body/new/" + (2 * 1024 * 1024 * 1024), new Uint8Array(1));
    const unknown = await post("app://localhost/__kestro/body/" + "0".repeat(32), new Uint8Array(1));
    const getRefused = (await fetch("app://localhost/__kestro/body/new/1")).status;
    return { written, again, tooLarge, unknown, getRefused };
  })().then(done, (e) => done({ error: String(e) }));`;

describe("page bytes handed to the shell", () => {
  let app;
  before(async () => {
    app = await new AppSession().start({ binary: appBinary });
  });
  after(async () => {
    await app?.stop();
  });

  it("saves a print file from posted bytes, exactly, and refuses what it must", async () => {
    const dir = path.join(app.home, "impressora");
    mkdirSync(dir, { recursive: true });
    const size = 3 * 1024 * 1024 + 17;
    const r = await app.executeAsync(PAGE_SAVE, [dir, size]);
    assert.deepEqual(r, {
      written: path.join(dir, "convites.pdf"),
      again: "Os dados do arquivo não chegaram ao aplicativo. Gere o arquivo novamente.",
      tooLarge: { status: 413, text: "the body is larger than the shell takes" },
      unknown: { status: 404, text: "unknown body" },
      getRefused: 405,
    });
    const disk = readFileSync(path.join(dir, "convites.pdf"));
    assert.equal(disk.length, size);
    for (let i = 0; i < size; i += 4099) assert.equal(disk[i], (i * 131 + (i >> 8) * 7) & 0xff, `byte ${i}`);
    assert.equal((await app.invoke("system_info")).ok, true);
  });
});
