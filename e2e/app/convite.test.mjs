// The invitation pipeline's graduates step in the real window: a graduate's photo chosen from the
// computer through the GTK file dialog (driven with xdotool) becomes the main photo and shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { before, describe, it } from "node:test";
import { pickInGtkDialog } from "./gtkDialog.mjs";
import { needsSessionBus, signedInSuiteWithDialogs } from "./harness.mjs";

describe("invitation graduates in the real window", { skip: needsSessionBus }, () => {
  const suite = signedInSuiteWithDialogs();
  let app;
  let dir;
  before(async () => {
    ({ app, dir } = suite);
  });

  const clickCss = (css) => app.clickCss(css, 20000);

  it("' Foto' takes a JPEG through the native dialog; it leads the graduate's photos and its thumbnail loads", async () => {
    const file = path.join(dir, "ANA FINAL.jpg");
    execFileSync("convert", ["-size", "300x400", "xc:#c03030", "-quality", "90", file]);

    // a known start: no Esteira state stored (read when the section opens)
    await app.execute(
      "for (const k of Object.keys(localStorage)) if (k.startsWith('kestro_uploader_esteira')) localStorage.removeItem(k); return true;",
    );
    // the section's code loads on first use; a click a busy machine drops is made again
    await app.clickUntil(
      "button[aria-label='Esteira']",
      "return !!document.querySelector('.esteira-modes__card[data-mode=\"convite\"]');",
    );
    await clickCss('.esteira-modes__card[data-mode="convite"]');
    await clickCss('.convite-turma[data-turma="101"]');
    await app.waitForPage("return !!document.querySelector('.convite-formando[data-item=\"u501\"]');");
    assert.equal(
      await app.execute(
        'const b = document.querySelector(\'.convite-formando[data-item="u501"] button[title="Usar uma foto do computador para este formando"]\'); setTimeout(() => b.click(), 0); return true;',
      ),
      true,
    );
    await pickInGtkDialog(app, "Foto de Ana Beatriz Souza", file);
    await app.waitForPage(
      "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Foto de Ana Beatriz Souza definida a partir do arquivo.'));",
    );
    const item = await app.execute(
      "const s = JSON.parse(Object.entries(localStorage).find(([k]) => k.startsWith('kestro_uploader_esteira_v1:'))[1]); return s.convite.itens.find((i) => i.id === 'u501');",
    );
    assert.equal(item.fotos[0].localPath, file);
    assert.equal(item.fotos[0].nomeArquivo, "ANA FINAL.jpg");
    assert.equal(item.fotos[0].origem, "local");
    assert.equal(item.fotos.length, 2);
    // the page shows the local file through the shell's asset address
    await app.waitForPage(
      "const img = document.querySelector('.convite-formando[data-item=\"u501\"] .convite-formando__thumb img'); return !!img && img.complete && img.naturalWidth === 300 && img.naturalHeight === 400;",
    );
  });
});
