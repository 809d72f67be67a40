// The photo preview in the real application: opened from an order of the main window, it is one
// frameless 980 × 760 window that shows the download's progress from the preview cache, then the
// cached file through the asset protocol; a second photo reuses it; "Baixar em alta" saves the
// fake's bytes through the native save dialog; its face reading and deletion reach the main window.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { samplePng } from "../fakes/images.mjs";
import { collectEvents, collected, needsSessionBus, startSignedInApp, xdotool, xwindowIds } from "./harness.mjs";

describe("photo preview window", { skip: needsSessionBus }, () => {
  let run;
  let app;
  let fakes;
  let order;
  let saveDir;
  before(async () => {
    run = await startSignedInApp();
    ({ app, fakes } = run);
    saveDir = mkdtempSync(path.join(os.tmpdir(), "kestro-preview-save-"));
    const pedido = fakes.state.pedidos.find((o) => o.id === 801);
    order = pedido.fotos.map((f) => fakes.state.photos.find((p) => p.id === f.foto_id));
  });
  after(async () => {
    await run?.stop();
    rmSync(saveDir, { recursive: true, force: true });
  });

  const win = async (cmd, label = "child-preview") => {
    const r = await app.invoke(`plugin:window|${cmd}`, { label });
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
    return r.value;
  };
  const inPreview = (fn) => app.inWindow("child-preview", fn);
  // While the order loads its photos are placeholders of the same class (divs): only the loaded
  // photos are buttons. The click is repeated until the preview shows the photo (a busy machine
  // can take long to make the window); a repeat goes to the same window.
  const clickPhoto = (n) =>
    app.waitFor(async () => {
      const clicked = await app.execute(
        "const b = document.querySelectorAll('button.ped-photo')[arguments[0]]; if (!b) return false; b.click(); return true;",
        [n],
      );
      if (!clicked) return false;
      return app
        .waitFor(
          async () =>
            (await app.windowLabels()).includes("child-preview") && (await win("title")) === order[n].nome_original,
          15000,
        )
        .catch(() => false);
    }, 120000);

  it("opens a frameless 980 × 760 window that shows the trickled download's progress, then the cached file", async () => {
    // the first photo's original comes slowly, the second one's without its length
    fakes.addRule({
      service: "storage",
      method: "GET",
      path: order[0].url_original,
      trickle: { bytes: 512, everyMs: 150 },
    });
    fakes.addRule({
      service: "storage",
      method: "GET",
      path: order[1].url_original,
      trickle: { bytes: 512, everyMs: 150 },
      noLength: true,
    });
    await app.waitFor(() =>
      app.execute(
        "const b = document.querySelector('button[aria-label=\"Pedidos\"]'); if (b) b.click(); return !!document.querySelector('.ped-sidebar');",
      ),
    );
    await app.waitFor(() =>
      app.execute(
        "const r = [...document.querySelectorAll('.ped-sidebar .gal-row')].find((x) => x.textContent.includes('Larissa Nogueira')); if (r) r.click(); return !!r;",
      ),
    );
    await collectEvents(app, ["uploader:facial-changed", "uploader:foto-removida"]);
    await clickPhoto(0).catch(async (e) => {
      const labels = await app.windowLabels();
      throw new Error(
        `${e.message}: windows ${JSON.stringify(labels)}${labels.includes("child-preview") ? `, the preview's title ${JSON.stringify(await win("title"))}` : ""}`,
      );
    });
    assert.equal(await win("is_decorated"), false);
    assert.deepEqual(await win("inner_size"), { width: 980, height: 760 });
    await inPreview(async () => {
      const pct = await app.waitForPage(
        "const p = document.querySelector('.pv__percent'); return p && /^\\d+%$/.test(p.textContent) && p.textContent;",
      );
      assert.match(pct, /^\d+%$/);
      const src = await app.waitForPage(
        "const i = document.querySelector('.pv__img'); return i && !document.querySelector('.pv__loading') && i.complete && i.naturalWidth > 0 && i.src;",
      );
      assert.match(src, /^asset:\/\/localhost\//);
      assert.equal(await app.execute("return !!document.querySelector('.pv__caption')"), false);
      // zoom in, to see the next photo reset it
      await app.execute("document.querySelector('[title=\"Aumentar (+)\"]').click()");
      await app.waitForPage("return document.querySelector('[title=\"Encaixar (0)\"]').textContent === '140%'");
    });
  });

  it("reuses the window for a second photo: one X window, the new title, the zoom reset, an unsized download", async () => {
    await clickPhoto(1);
    assert.deepEqual(
      (await app.windowLabels()).filter((l) => l === "child-preview"),
      ["child-preview"],
    );
    assert.equal(xwindowIds(`^${order[1].nome_original}$`).length, 1);
    await inPreview(async () => {
      await app.waitForPage(
        "const p = document.querySelector('.pv__percent'); const f = document.querySelector('.pv__loading .update-bar__fill'); return p && p.textContent === '…' && f && f.dataset.indeterminate === 'true';",
      );
      await app.waitForPage(
        "const i = document.querySelector('.pv__img'); return i && !document.querySelector('.pv__loading') && i.src.startsWith('asset:') && i.naturalWidth > 0;",
      );
      assert.equal(await app.execute("return document.querySelector('[title=\"Encaixar (0)\"]').textContent"), "100%");
      assert.equal(await app.execute("return document.querySelector('.pv__name').textContent"), order[1].nome_original);
    });
  });

  it('"Baixar em alta" saves the fake\'s bytes where the save dialog says', async () => {
    const target = path.join(saveDir, "alta.png");
    await inPreview(async () => {
      await app.execute(
        "[...document.querySelectorAll('.pv__actions button')].find((b) => b.textContent.includes('Baixar em alta')).click()",
      );
      const dialog = await app.waitFor(() => {
        const ids = xwindowIds("^Salvar arquivo$");
        return ids.length ? ids[0] : null;
      });
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "--window", dialog, "ctrl+a");
      xdotool("type", "--window", dialog, "--delay", "20", target);
      xdotool("key", "--window", dialog, "Return");
      await app.waitFor(() => existsSync(target));
      await app.waitForPage(
        "return ![...document.querySelectorAll('.pv__actions button')].some((b) => b.textContent.includes('Baixando'));",
      );
    });
    const key = decodeURIComponent(order[1].url_original.replace(/^\/objects\//, ""));
    assert.deepEqual(readFileSync(target), samplePng(key.replace(/-original/, ""), 640, 427));
  });

  it("a face reading and a deletion reach the main window; the deletion closes the preview", async () => {
    const photo = order[1];
    photo.faces_ocultas = 2; // the fake's reading finds two faces this time
    await inPreview(async () => {
      await app.execute(
        "[...document.querySelectorAll('.pv__actions button')].find((b) => b.textContent.includes('Releitura da facial')).click()",
      );
      await app.waitForPage(
        "const s = document.querySelector('.pv__status--ok'); return s && s.textContent === '2 rostos';",
      );
      const del = "document.querySelector('[title=\"Exclui a foto do acervo e do armazenamento\"]')";
      await app.execute(`${del}.click()`);
      await app.waitForPage(`return ${del}.dataset.confirmable === 'true';`);
      await app.execute(`${del}.click()`);
    });
    await app.waitFor(async () => !(await app.windowLabels()).includes("child-preview"));
    assert.deepEqual(await collected(app, "uploader:facial-changed"), [{ galeriaId: photo.galeria_id }]);
    assert.deepEqual(await collected(app, "uploader:foto-removida"), [
      { galeriaId: photo.galeria_id, fotoId: photo.id },
    ]);
  });
});
