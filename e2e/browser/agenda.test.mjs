// The agenda and the selections sections in a plain browser against the fake backend: today's
// grid, the cancelled chip, status changes in the appointment overlay, and a new selection made
// from an appointment in the overlay form.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { signedInPage, startSession } from "./harness.mjs";

describe("agenda and selections", () => {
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

  async function openAgenda() {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Agenda", exact: true }).click();
    await page.getByTestId("agenda-coluna").first().waitFor();
    return page;
  }
  const tile = (page, name) => page.locator(".ag-event", { hasText: name });

  it("draws today's day by photographer and adds the cancelled ones once on their chip", async () => {
    const page = await openAgenda();
    const heads = await page.locator("[data-testid=agenda-coluna] .agenda__colname").allTextContents();
    assert.deepEqual(heads, ["Rafael Lima", "Mariana Costa", "Sem fotógrafo"]);
    // the inactive photographer's appointment is counted but not drawn; the rescheduled one is not shown
    assert.equal(await page.getByTestId("agenda-total").textContent(), "5");
    assert.equal(await page.locator(".ag-event").count(), 4);
    const [a, b] = [
      await tile(page, "ANA BEATRIZ SOUZA").boundingBox(),
      await tile(page, "FAMÍLIA CARVALHO").boundingBox(),
    ];
    assert.ok(Math.abs(a.width - b.width) < 2 && b.x > a.x, "overlapping appointments sit side by side");
    assert.equal(await tile(page, "JOÃO PEDRO MARTINS").count(), 0);
    await page.getByRole("button", { name: "Cancelado" }).click();
    await tile(page, "JOÃO PEDRO MARTINS").waitFor();
    assert.equal(await page.locator(".ag-event--cancelado").count(), 1);
    assert.equal(await page.getByTestId("agenda-total").textContent(), "6");
    await page.close();
  });

  it("changes an appointment's status in the overlay, one change at a time", async () => {
    const page = await openAgenda();
    await tile(page, "ANA BEATRIZ SOUZA").click();
    const dialog = page.getByRole("dialog", { name: "Detalhes do Agendamento" });
    await dialog.getByText("Quitado", { exact: true }).waitFor();
    await dialog.getByRole("button", { name: "Confirmar" }).click();
    await page.getByText('Agendamento marcado como "Confirmado".').waitFor();
    assert.equal(await dialog.getByTestId("agd-status").textContent(), "Confirmado");
    assert.deepEqual(await dialog.locator(".agd__foot button").allTextContents(), [" Não compareceu", " Cancelar"]);
    assert.equal(session.fakes.state.agendamentos.find((x) => x.id === 601).status, "Confirmado");
    await dialog.getByRole("button", { name: "Não compareceu" }).click();
    await dialog.getByTestId("agd-status").filter({ hasText: "Não Compareceu" }).waitFor();
    assert.equal(await dialog.locator(".agd__foot").count(), 0);
    // the day was loaded again after each change
    await page.mouse.click(5, 5);
    await tile(page, "ANA BEATRIZ SOUZA").and(page.locator(".ag-event--nao-compareceu")).waitFor();
    await page.close();
  });

  it("creates a selection from an appointment in the overlay; reopened, it is taken", async () => {
    const page = await signedInPage(session);
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.getByText("1 seleção").waitFor();
    await page.getByTitle("Nova seleção").click();
    const form = page.getByRole("dialog", { name: "Nova Seleção" });
    await form.getByText("6 agendamentos · 6 disponíveis").waitFor();
    await form.locator(".ns-ag", { hasText: "ANA BEATRIZ SOUZA" }).click();
    assert.equal(await form.locator("select").first().inputValue(), "31");
    await form.getByRole("button", { name: "Criar seleção" }).click();
    await form.waitFor({ state: "detached" });
    await page.getByTestId("selecao-aberta").filter({ hasText: "Ana Beatriz Souza" }).waitFor();
    await page
      .locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" })
      .and(page.locator(".is-active"))
      .waitFor();
    await page.getByTitle("Nova seleção").click();
    const again = page.getByRole("dialog", { name: "Nova Seleção" });
    await again.getByText("6 agendamentos · 5 disponíveis").waitFor();
    const row = again.locator(".ns-ag", { hasText: "ANA BEATRIZ SOUZA" });
    assert.match(await row.textContent(), / Seleção criada$/);
    assert.equal(await row.isDisabled(), true);
    await page.close();
  });
});
