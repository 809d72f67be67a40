// The production board and the selection detail in a plain browser against the fake backend:
// dragging cards, the bulk move, the fallback of the per-column route, column changes, the detail
// overlay's products, payments and instalments, and a selection sent to production.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { ensureKanban } from "../fakes/studio/kanban.mjs";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const KB = "/api/admin/estudio/kanban";

describe("production board", () => {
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

  async function openBoard() {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    await page.locator("[data-testid=kb-card]", { hasText: "Bruno Carvalho" }).waitFor();
    await page.getByTitle("Carregando dados das seleções").waitFor({ state: "detached" });
    return page;
  }
  const column = (page, name) =>
    page.locator("[data-testid=kb-coluna]", {
      has: page.locator(".kb-col__title", { hasText: new RegExp(`^${name}$`) }),
    });
  const cardNames = (page, name) => column(page, name).locator(".kb-card__name").allTextContents();
  const kanban = () => session.fakes.state.kanban;
  const ops = () => kanban().log.map((l) => l.op);

  it("drags a card to another column; the move stays after a reload", async () => {
    const page = await openBoard();
    const card = page.locator("[data-testid=kb-card]", { hasText: "Camila Duarte" });
    // onto the free area under the column's last card
    const area = column(page, "Revisão").locator(".kb-col__cards");
    const box = await area.boundingBox();
    await card.dragTo(area, { targetPosition: { x: 40, y: box.height - 12 } });
    await eventually(() => ops().includes("reordenar"), "the new order");
    assert.deepEqual(ops(), ["mover", "reordenar"]);
    assert.deepEqual(kanban().log[0].body, { selecao_id: 352, coluna_destino_id: 73, ordem: 1 });
    assert.deepEqual(kanban().log[1].body, {
      ordens: [
        { selecao_id: 354, ordem: 0 },
        { selecao_id: 352, ordem: 1 },
      ],
    });
    await page.getByTitle("Atualizar").click();
    await page.getByTitle("Carregando dados das seleções").waitFor({ state: "detached" });
    await column(page, "Revisão").locator("[data-testid=kb-card]", { hasText: "Camila Duarte" }).waitFor();
    assert.deepEqual(await cardNames(page, "Fila de edição"), ["Bruno Carvalho", "Eduardo Farias"]);
    assert.deepEqual(await cardNames(page, "Revisão"), ["Fernanda Gomes", "Camila Duarte"]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("moves three ticked cards with one bulk call", async () => {
    const page = await openBoard();
    await column(page, "Fila de edição").getByTitle("Selecionar todos desta etapa").check();
    await page.getByTestId("kb-bulk").getByText("3 selecionado(s)").waitFor();
    await page.getByRole("combobox", { name: "Mover para…" }).selectOption({ label: "Pronto para entrega" });
    await page.getByRole("button", { name: "Mover selecionados" }).click();
    await page.getByText("3 seleção(ões) movida(s)").waitFor();
    assert.deepEqual(ops(), ["mover-multiplas"]);
    assert.deepEqual(kanban().log[0].body, { selecao_ids: [351, 352, 353], coluna_destino_id: 74 });
    await column(page, "Pronto para entrega").locator("[data-testid=kb-card]").nth(2).waitFor();
    assert.equal(await column(page, "Fila de edição").locator("[data-testid=kb-card]").count(), 0);
    // the finishing column's cards offer the delivery step
    assert.equal(
      await column(page, "Pronto para entrega").getByRole("button", { name: "Enviar p/ Entrega" }).count(),
      3,
    );
    await page.close();
  });

  it("the board stays put as the bulk bar comes and goes; a double click on Mover selecionados renames nothing", async () => {
    const page = await openBoard();
    const board = page.locator(".kb__board");
    // evaluate waits for the board to be there (boundingBox answers null while it is swapped)
    const top = () => board.evaluate((el) => el.getBoundingClientRect().y);
    const before = await top();
    await page.getByLabel("Selecionar Bruno Carvalho").check();
    await page.getByTestId("kb-bulk").getByText("1 selecionado(s)").waitFor();
    assert.equal(await top(), before, "ticking a card moves the board");
    await page.getByRole("combobox", { name: "Mover para…" }).selectOption({ label: "Pronto para entrega" });
    await page.getByRole("button", { name: "Mover selecionados" }).dblclick();
    await page.getByText("1 seleção(ões) movida(s)").waitFor();
    await page.getByTestId("kb-bulk").waitFor({ state: "detached" });
    // the move reloads the board: measure it once the moved card shows in its new column
    await column(page, "Pronto para entrega").locator("[data-testid=kb-card]", { hasText: "Bruno Carvalho" }).waitFor();
    assert.equal(await top(), before, "the bar's leaving moves the board");
    assert.equal(await page.getByRole("textbox", { name: "Nome da etapa" }).count(), 0);
    assert.deepEqual(ops(), ["mover-multiplas"]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("still shows the cards' data when the per-column route is missing", async () => {
    const page = await signedInPage(session);
    ensureKanban(session.fakes.state).cardsRoute404 = true;
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    await page.locator("[data-testid=kb-card]", { hasText: "Fernanda Gomes" }).waitFor();
    await page
      .locator("[data-testid=kb-card]", { hasText: "Larissa Nogueira" })
      .getByText("Ensaio de Formatura")
      .waitFor();
    assert.equal(await page.getByText(/^Seleção #/).count(), 0);
    const asked = session.fakes.requests({ method: "GET", path: "/api/admin/estudio/selecoes" });
    assert.equal(asked.length, 1);
    assert.equal(asked[0].query, "");
    await page.close();
  });

  it("renames a column with Enter and a blur after it as one change, and deletes a column", async () => {
    const page = await openBoard();
    session.fakes.clearRequests();
    await column(page, "Edição").locator(".kb-col__title").dblclick();
    const field = page.getByRole("textbox", { name: "Nome da etapa" });
    await field.fill("Tratamento");
    await field.press("Enter");
    await page.locator(".kb-col__title", { hasText: "Tratamento" }).waitFor();
    await page.locator(".kb__title").click();
    assert.equal(session.fakes.requests({ method: "PUT", path: `${KB}/colunas/72` }).length, 1);
    assert.equal(kanban().colunas.find((c) => c.id === 72).nome, "Tratamento");

    await page.getByRole("button", { name: "Menu da coluna Tratamento" }).click();
    await page.getByRole("menuitem", { name: "Excluir coluna" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Os cards dela serão movidos para a primeira coluna.").waitFor();
    await dialog.getByRole("button", { name: "Excluir" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".kb-col__title", { hasText: "Tratamento" }).waitFor({ state: "detached" });
    await column(page, "Fila de edição").locator("[data-testid=kb-card]", { hasText: "Larissa Nogueira" }).waitFor();
    assert.deepEqual(
      kanban().colunas.map((c) => c.id),
      [71, 73, 74],
    );
    await page.close();
  });

  it("adds a product with a variation, registers a payment and generates instalments in the detail overlay", async () => {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" }).click();
    await page.getByRole("button", { name: "Detalhes" }).click();
    const detail = page.getByRole("dialog", { name: "Ana Beatriz Souza" });
    const produtos = detail.getByTestId("sdm-produtos");
    await produtos.getByRole("cell", { name: "Foto extra" }).waitFor();

    await produtos.getByLabel("Produto").selectOption({ label: "Álbum 30x30" });
    assert.equal(await produtos.getByLabel("Preço unit. (R$)").inputValue(), "890.00");
    await produtos.getByLabel("Variação").selectOption({ label: "Capa em couro" });
    assert.equal(await produtos.getByLabel("Preço unit. (R$)").inputValue(), "990.00");
    await produtos.getByLabel("Qtd.").fill("2");
    await produtos.getByRole("button", { name: "Adicionar" }).click();
    await page.getByText("Produto adicionado.").waitFor();
    await produtos.getByRole("cell", { name: "Capa em couro" }).waitFor();
    await produtos.getByText("Total: R$ 2.050,00").waitFor();

    const recebimentos = detail.getByTestId("sdm-recebimentos");
    const saldo = recebimentos.getByTestId("sdm-saldo");
    await saldo.getByText("R$ 1.190,00").waitFor();
    assert.equal(await recebimentos.getByLabel("Valor recebido").inputValue(), "1190.00");
    await recebimentos.getByRole("cell", { name: "sinal", exact: true }).waitFor();
    await recebimentos.getByRole("cell", { name: "Cartão", exact: true }).waitFor();
    await recebimentos.getByLabel("Valor recebido").fill("190");
    await recebimentos.getByLabel("Forma").selectOption("pix");
    await recebimentos.getByRole("button", { name: "Registrar recebimento" }).click();
    await page.getByText("Recebimento registrado.").waitFor();
    await saldo.getByText("R$ 1.000,00").waitFor();

    const parcelas = detail.getByTestId("sdm-parcelas");
    assert.equal(await parcelas.getByLabel("Valor total").inputValue(), "1890.00");
    await parcelas.getByLabel("Entrada").fill("1890");
    await parcelas.getByRole("button", { name: "Gerar parcelas" }).click();
    await page.getByText("A entrada deve ser menor que o valor total.").waitFor();
    await parcelas.getByLabel("Entrada").fill("390");
    await parcelas.getByLabel("Nº de parcelas").fill("3");
    await parcelas.getByRole("button", { name: "Gerar parcelas" }).click();
    await page.getByText("3 parcela(s) gerada(s).").waitFor();
    const made = session.fakes.state.selecaoDetalhe.parcelas;
    assert.deepEqual(
      made.map((p) => p.valor),
      [500, 500, 500],
    );
    assert.match(made[0].primeira, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(await parcelas.getByLabel("Entrada").inputValue(), "");
    // (the seeded photos' addresses point at the API, which answers them 401: not this test's concern)
    assert.deepEqual(
      page.problems.filter((p) => !p.includes("Failed to load resource")),
      [],
    );
    await page.close();
  });

  it("sends a selection to production: it leaves the selections and lands in the entry column", async () => {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" }).click();
    await page.getByTestId("selecao-actions").getByRole("button", { name: "Enviar para produção" }).click();
    await page.getByText("Seleção enviada para a produção.").waitFor();
    await page.locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" }).waitFor({ state: "detached" });
    assert.equal(session.fakes.state.selecoes.find((s) => s.id === 301).em_producao, 1);
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    const entry = column(page, "Fila de edição");
    await entry.locator("[data-testid=kb-card]", { hasText: "Ana Beatriz Souza" }).waitFor();
    assert.deepEqual((await cardNames(page, "Fila de edição")).at(-1), "Ana Beatriz Souza");
    const history = kanban().historico.filter((h) => h.selecao_id === 301);
    assert.equal(history.length, 1);
    assert.equal(history[0].coluna_destino_nome, "Fila de edição");
    await page.close();
  });
});

describe("production detail and deadlines", () => {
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

  async function openBoard() {
    const page = await signedInPage(session);
    ensureKanban(session.fakes.state);
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    await page.locator("[data-testid=kb-card]", { hasText: "Camila Duarte" }).waitFor();
    await page.getByTitle("Carregando dados das seleções").waitFor({ state: "detached" });
    return page;
  }
  const cardOf = (page, name) => page.locator("[data-testid=kb-card]", { hasText: name });

  for (const [what, mode] of [
    ["404", "404"],
    ["a dropped connection", "drop"],
  ]) {
    it(`loads the detail through the selection after ${what}`, async () => {
      const page = await openBoard();
      session.fakes.state.kanban.detailRoute = mode;
      await cardOf(page, "Camila Duarte").getByRole("button", { name: "Detalhes" }).click();
      const detail = page.getByRole("dialog", { name: "Camila Duarte" });
      await detail.getByText("Arquivos selecionados (3)").waitFor();
      assert.equal(await detail.getByTestId("pd-arquivos").textContent(), "CAM_0001\nCAM_0002\nCAM_0004");
      assert.equal(session.fakes.requests({ method: "GET", path: "/api/admin/estudio/selecoes/352" }).length, 1);
      assert.match(await detail.getByTestId("pd-prazo").textContent(), /^9d em produção · Atenção$/);
      await page.close();
    });
  }

  it("prepares the delivery once from the finishing column and finishes it: notified, delivered, off the board", async () => {
    const page = await openBoard();
    // the card goes to the finishing column, which offers the delivery step
    await page.getByRole("button", { name: "Menu da coluna Edição" }).click();
    await page.getByRole("menuitem", { name: "Definir como finalização" }).click();
    await cardOf(page, "Larissa Nogueira").getByRole("button", { name: "Enviar p/ Entrega" }).click();
    const detail = page.getByRole("dialog", { name: "Larissa Nogueira" });
    await detail.getByTestId("pd-entrega-titulo").getByText("Entrega #401 (0 foto(s) enviada(s)").waitFor();
    await detail.getByRole("tab", { name: "Detalhes" }).click();
    await detail.getByRole("tab", { name: "Entrega" }).click();
    await detail.getByTestId("pd-entrega-titulo").waitFor();
    const finish = detail.getByRole("button", { name: "Finalizar Entrega" });
    assert.equal(await finish.getAttribute("title"), "Envie ao menos um arquivo antes de finalizar");
    assert.equal(await finish.isDisabled(), true);
    assert.equal(session.fakes.state.kanban.log.filter((l) => l.op === "preparar-entrega").length, 1);

    // a finished file arrives in the delivery (as the upload engine leaves it), then a reopening shows it
    session.fakes.state.entregas
      .find((e) => e.id === 401)
      .fotos.push({
        id: 9901,
        nome: "LAR_001.jpg",
        url_original: "/objects/entregas/401/LAR_001-original.png",
        url_thumbnail: "",
      });
    await detail.getByRole("button", { name: "Fechar", exact: true }).last().click();
    await cardOf(page, "Larissa Nogueira").getByRole("button", { name: "Enviar p/ Entrega" }).click();
    await detail.getByText("1 foto(s) enviada(s)", { exact: false }).waitFor();
    await detail.getByRole("button", { name: "Finalizar Entrega" }).click();
    await page.getByText("Entrega finalizada", { exact: true }).waitFor();
    await detail.waitFor({ state: "detached" });
    await cardOf(page, "Larissa Nogueira").waitFor({ state: "detached" });
    const e = session.fakes.state.entregas.find((x) => x.id === 401);
    assert.equal(e.status, "Entregue");
    assert.equal(e.notificacoes, 1);
    const calls = session.fakes
      .requests({ service: "api" })
      .filter((r) => r.method === "POST" || r.method === "PUT")
      .map((r) => `${r.method} ${r.path}`);
    const at = (call) => calls.indexOf(call);
    assert.ok(at("POST /api/admin/estudio/entregas/401/notificar") >= 0);
    assert.ok(at("POST /api/admin/estudio/entregas/401/notificar") < at("PUT /api/admin/estudio/entregas/401"));
    assert.ok(at("PUT /api/admin/estudio/entregas/401") < at("POST /api/admin/estudio/kanban/dar-baixa/302"));
    assert.deepEqual(session.fakes.state.kanban.log.map((l) => l.op).slice(-1), ["dar-baixa"]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("saves the deadline levels from the inline editor and recolours the legend", async () => {
    const page = await openBoard();
    await page.getByRole("button", { name: "Prazos" }).click();
    const panel = page.getByRole("dialog", { name: "Sinalização de entrega" });
    await panel.getByLabel("Nome do nível 1").fill("Tranquilo");
    await panel.getByLabel("Dias do nível 1").fill("10");
    await panel.getByRole("button", { name: "Salvar" }).click();
    await page.getByText("Sinalização de prazos salva").waitFor();
    await panel.waitFor({ state: "detached" });
    await page.getByTestId("kb-legenda").getByText("Tranquilo").waitFor();
    assert.deepEqual(
      session.fakes.state.kanban.config.map((l) => [l.label, l.max_dias]),
      [
        ["Tranquilo", 10],
        ["Atenção", 14],
        ["Atrasado", 21],
        ["Crítico", null],
      ],
    );
    // Camila entered production 9 days ago: now within the first level
    assert.equal(await cardOf(page, "Camila Duarte").getByTitle("Tranquilo").textContent(), "9d");
    await page.close();
  });
});
