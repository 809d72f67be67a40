// The settings panel in a plain browser against the fakes: its five sections, the storage cards,
// the theme, and the diagnostics section (tier test, return to tier 1, response-time rounds, the
// support report sent exactly once).
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

describe("settings panel", () => {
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

  async function openSettings() {
    const page = await signedInPage(session);
    await page.locator(".usermenu__button").click();
    await page.getByRole("menuitem", { name: /Configurações/ }).dispatchEvent("mousedown");
    const panel = page.getByRole("dialog", { name: "Configurações" });
    await panel.waitFor();
    return { page, panel };
  }
  const section = (panel, name) =>
    panel.getByRole("navigation", { name: "Seções" }).getByRole("button", { name, exact: true });

  it("shows the browser's five sections and the storage cards, with a retry after a failure", async () => {
    session.fakes.addRule({ service: "api", path: "/api/storage-usage", status: 500, times: 1 });
    const { page, panel } = await openSettings();
    assert.deepEqual(await panel.getByRole("navigation", { name: "Seções" }).getByRole("button").allTextContents(), [
      "Conta",
      "Aparência",
      "Atividade",
      "Diagnóstico",
      "Sobre",
    ]);
    await panel.getByText("Não foi possível carregar o armazenamento.").waitFor();
    await panel.getByRole("button", { name: "Tentar novamente" }).click();
    await panel.getByTestId("storage-total").waitFor();
    for (const key of ["galerias", "estudio", "videos", "lumivardaTv"])
      assert.equal(await panel.getByTestId(`storage-${key}`).count(), 1);
    assert.match(await panel.getByTestId("storage-galerias").textContent(), /Galerias.*fotos/);
    // the video product's usage was asked with the session's credentials and answered
    assert.doesNotMatch(await panel.getByTestId("storage-lumivardaTv").textContent(), /Indisponível/);
    assert.deepEqual(
      page.problems.filter((p) => !/500|Failed to load resource/.test(p)),
      [],
    );
    await page.close();
  });

  it("'Escuro' darkens the page at once and is remembered", async () => {
    const { page, panel } = await openSettings();
    await section(panel, "Aparência").click();
    await panel.getByRole("radio", { name: /Escuro/ }).click();
    await eventually(
      async () => (await page.evaluate(() => document.documentElement.dataset.theme)) === "dark",
      "dark theme",
    );
    assert.equal(await page.evaluate(() => localStorage.getItem("kestro_uploader_theme")), "dark");
    await panel.getByText("Tema atual: Escuro").waitFor();
    await page.close();
  });

  it("tests the tiers with tier 2 down and returns to tier 1 only once tier 1 has answered", async () => {
    const { page, panel } = await openSettings();
    await section(panel, "Diagnóstico").click();
    await session.fakes.setApiBase(1, "refuse");
    await session.fakes.setApiBase(2, "refuse");
    // a read finds tier 1 and tier 2 down and moves the window to tier 3
    await section(panel, "Conta").click();
    await panel.getByRole("button", { name: "Atualizar armazenamento" }).click();
    await section(panel, "Diagnóstico").click();
    await panel.getByTestId("diag-tier").filter({ hasText: "Tier 3" }).waitFor();
    const back = panel.getByRole("button", { name: "Voltar ao tier 1" });
    assert.equal(await back.isDisabled(), true);
    assert.equal(await back.getAttribute("title"), "Teste os tiers primeiro; o botão libera se o tier 1 responder");

    await panel.getByRole("button", { name: "Testar tiers" }).click();
    await panel.getByTestId("diag-server-2").filter({ hasText: "Sem conexão" }).waitFor();
    assert.equal(await back.isDisabled(), true, "tier 1 did not answer yet");

    await session.fakes.setApiBase(1, false);
    await panel.getByRole("button", { name: "Testar tiers" }).click();
    await panel
      .getByTestId("diag-server-1")
      .filter({ hasText: /Respondeu em \d+ ms/ })
      .waitFor();
    assert.match(await panel.getByTestId("diag-server-2").textContent(), /Sem conexão/);
    await eventually(async () => !(await back.isDisabled()), "the button enabled");
    await back.click();
    await panel.getByTestId("diag-tier").filter({ hasText: "Tier 1" }).waitFor();
    assert.equal(await panel.getByRole("button", { name: "Voltar ao tier 1" }).count(), 0);
    await page.close();
  });

  it("draws the 15 rounds of the response-time measurement", async () => {
    const { page, panel } = await openSettings();
    await section(panel, "Diagnóstico").click();
    await session.fakes.setApiBase(4, "refuse");
    await panel.getByRole("button", { name: "Medir resposta" }).click();
    await panel.getByText("15 de 15 testes por tier · milissegundos").waitFor({ timeout: 30_000 });
    await panel.getByRole("button", { name: "Medir resposta" }).waitFor();
    assert.equal(await panel.locator("[data-testid=diag-serie-1] .diag-graph__dot").count(), 15);
    assert.equal(await panel.locator("[data-testid=diag-serie-4] .diag-graph__fail").count(), 15);
    assert.match(await panel.locator(".diag-graph__legend-item--4").textContent(), /Tier 4\s*-\s*15 falhas/);
    await page.close();
  });

  async function sendReport(panel, text) {
    await panel.getByRole("button", { name: "Enviar Diagnostico para o suporte" }).click();
    const form = panel.getByTestId("diag-form");
    await form.getByRole("textbox").fill(text);
    await form.getByRole("button", { name: "Enviar diagnóstico" }).click();
  }

  async function diagnosticsWithLog(page, panel) {
    // something in the log: a manual test
    await section(panel, "Diagnóstico").click();
    await panel.getByRole("button", { name: "Testar tiers" }).click();
    await panel
      .getByTestId("diag-server-1")
      .filter({ hasText: /Respondeu/ })
      .waitFor();
    await eventually(
      async () => !(await panel.getByRole("button", { name: "Enviar Diagnostico para o suporte" }).isDisabled()),
      "send enabled",
    );
  }

  it("sends the report once and shows its protocol", async () => {
    const { page, panel } = await openSettings();
    await diagnosticsWithLog(page, panel);
    await sendReport(panel, "o envio trava toda tarde");
    const protocolo = await panel.getByTestId("diag-protocolo").locator("strong").textContent();
    assert.match(protocolo, /^DIAG-\d{4}-000001$/);
    const reports = await (await fetch(`${session.fakes.urls().control}/__control/diagnosticos`)).json();
    assert.equal(reports.length, 1);
    assert.equal(reports[0].observacao, "o envio trava toda tarde");
    assert.equal(reports[0].app, "uploader");
    assert.ok(reports[0].logLinhas >= 1);
    await page.close();
  });

  it("a report whose connection is cut after it arrived is not sent to tier 2, and the error shows", async () => {
    const { page, panel } = await openSettings();
    await diagnosticsWithLog(page, panel);
    session.fakes.clearRequests();
    session.fakes.addRule({ service: "api", tier: 1, method: "POST", path: "/api/diagnosticos", readThenReset: true });
    await sendReport(panel, "corte");
    await panel
      .getByRole("alert")
      .filter({ hasText: "Falha de conexão com o servidor. Verifique sua internet." })
      .waitFor();
    const posts = session.fakes.requests({ method: "POST", path: "/api/diagnosticos" });
    assert.deepEqual(
      posts.map((r) => r.tier),
      [1],
    );
    assert.equal(await panel.getByTestId("diag-form").count(), 1, "the form stays open with its text");
    await page.close();
  });

  it("a report refused by tier 1 reaches tier 2 exactly once", async () => {
    const { page, panel } = await openSettings();
    await diagnosticsWithLog(page, panel);
    session.fakes.clearRequests();
    await session.fakes.setApiBase(1, "refuse");
    await sendReport(panel, "recusa");
    await panel.getByTestId("diag-protocolo").waitFor();
    const posts = session.fakes.requests({ method: "POST", path: "/api/diagnosticos" });
    assert.deepEqual(
      posts.map((r) => r.tier),
      [2],
    );
    const reports = await (await fetch(`${session.fakes.urls().control}/__control/diagnosticos`)).json();
    assert.equal(reports.length, 1);
    await page.close();
  });
});
