// The deliveries section in a plain browser against the fake backend: the paged list with its
// metrics and search, the delivery workspace (status, download switch, files), and a delivery
// created from an appointment that has no selection.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const ES = "/api/admin/estudio/entregas";

describe("deliveries section", () => {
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

  const state = () => session.fakes.state;
  const listAsks = () => session.fakes.requests({ method: "GET", path: ES });

  async function openSection() {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Entregas", exact: true }).click();
    await page.getByText("3 entregas").waitFor();
    return page;
  }

  it("lists the deliveries with their metrics and searches them from the first page", async () => {
    const page = await openSection();
    const metrics = page.getByTestId("ent-metrics");
    assert.deepEqual(await metrics.locator("span").allTextContents(), [
      "2 pendentes",
      "0 disponíveis",
      "1 entregues",
      "0 expiradas",
    ]);
    assert.deepEqual(await page.getByTestId("ent-card").locator(".gal-card__name").allTextContents(), [
      "Bruno Esteves",
      "Thiago Ribeiro",
      "Larissa Nogueira",
    ]);
    // joined from the linked selection
    await page
      .getByTestId("ent-card")
      .filter({ hasText: "Larissa Nogueira" })
      .getByText("Direito PUC-Rio 2024")
      .waitFor();
    session.fakes.clearRequests();
    await page.getByRole("main").getByPlaceholder("Buscar formando…").fill("larissa");
    await page.getByText("1 entrega", { exact: true }).waitFor();
    const asked = listAsks();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].query, "?page=1&pageSize=24&search=larissa");
    await page.getByRole("button", { name: "Entregues" }).click();
    await page.getByText("Nenhuma entrega encontrada").first().waitFor();
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("changes the status, and a download switch the backend refuses flips back", async () => {
    const page = await openSection();
    await page.getByTestId("ent-card").filter({ hasText: "Larissa Nogueira" }).click();
    await page.getByTestId("entrega-aberta").getByText("Larissa Nogueira").waitFor();
    await page.getByText("Download liberado").waitFor();

    await page.getByLabel("Status da entrega").selectOption("Disponível");
    await page.getByText('Status alterado para "Disponível"').waitFor();
    assert.equal(state().entregas.find((e) => e.id === 401).status, "Disponível");
    await page
      .locator(".ent-sidebar [data-testid=ent-row]", { hasText: "Larissa Nogueira" })
      .getByText("Disponível · 0 fotos")
      .waitFor();

    state().entregaPutFalha = 500;
    await page.getByRole("button", { name: "Bloquear download" }).click();
    await page.getByText("Falha ao salvar a entrega.").waitFor();
    await page.getByRole("button", { name: "Bloquear download" }).waitFor();
    await page.getByText("Download liberado").waitFor();
    const changes = state().entregaMudancas.map((c) => c.body);
    assert.deepEqual(changes, [{ status: "Disponível" }, { permite_download: false }]);
    assert.notEqual(state().entregas.find((e) => e.id === 401).permite_download, false);

    state().entregaPutFalha = 0;
    await page.getByRole("button", { name: "Bloquear download" }).click();
    await page.getByRole("button", { name: "Liberar download" }).waitFor();
    await eventually(() => state().entregas.find((e) => e.id === 401).permite_download === false, "the stored switch");
    await page.close();
  });

  it("creates a delivery from an appointment without a selection: no selecao_id is sent and the new delivery opens", async () => {
    const page = await openSection();
    await page.getByTitle("Adicionar entrega").click();
    const form = page.getByRole("dialog", { name: "Nova Entrega" });
    await form.getByText("ANA BEATRIZ SOUZA").click();
    assert.deepEqual(await form.getByTestId("ne-resumo").locator("dd").allTextContents(), [
      "ANA BEATRIZ SOUZA",
      "Ensaio de Formatura",
      await form.getByTestId("ne-resumo").locator("dd").nth(2).textContent(),
      "Rafael Lima",
      "3 pessoas",
      "1 pet",
      "Possui PCD",
    ]);
    assert.equal(await form.getByTestId("ne-resumo").getByText("Vinculada", { exact: false }).count(), 0);
    await form.getByPlaceholder("Anotações sobre esta entrega").fill("  Entregar em pendrive  ");
    await form.getByRole("button", { name: "Criar entrega" }).click();
    await page.getByText("Entrega criada", { exact: true }).waitFor();
    await form.waitFor({ state: "detached" });
    await page.getByTestId("entrega-aberta").getByText("Ana Beatriz Souza").waitFor();
    const [created] = state().entregasCriadas;
    assert.deepEqual(created.body, {
      agendamento_id: 601,
      status: "Pendente",
      permite_download: true,
      data_expiracao: null,
      observacoes: "Entregar em pendrive",
    });
    // no linked selection: neither the stat nor the check
    await page.getByText("Nenhum arquivo entregue").waitFor();
    assert.equal(await page.getByTestId("ent-selecionadas").count(), 0);
    assert.equal(await page.getByTestId("conferencia").count(), 0);
    await page
      .locator(".ent-sidebar [data-testid=ent-row]", { hasText: "Ana Beatriz Souza" })
      .getByText("Pendente · 0 fotos")
      .waitFor();
    await page.getByRole("button", { name: "Copiar link" }).waitFor();
    await page.close();
  });

  it("a refused gown preview is discarded once even when an outside click follows; an approved one is confirmed with its key", async () => {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" }).click();
    const toga = page.getByRole("dialog", { name: "Foto de toga" });
    const open = async () => {
      await page.getByTestId("seld-foto").first().getByTitle("Definir como foto de toga do formando").click();
      await toga.getByRole("button", { name: "Aprovar e enviar" }).and(page.locator(":enabled")).waitFor();
    };
    await open();
    const before = Date.now();
    await toga.getByRole("button", { name: "Recusar" }).click();
    await page.mouse.click(5, 5);
    await toga.waitFor({ state: "detached" });
    await page.getByTestId("seld-foto").first().waitFor();
    // The dialog closes on the click; the discard reaches the backend just after.
    const discards = await eventually(() => state().togaDescartes, "the discard");
    assert.equal(discards.length, 1);
    assert.equal(discards[0].selecaoId, 301);
    assert.match(discards[0].s3_key, /^toga\/301\/8001-/);
    assert.ok(discards[0].at >= before);

    await open();
    await toga.getByRole("button", { name: "Aprovar e enviar" }).click();
    await toga.waitFor({ state: "detached" });
    await eventually(() => state().togaConfirmacoes, "the confirmation");
    assert.equal(state().togaDescartes.length, 1);
    assert.equal(state().togaConfirmacoes.length, 1);
    assert.match(state().togaConfirmacoes[0].s3_key, /^toga\/301\/8001-/);
    await page.close();
  });
});
