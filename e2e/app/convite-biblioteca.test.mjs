// The invitation layout library in the real window: a layout file named in capitals and art
// images chosen through the GTK file dialog become layouts whose page follows the art.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import { pickInGtkDialog } from "./gtkDialog.mjs";
import { needsSessionBus, signedInSuiteWithDialogs } from "./harness.mjs";

const TITLE = "Importar layout ou arte de convite";

describe("invitation layout library in the real window", { skip: needsSessionBus }, () => {
  const suite = signedInSuiteWithDialogs();
  let app;
  let dir;
  before(async () => {
    ({ app, dir } = suite);
  });

  const clickCss = (css) => app.clickCss(css);
  const toast = (text) =>
    app.waitForPage(
      "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]));",
      [text],
    );
  const editorState = () =>
    app.execute(`
      const value = (sel) => document.querySelector(sel)?.value ?? null;
      return { nome: value('input[aria-label="Nome"]'), largura: value('.convite-props--pagina input[aria-label="Largura"]'), altura: value('.convite-props--pagina input[aria-label="Altura"]') };
    `);

  /** From the library's list: the import button (clicked after the call returns), the dialog answered. */
  async function importFile(file) {
    await app.waitForPage(
      "return [...document.querySelectorAll('.convite-layout__acoes button')].some((b) => b.textContent.includes('Importar arte ou layout'));",
    );
    await app.execute(
      "const b = [...document.querySelectorAll('.convite-layout__acoes button')].find((x) => x.textContent.includes('Importar arte ou layout')); setTimeout(() => b.click(), 0); return true;",
    );
    await pickInGtkDialog(app, TITLE, file);
  }
  async function pageTab() {
    await app.waitForPage("return !!document.querySelector('.convite-editor__abas');");
    await app.execute(
      "[...document.querySelectorAll('.convite-editor__abas button')].find((b) => b.textContent.includes('Página e arte')).click(); return true;",
    );
    await app.waitForPage("return !!document.querySelector('.convite-props--pagina');");
  }
  async function backToList() {
    // the imported layout is not saved: the question to leave is answered yes
    await app.execute("window.confirm = () => true; return true;");
    await clickCss(".convite-biblioteca--editor .convite-layout__barra > button");
    await app.waitForPage("return !!document.querySelector('.convite-biblioteca:not(.convite-biblioteca--editor)');");
  }

  it("imports ARTE.JSON as a layout, and arts of 3000 × 2000 and 1200 × 1800 px as pages of 150 × 100 and 100 × 150 mm", async () => {
    const json = path.join(dir, "ARTE.JSON");
    writeFileSync(
      json,
      JSON.stringify({
        version: 1,
        id: "tpl_arquivo",
        nome: "Layout do arquivo",
        pagina: { largura: 130, altura: 180, dpi: 300, sangria: 2 },
        elementos: [],
      }),
    );
    const paisagem = path.join(dir, "Arte paisagem.png");
    const retrato = path.join(dir, "retrato.jpg");
    execFileSync("convert", ["-size", "3000x2000", "xc:#2050a0", paisagem]);
    execFileSync("convert", ["-size", "1200x1800", "xc:#a05020", "-quality", "85", retrato]);

    await app.execute(
      "for (const k of Object.keys(localStorage)) if (k.startsWith('kestro_uploader_esteira')) localStorage.removeItem(k); return true;",
    );
    // a click a busy window drops is made again until the mode chooser shows
    await app.waitFor(async () => {
      if (await app.execute("return !!document.querySelector('.esteira-modes__card[data-mode=\"layouts\"]');"))
        return true;
      await app.execute("document.querySelector(\"button[aria-label='Esteira']\")?.click(); return false;");
      return false;
    });
    await clickCss('.esteira-modes__card[data-mode="layouts"]');

    await importFile(json);
    await toast("Layout importado. Salve para guardá-lo na biblioteca.");
    await pageTab();
    assert.deepEqual(await editorState(), { nome: "Layout do arquivo", largura: "130", altura: "180" });
    await backToList();

    for (const [file, nome, largura, altura] of [
      [paisagem, "Arte paisagem", "150", "100"],
      [retrato, "retrato", "100", "150"],
    ]) {
      await importFile(file);
      await toast("Arte importada. Ajuste a foto e os textos por cima e salve.");
      await pageTab();
      assert.deepEqual(await editorState(), { nome, largura, altura }, file);
      const art = await app.execute("return document.querySelector('.convite-arte__tamanho')?.textContent ?? null;");
      assert.equal(art, file === paisagem ? "3000 × 2000 px · sobe ao salvar" : "1200 × 1800 px · sobe ao salvar");
      await backToList();
    }
  });
});
