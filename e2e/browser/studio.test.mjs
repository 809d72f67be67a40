// The studio sections in a plain browser against the fake backend: galleries (the new-gallery
// form as an overlay, long lists) and orders (status moves, refusals), and an expired session.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { sampleGallery } from "../fakes/seed.mjs";
import { signedInPage, startSession } from "./harness.mjs";

describe("studio sections", () => {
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

  const sidebarRows = (page) => page.locator(".gal-sidebar .gal-row:not(.gal-row--skeleton)");

  it("creates a gallery in the overlay; it becomes the chosen gallery and is listed", async () => {
    const page = await signedInPage(session);
    await page.getByTestId("galerias-count").filter({ hasText: "5" }).waitFor();
    await page.getByTitle("Nova galeria").click();
    const dialog = page.getByRole("dialog", { name: "Nova galeria" });
    await dialog.getByPlaceholder("Ex.: Sessão de Formatura Turma 2025").fill("Jantar de Formatura");
    const turma = dialog.getByRole("combobox", { name: "Turma" });
    await turma.fill("Direito");
    await dialog.getByRole("option", { name: /^Direito PUC-Rio 2024/ }).click();
    await dialog.getByRole("radio", { name: /Seleção \+ Pedido/ }).click();
    await dialog.getByRole("button", { name: "Criar galeria" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByTestId("galeria-escolhida").filter({ hasText: "Jantar de Formatura" }).waitFor();
    await page.getByTestId("galerias-count").filter({ hasText: "6" }).waitFor();
    const chosen = page.locator(".gal-sidebar .gal-row.is-active");
    assert.match(await chosen.textContent(), /Jantar de Formatura.*Direito PUC-Rio 2024.*Seleção \+ Pedido/);
    const stored = session.fakes.state.galerias.at(-1);
    assert.deepEqual(
      [stored.nome, stored.codigo_turma_id, stored.categoria, stored.is_publica],
      ["Jantar de Formatura", 102, "selecao-pedido", true],
    );
    assert.deepEqual(
      page.problems.filter((p) => !p.includes("Failed to load resource")),
      [],
    );
    await page.close();
  });

  it("lists every one of 230 galleries, 30 a page", async () => {
    for (let i = 0; i < 225; i++) {
      session.fakes.state.galerias.push(
        sampleGallery({
          id: 3000 + i,
          nome: `Galeria extra ${String(i + 1).padStart(3, "0")}`,
          created_at: "2020-01-01T00:00:00.000Z",
        }),
      );
    }
    const page = await signedInPage(session);
    await page.getByTestId("galerias-count").filter({ hasText: "230" }).waitFor();
    assert.equal(await sidebarRows(page).count(), 30);
    await page.locator(".gal-sidebar").getByRole("button", { name: "8", exact: true }).click();
    await sidebarRows(page).first().filter({ hasText: "Galeria extra 206" }).waitFor();
    assert.equal(await sidebarRows(page).count(), 20);
    assert.equal(await sidebarRows(page).last().locator(".gal-row__name").textContent(), "Galeria extra 225");
    const asked = session.fakes.requests({ service: "api", path: "/api/galerias-admin/galerias" }).map((r) => r.query);
    assert.deepEqual(asked.slice(0, 2), ["?page=1&limit=200", "?page=2&limit=200"]);
    await page.close();
  });

  async function openOrders(page) {
    await page.getByRole("button", { name: "Pedidos", exact: true }).click();
    await page.getByText("Selecione um pedido").waitFor();
  }

  it("confirms an order: the badge changes in place and the list reloads", async () => {
    const page = await signedInPage(session);
    await openOrders(page);
    const row = page.locator(".ped-sidebar .gal-row", { hasText: "Larissa Nogueira" });
    await row.click();
    const badge = page.getByTestId("pedido-status");
    await badge.filter({ hasText: "Pendente" }).waitFor();
    assert.equal(
      await page.locator(".ped-counter", { hasText: "Valor" }).locator(".ped-counter__value").textContent(),
      "R$\u00a0189,90",
    );
    const before = session.fakes.requests({ service: "api", path: "/api/galerias-admin/selecao-pedidos" }).length;
    await page.getByRole("button", { name: "Confirmar" }).click();
    await badge.filter({ hasText: "Confirmado" }).waitFor();
    await page.getByText('Pedido marcado como "Confirmado"').waitFor();
    await row.filter({ hasText: "Confirmado · 3 fotos" }).waitFor();
    const afterList = session.fakes.requests({ service: "api", path: "/api/galerias-admin/selecao-pedidos" }).length;
    assert.equal(afterList, before + 1);
    assert.equal(session.fakes.requests({ service: "api", path: "/api/galerias-admin/selecao-pedidos/801" }).length, 1);
    assert.equal(session.fakes.state.pedidos.find((o) => o.id === 801).status, "confirmado");
    await page.getByRole("button", { name: "Iniciar produção" }).waitFor();
    await page.close();
  });

  it("a move the backend refuses is toasted and the status stays", async () => {
    const page = await signedInPage(session);
    await openOrders(page);
    await page.locator(".ped-sidebar .gal-row", { hasText: "Larissa Nogueira" }).click();
    await page.getByTestId("pedido-status").filter({ hasText: "Pendente" }).waitFor();
    // another user delivered it meanwhile
    session.fakes.state.pedidos.find((o) => o.id === 801).status = "entregue";
    await page.getByRole("button", { name: "Confirmar" }).click();
    await page
      .locator(".toast--error", { hasText: 'Não é possível mudar o pedido de "entregue" para "confirmado".' })
      .waitFor();
    assert.equal(await page.getByTestId("pedido-status").textContent(), "Pendente");
    assert.equal(await page.getByRole("button", { name: "Confirmar" }).isEnabled(), true);
    await page.close();
  });

  it("an expired session signs the window out at its next call", async () => {
    const page = await signedInPage(session);
    await page.getByTestId("galerias-count").waitFor();
    session.fakes.expireSessions();
    await page.getByRole("button", { name: "Pedidos", exact: true }).click();
    await page.locator(".login__card").waitFor();
    assert.equal(await page.locator(".topbar").count(), 0);
    await page.close();
  });
});
