// The invitation layout editor in Chromium, opened from the layout library on layouts stored on
// this computer: boxes and handles under zoom, locked boxes, keys, the window fit of an art made
// here, the ready sizes and the number fields.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { signedInPage, startSession } from "./harness.mjs";

const LAYOUTS_KEY = "kestro_uploader_convite_layouts_v1:1";

const forma = (id, nome, x, y, extra = {}) => ({ id, tipo: "forma", nome, x, y, largura: 20, altura: 20, ...extra });

function layoutOf(id, elementos, { pagina = {}, arte = {} } = {}) {
  return {
    version: 1,
    id,
    serverId: null,
    nome: `Editor ${id}`,
    codigoTurmaId: null,
    turmaNome: null,
    pagina: { largura: 100, altura: 150, dpi: 300, sangria: 0, fundo: "#ffffff", marcasCorte: false, ...pagina },
    arte: {
      url: null,
      dataUrl: null,
      s3Key: null,
      largura: null,
      altura: null,
      encaixe: "cover",
      opacidade: 1,
      camada: "fundo",
      ordem: null,
      ...arte,
    },
    elementos,
    campos: [],
    padraoNomeArquivo: "{indice}-{nome}",
    atualizadoEm: "2026-03-01T12:00:00.000Z",
  };
}

