// The upload engine and its screens in Chromium against the fakes: files chosen in a drop zone go
// through the queue to the gallery POST or the pre-signed protocol, with the pill, the errors
// banner and the history following.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { uploadsControl } from "../shared/uploads.mjs";
import { eventually, signedInPage, startSession } from "./harness.mjs";

/** Small JPEGs on disk, each of its own colour (distinct bytes). */
function jpegs(dir, names, size = "1200x900") {
  return names.map((name, i) => {
    const file = join(dir, name);
    execFileSync("convert", ["-size", size, `xc:rgb(${(i * 40) % 256},${(i * 90) % 256},120)`, file]);
    return file;
  });
}

describe("upload engine in Chromium", () => {
  let session;
  let page;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "kestro-upload-engine-"));
    session = await startSession();
    page = await signedInPage(session);
    await page.waitForFunction(() => typeof window.__KESTRO_DROPZONE__ === "function");
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(async () => {
    session.fakes.clearRules();
    await page.evaluate(() => window.__KESTRO_DROPZONE__(null));
  });

  const zone = (target) => page.evaluate((t) => window.__KESTRO_DROPZONE__(t), target);
  const choose = async (files) => {
    const input = page.getByTestId("upload-test-hook").locator("input[type=file]");
    await input.setInputFiles([]);
    await input.setInputFiles(files);
  };
  const history = () =>
    page.evaluate(() =>
      Object.keys(localStorage)
        .filter((k) => k.startsWith("kestro_uploader_history_"))
        .flatMap((k) => JSON.parse(localStorage.getItem(k))),
    );
  const pill = () => page.locator(".upload-ind .upload-ind__text");
  const toast = (text) => page.locator(".toast", { hasText: text }).first().waitFor();

  it("sends 3 files to a gallery by 3 POSTs with distinct keys, keeps them in history, and ignores the same files again", async () => {
    const files = jpegs(dir, ["A1.jpg", "A2.jpg", "A3.jpg"]);
    await zone({ kind: "gallery", id: 201, nome: "Formatura Aurora" });
    await choose(files);
    await toast("3 arquivos enviados");
    await eventually(async () => (await pill().textContent()) === "Concluído", "pill done");
    const seen = await uploadsControl(session.fakes);
    const keys = Object.entries(seen.keys).filter(([k]) => k.startsWith("gallery:201:"));
    assert.equal(keys.length, 3);
    assert.deepEqual(
      keys.map(([, v]) => [v.requests, v.photos.length]),
      [
        [1, 1],
        [1, 1],
        [1, 1],
      ],
    );
    const h = (await history()).filter((e) => e.targetId === 201);
    assert.deepEqual(h.map((e) => e.fileName).sort(), ["A1.jpg", "A2.jpg", "A3.jpg"]);
    assert.ok(h.every((e) => e.status === "success" && e.finalSize > 0 && e.durationMs >= 0));

    // the same files once more: nothing new is queued
    await choose(files);
    await toast("3 arquivo(s) inválido(s) ou repetido(s) ignorado(s).");
    const again = await uploadsControl(session.fakes);
    assert.equal(Object.keys(again.keys).filter((k) => k.startsWith("gallery:201:")).length, 3);
  });

  it("sends a selection photo by pre-sign, three image/jpeg PUTs and a confirmation echoing the keys", async () => {
    const [file] = jpegs(dir, ["SEL_1.png"]);
    await zone({ kind: "selecao", id: 301, nome: "Ana" });
    await choose([file]);
    await toast("1 arquivo enviado");
    const seen = await uploadsControl(session.fakes);
    const puts = seen.puts.filter((p) => p.key.includes("selecoes/301"));
    assert.equal(puts.length, 3);
    assert.ok(puts.every((p) => p.contentType === "image/jpeg"));
    const confirm = seen.confirms.find(
      (c) => c.kind === "selecoes" && Number(c.id) === 301 && c.body.filename === "SEL_1.jpg",
    );
    assert.ok(confirm, "confirmation not seen");
    assert.equal(Object.keys(confirm.body.s3Keys ?? {}).length > 0 || Array.isArray(confirm.body.s3Keys), true);
  });

  it("removes a row cancelled during its PUT and writes no history for it", async () => {
    session.fakes.addRule({ service: "storage", method: "PUT", hang: true });
    const [file] = jpegs(dir, ["CANCEL_1.jpg"]);
    await zone({ kind: "entrega", id: 401, nome: "Entrega" });
    await choose([file]);
    const row = page.locator(".upload-row[data-status=uploading]", { hasText: "CANCEL_1.jpg" });
    await row.waitFor();
    await row.getByTitle("Cancelar").dispatchEvent("mousedown");
    await eventually(
      async () => (await page.locator(".upload-row", { hasText: "CANCEL_1.jpg" }).count()) === 0,
      "row removed",
    );
    assert.equal((await history()).filter((e) => e.fileName === "CANCEL_1.jpg").length, 0);
  });

  it('shows a refused file in the errors banner and sends it with "Tentar todos novamente"', async () => {
    session.fakes.addRule({
      service: "api",
      method: "POST",
      path: "/api/galleries/201/photos",
      status: 400,
      body: { message: "Arquivo recusado pelo servidor." },
      times: 1,
    });
    const [file] = jpegs(dir, ["ERR_1.jpg"]);
    await zone({ kind: "gallery", id: 201, nome: "Formatura Aurora" });
    await choose([file]);
    const banner = page.locator(".upload-errors");
    await banner.getByText("1 arquivo com erro no envio").waitFor();
    await banner.getByText("Formatura Aurora · Arquivo recusado pelo servidor.").waitFor();
    await toast("1 arquivo(s) falharam");
    // at the main window's smallest size: the banner takes its own room below the screen (it covers
    // none of its buttons) and the top bar's pills keep to one line
    await page.setViewportSize({ width: 980, height: 660 });
    try {
      const boxes = await page.evaluate(() =>
        Object.fromEntries(
          [".upload-errors", ".app-shell > .workspace", ".upload-ind", ".api-tier-indicator"].map((css) => {
            const r = document.querySelector(css)?.getBoundingClientRect();
            return [css, r ? { top: r.top, bottom: r.bottom, height: r.height } : null];
          }),
        ),
      );
      assert.ok(boxes[".app-shell > .workspace"].bottom <= boxes[".upload-errors"].top, JSON.stringify(boxes));
      assert.ok(boxes[".upload-errors"].bottom <= 660, JSON.stringify(boxes));
      assert.equal(boxes[".upload-ind"].height, 36);
      if (boxes[".api-tier-indicator"]) assert.equal(boxes[".api-tier-indicator"].height, 28);
    } finally {
      await page.setViewportSize({ width: 1280, height: 840 });
    }
    await banner.getByRole("button", { name: "Tentar todos novamente" }).click();
    await banner.waitFor({ state: "detached" });
    await toast("1 arquivo enviado");
    // the history entry of the retried send may land just after its toast
    const statuses = async () =>
      (await history())
        .filter((e) => e.fileName === "ERR_1.jpg")
        .map((e) => e.status)
        .sort();
    await eventually(async () => (await statuses()).length === 2, "both history entries");
    assert.deepEqual(await statuses(), ["error", "success"]);
  });

  it("warns when the server does not keep an unprocessed original untouched", async () => {
    await zone({ kind: "gallery", id: 201, nome: "Formatura Aurora", allowOriginalSemProcessamento: true });
    const hook = page.getByTestId("upload-test-hook");
    await hook
      .getByTitle("Enviar o original sem redimensionamento")
      .locator("input")
      .evaluate((el) => el.click());
    await page.waitForFunction(() => localStorage.getItem("kestro_uploader_original_sem_processamento") === "true");
    session.fakes.addRule({
      service: "api",
      method: "POST",
      path: "/api/galleries/201/photos",
      status: 200,
      body: { photos: [{ id: 91001 }] },
      times: 1,
    });
    const [old] = jpegs(dir, ["RAW_OLD.jpg"]);
    await choose([old]);
    await toast(
      "O servidor não confirmou o envio sem processamento de RAW_OLD.jpg. Provável versão antiga no ar: o original pode ter sido reprocessado.",
    );
    session.fakes.addRule({
      service: "api",
      method: "POST",
      path: "/api/galleries/201/photos",
      status: 200,
      body: { photos: [{ id: 91002, original_processamento: { copia_crua: false, redimensionado: true } }] },
      times: 1,
    });
    const [redone] = jpegs(dir, ["RAW_REDONE.jpg"]);
    await choose([redone]);
    await toast(
      "RAW_REDONE.jpg: o servidor REPROCESSOU o original e ainda o redimensionou, mesmo com o envio sem processamento ligado.",
    );
    // both still count as sent
    const h = await eventually(async () => {
      const list = (await history()).filter((e) => e.fileName.startsWith("RAW_"));
      return list.length === 2 && list;
    }, "history of both");
    assert.deepEqual(
      h.map((e) => e.status),
      ["success", "success"],
    );
    await hook
      .getByTitle("Enviar o original sem redimensionamento")
      .locator("input")
      .evaluate((el) => el.click());
  });
});
