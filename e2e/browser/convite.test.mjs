// The invitation pipeline's first two steps in a plain browser against the fake backend: the top
// bar's Esteira → invitation mode, the origin chips and class cards, the graduates of the batch.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const STATE_KEY = "kestro_uploader_esteira_v1:1";

describe("convite steps", () => {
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

  async function conviteMode() {
    const page = await signedInPage(session);
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage))
        if (k.startsWith("kestro_uploader_esteira")) localStorage.removeItem(k);
    });
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    await page.locator('.esteira-modes__card[data-mode="convite"]').click();
    await page.getByRole("heading", { name: "Turma do convite" }).waitFor();
    return page;
  }
  const stored = async (page) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY));
  const calls = (path) => session.fakes.requests({ service: "api", path }).map((r) => r.query);
  const card = (page, name) => page.locator(".convite-turma").filter({ hasText: name });

  it("each origin chip loads its classes; a gallery goes only with its own class; an empty answer keeps the batch", async () => {
    const page = await conviteMode();
    await card(page, "Medicina UFMG 2024").waitFor();
    for (const [label, origem] of [
      ["Seleções do Estúdio", "selecao"],
      ["Todas as turmas", "turma"],
      ["Galerias", "galeria"],
    ]) {
      await page.locator(".convite-chips").getByRole("button", { name: label, exact: true }).click();
      await eventually(
        () => calls("/api/admin/estudio/convites/turmas").at(-1) === `?origem=${origem}`,
        `classes of ${origem}`,
      );
      await card(page, "Medicina UFMG 2024").waitFor();
    }
    await card(page, "Medicina UFMG 2024").hover();
    const select = page.locator(".convite-step__galeria select");
    await select.waitFor();
    await select.selectOption({ label: "Baile de Gala · 2 foto(s) com formando" });
    // another class under the pointer: its galleries (none) replace the list, the choice goes away
    await card(page, "Direito PUC-Rio 2024").hover();
    await eventually(() => select.count().then((n) => n === 0), "gallery select gone");
    await card(page, "Direito PUC-Rio 2024").click();
    await page.getByText("Nenhuma foto encontrada nesta turma para a origem escolhida.").waitFor();
    assert.equal(calls("/api/admin/estudio/convites").at(-1), "?codigo_turma_id=102&origem=galeria");
    assert.equal((await stored(page)).convite.itens.length, 0);

    await card(page, "Medicina UFMG 2024").hover();
    await select.selectOption({ label: "Baile de Gala · 2 foto(s) com formando" });
    await card(page, "Medicina UFMG 2024").click();
    await page.getByRole("heading", { name: "Formandos do lote" }).waitFor();
    assert.equal(calls("/api/admin/estudio/convites").at(-1), "?codigo_turma_id=101&origem=galeria&galeria_id=201");
    const s = await stored(page);
    assert.deepEqual(
      s.convite.itens.map((i) => [i.formandoNome, i.fotos.map((f) => f.origem)]),
      [
        ["Ana Beatriz Souza", ["galeria"]],
        ["João Pedro Martins", ["galeria"]],
      ],
    );
    await page.close();
  });

  it("graduates: a same-class reload keeps the work; 'Desmarcar todos' while searching disables continuing; the name dialog", async () => {
    const page = await conviteMode();
    await card(page, "Medicina UFMG 2024").click();
    await page.getByRole("heading", { name: "Formandos do lote" }).waitFor();
    await page.getByText("3 de 3 selecionado(s)").waitFor();
    const joao = page.locator('.convite-formando[data-item="u502"]');
    await joao.getByTitle("Usar JOAO_101.jpg como principal").click();
    await joao.getByTitle("JOAO_101.jpg — foto principal").waitFor();
    await page.locator('.convite-formando[data-item="s307"]').getByTitle("Tirar do lote").click();
    await joao.getByRole("button", { name: "Nome" }).click();
    const dialog = page.getByRole("dialog", { name: "Nome no convite" });
    await dialog.getByLabel(/Nome do convite/).fill("João Pedro");
    await dialog.getByLabel(/Nome completo/).fill("João P. Martins");
    await dialog.getByRole("button", { name: "Salvar" }).click();
    await joao.getByTitle("Nome cadastrado").waitFor();
    // the registered name typed back drops the full-name override
    await joao.getByRole("button", { name: "Nome" }).click();
    await dialog.getByLabel(/Nome completo/).fill("João Pedro Martins");
    await dialog.getByRole("button", { name: "Salvar" }).click();
    await eventually(async () => {
      const item = (await stored(page)).convite.itens.find((i) => i.id === "u502");
      return JSON.stringify(item.overrides) === JSON.stringify({ nome_convite: "João Pedro" });
    }, "only the invitation name override");

    // back to the class, same class again: framing/overrides/inclusion/photo order kept
    await page.getByRole("button", { name: "Voltar" }).click();
    await page.getByRole("button", { name: "Continuar com 3 formando(s)" }).waitFor();
    await card(page, "Medicina UFMG 2024").click();
    await page.getByText("2 de 3 selecionado(s)").waitFor();
    const s = await stored(page);
    const u502 = s.convite.itens.find((i) => i.id === "u502");
    assert.deepEqual(
      u502.fotos.map((f) => f.fotoId),
      [8301, 8201],
    );
    assert.deepEqual(u502.overrides, { nome_convite: "João Pedro" });
    assert.equal(s.convite.itens.find((i) => i.id === "s307").incluir, false);

    await page.getByPlaceholder("Buscar formando…").fill("ana");
    await eventually(
      () =>
        page
          .locator(".convite-formando")
          .count()
          .then((n) => n === 1),
      "one graduate shown",
    );
    await page.getByRole("button", { name: "Desmarcar todos", exact: true }).click();
    await page.getByText("0 de 3 selecionado(s)").waitFor();
    const next = page.getByRole("button", { name: "Continuar com 0 convite(s)" });
    assert.equal(await next.isDisabled(), true);
    assert.equal(await next.getAttribute("title"), "Inclua pelo menos um formando");
    await page.getByRole("button", { name: "Marcar todos", exact: true }).click();
    await page.getByRole("button", { name: "Continuar com 3 convite(s)" }).click();
    await eventually(async () => (await stored(page)).step === "layout", "moved to the layout step");
    await page.close();
  });
});