describe("convite editor", () => {
  let session;
  before(async () => {
    session = await startSession();
  });
  after(async () => {
    await session?.close();
  });
  beforeEach(async () => {
    await session.fakes.reset();
  });

  /** The library opened on the given layout (stored on this computer only), in a wide window. */
  async function openEditor(layout, page) {
    page ??= await signedInPage(session);
    await page.setViewportSize({ width: 1700, height: 1000 });
    await page.evaluate(
      ([key, l]) => {
        for (const k of Object.keys(localStorage))
          if (k.startsWith("kestro_uploader_esteira")) localStorage.removeItem(k);
        localStorage.setItem(key, JSON.stringify({ version: 1, layouts: { [l.id]: l }, pendentes: [] }));
      },
      [LAYOUTS_KEY, layout],
    );
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    await page.locator('.esteira-modes__card[data-mode="layouts"]').click();
    await page
      .locator(`.convite-biblioteca__card[data-layout="${layout.id}"]`)
      .getByRole("button", { name: "Editar" })
      .click();
    await page.locator(".convite-palco").waitFor();
    return page;
  }

  const field = (page, label) => page.locator(`.convite-props input[aria-label="${label}"]`);
  async function boxOf(page) {
    const out = [];
    for (const label of ["X", "Y", "Largura", "Altura"]) out.push(Number(await field(page, label).inputValue()));
    return out;
  }
  async function waitBox(page, expected, what) {
    const deadline = Date.now() + 10_000;
    let seen;
    while (Date.now() < deadline) {
      seen = await boxOf(page);
      if (seen.every((v, i) => v === expected[i])) return;
      await page.waitForTimeout(25);
    }
    assert.deepEqual(seen, expected, what);
  }
  const row = (page, id) => page.locator(`.convite-camada[data-id="${id}"]`);
  const select = (page, id) => row(page, id).locator(".convite-camada__nome").click();

  /** Drags from the centre of a locator by (dx, dy) millimetres of the page. */
  async function dragMm(page, locator, dx, dy) {
    const stage = await page.locator(".convite-palco").boundingBox();
    const ppm = stage.width / 100;
    const b = await locator.boundingBox();
    const x = b.x + b.width / 2;
    const y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + (dx * ppm) / 2, y + (dy * ppm) / 2);
    await page.mouse.move(x + dx * ppm, y + dy * ppm);
    await page.mouse.up();
  }

  for (const zoom of [1, 1.5]) {
    it(`at zoom ${zoom}: the nw handle resizes with the opposite corner fixed and stops at 3 × 3; moves land on exact mm`, async () => {
      const page = await openEditor(layoutOf(`z${zoom * 10}`, [forma("caixa", "Caixa", 10, 10)]));
      while ((await page.locator(".convite-editor__zoom-valor").textContent()) !== `${Math.round(zoom * 100)}%`) {
        await page.getByRole("button", { name: "Aumentar zoom" }).click();
      }
      const stage = await page.locator(".convite-palco").boundingBox();
      assert.equal(Math.round(stage.width), 640 * zoom);
      await waitBox(page, [10, 10, 20, 20], "selected at open");
      const nw = page.locator('.convite-box[data-id="caixa"] .convite-box__handle--nw');
      await dragMm(page, nw, 10, 10);
      await waitBox(page, [20, 20, 10, 10], "nw 10/10");
      await dragMm(page, nw, 30, 30);
      await waitBox(page, [27, 27, 3, 3], "stopped at 3 × 3");
      await dragMm(page, page.locator('.convite-box[data-id="caixa"] .convite-box__handle--se'), 12, 17);
      await waitBox(page, [27, 27, 15, 20], "se");
      await dragMm(page, page.locator('.convite-box[data-id="caixa"]'), -7.5, 3);
      await waitBox(page, [19.5, 30, 15, 20], "moved");
      await page.close();
    });
  }

  it("a locked box ignores the pointer, arrows and Delete; its row still deletes it; arrows are ignored in inputs", async () => {
    const page = await openEditor(
      layoutOf("trava", [
        forma("livre", "Livre", 10, 10),
        forma("travada", "Travada", 50, 50, { travado: true }),
        { id: "txt", tipo: "texto", nome: "Nome", x: 10, y: 100, largura: 60, altura: 10, texto: "{nome}" },
      ]),
    );
    // pressing the locked box clears the selection, as the stage does
    await dragMm(page, page.locator('.convite-box[data-id="travada"]'), 10, 10);
    await page
      .getByText("Selecione um elemento no palco ou na lista de camadas para editar as propriedades.")
      .waitFor();
    await select(page, "travada");
    await waitBox(page, [50, 50, 20, 20], "locked selected from its row");
    await page.locator(".convite-palco").hover();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Delete");
    await dragMm(page, page.locator('.convite-box[data-id="travada"]'), 10, 10);
    await select(page, "travada");
    await waitBox(page, [50, 50, 20, 20], "locked box unchanged");
    assert.equal(await page.locator('.convite-box[data-id="travada"] .convite-box__handle').count(), 0);
    await row(page, "travada").getByTitle("Excluir").click();
    await row(page, "travada").waitFor({ state: "detached" });

    // the arrows move the selected box, not while typing in its text
    await select(page, "txt");
    await page.locator('.convite-props textarea[aria-label="Texto"]').focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    await page.locator('.convite-props input[aria-label="Nome da camada"]').focus();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Delete");
    await waitBox(page, [10, 100, 60, 10], "arrows in inputs ignored");
    await select(page, "txt");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    await waitBox(page, [10.5, 105, 60, 10], "arrows move it");
    await page.keyboard.press("Delete");
    await row(page, "txt").waitFor({ state: "detached" });
    assert.equal(await row(page, "livre").count(), 1);
    await page.close();
  });

  it("fits the photo under an art's windows; with bleed a window at the corner starts 4 mm outside the page", async () => {
    const page = await signedInPage(session);
    const art = await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 1000;
      c.height = 1500;
      const ctx = c.getContext("2d");
      ctx.fillStyle = "#336699";
      ctx.fillRect(0, 0, 1000, 1500);
      ctx.clearRect(100, 150, 500, 600); // largest
      ctx.clearRect(600, 900, 200, 300);
      ctx.clearRect(100, 1050, 200, 150);
      return c.toDataURL("image/png");
    });
    await openEditor(
      layoutOf(
        "vazado",
        [{ id: "foto", tipo: "foto", nome: "Foto do formando", x: 0, y: 0, largura: 30, altura: 30 }],
        { arte: { dataUrl: art, largura: 1000, altura: 1500 } },
      ),
      page,
    );
    await page.getByRole("tab", { name: "Página e arte" }).click();
    await page.getByRole("button", { name: "Encaixar a foto no vazado" }).click();
    await page.getByText("3 vazado(s) encontrado(s). A foto foi encaixada por baixo da arte.").waitFor();
    // the art went on top of the layer list
    assert.equal((await page.locator(".convite-camada").first().textContent()).includes("Arte da turma"), true);
    for (const [nome, expected] of [
      ["Foto do formando", [9, 14, 52, 62]],
      ["Foto no vazado 2", [59, 89, 22, 32]],
      ["Foto no vazado 3", [9, 104, 22, 17]],
    ]) {
      await page.locator(".convite-camada__nome", { hasText: nome }).click();
      await waitBox(page, expected, nome);
    }
    await page.locator(".convite-camada__nome", { hasText: "Foto no vazado 3" }).click();
    assert.equal(await page.locator('.convite-props input[aria-label="Qual foto do formando"]').inputValue(), "3");

    const corner = await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 1060;
      c.height = 1560;
      const ctx = c.getContext("2d");
      ctx.fillRect(0, 0, 1060, 1560);
      ctx.clearRect(0, 0, 530, 780);
      return c.toDataURL("image/png");
    });
    await page.getByRole("button", { name: "Sair" }).click();
    await openEditor(
      layoutOf(
        "sangria",
        [{ id: "foto", tipo: "foto", nome: "Foto do formando", x: 10, y: 10, largura: 30, altura: 30 }],
        {
          pagina: { sangria: 3 },
          arte: { dataUrl: corner, largura: 1060, altura: 1560 },
        },
      ),
      page,
    );
    await page.getByRole("tab", { name: "Página e arte" }).click();
    await page.getByRole("button", { name: "Encaixar a foto no vazado" }).click();
    await page.getByText("1 vazado(s) encontrado(s). A foto foi encaixada por baixo da arte.").waitFor();
    await select(page, "foto");
    await waitBox(page, [-4, -4, 55, 80], "photo in the bleed");
    await page.close();
  });

  it("ready sizes follow the orientation; number fields keep a number and clamp when left", async () => {
    const page = await openEditor(layoutOf("pagina", [forma("caixa", "Caixa", 10, 10)]));
    await page.getByRole("tab", { name: "Página e arte" }).click();
    const panel = page.locator(".convite-props--pagina");
    const preset = panel.locator('select[aria-label="Formato pronto"]');
    const size = async () => [
      Number(await panel.locator('input[aria-label="Largura"]').inputValue()),
      Number(await panel.locator('input[aria-label="Altura"]').inputValue()),
    ];
    const chosen = async () => (await preset.locator("option:checked").textContent()).trim();

    assert.equal(await chosen(), "Convite 10×15 · 100×150 mm");
    await page.getByRole("button", { name: "Paisagem" }).click();
    assert.deepEqual(await size(), [150, 100]);
    assert.equal(await chosen(), "Convite 10×15 · 100×150 mm");
    await preset.selectOption({ label: "Cartão 9×5 · 90×50 mm" });
    assert.deepEqual(await size(), [50, 90]);
    await preset.selectOption({ label: "Convite 10×15 · 100×150 mm" });
    assert.deepEqual(await size(), [100, 150]);
    await preset.selectOption({ label: "Cartão 9×5 · 90×50 mm" });
    assert.deepEqual(await size(), [90, 50]);
    await panel.locator('input[aria-label="Largura"]').fill("91");
    await panel.locator('input[aria-label="Largura"]').blur();
    assert.equal(await chosen(), "Personalizado");

    const dpi = panel.locator('input[aria-label="Resolução"]');
    for (const [typed, stored] of [
      ["", "300"],
      ["0", "72"],
      ["5000", "1200"],
      ["-", "1200"],
      ["450", "450"],
    ]) {
      await dpi.fill("");
      if (typed) await dpi.pressSequentially(typed);
      await dpi.blur();
      assert.equal(await dpi.inputValue(), stored, `typed "${typed}"`);
    }
    const sangria = panel.locator('input[aria-label="Sangria"]');
    await sangria.fill("25");
    await sangria.blur();
    assert.equal(await sangria.inputValue(), "20");
    // the stored values are what is saved
    await page.getByRole("button", { name: "Salvar", exact: true }).click();
    await page.getByText("Layout salvo e disponível para toda a equipe.").waitFor();
    const saved = session.fakes.state.conviteTemplates.find((t) => t.layout.id === "pagina");
    assert.deepEqual(
      [saved.layout.pagina.dpi, saved.layout.pagina.sangria, saved.layout.pagina.largura],
      [450, 20, 91],
    );
    await page.close();
  });
});
