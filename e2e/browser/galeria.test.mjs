// The gallery workspace in a plain browser against the fakes: the photo grid and its actions,
// the name-index gate of the upload area, the facial separation and the graduate panel.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { samplePng } from "../fakes/images.mjs";
import { samplePhoto } from "../fakes/seed.mjs";
import { eventually, signedInPage, startSession } from "./harness.mjs";

describe("gallery workspace", () => {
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

  async function openGallery(page, nome) {
    await page.locator(".gal-sidebar .gal-row", { hasText: nome }).first().click();
    await page.getByTestId("galeria-escolhida").filter({ hasText: nome }).waitFor();
  }
  const photos = (page) => page.getByTestId("galeria-foto");
  const pageLine = (page, text) => page.getByTestId("galeria-pagina").filter({ hasText: text }).waitFor();

  // the engine stores prepared photos as JPEG under the name with ".jpg"
  const files = (names) => names.map((name) => ({ name, mimeType: "image/jpeg", buffer: samplePng(name, 1600, 1067) }));
  const galleryPhotos = (id) => session.fakes.state.photos.filter((p) => p.galeria_id === id);

  it("creates a gallery, uploads, replaces same-name files keeping their links, sets a cover, deletes a photo, all photos and the gallery", async () => {
    const page = await signedInPage(session);
    await page.getByTestId("galerias-count").filter({ hasText: "5" }).waitFor();
    await page.getByTitle("Nova galeria").click();
    const form = page.getByRole("dialog", { name: "Nova galeria" });
    await form.getByPlaceholder("Ex.: Sessão de Formatura Turma 2025").fill("Festa de Encerramento");
    await form.getByRole("combobox", { name: "Turma" }).fill("Medicina");
    await form.getByRole("option", { name: /^Medicina UFMG 2024/ }).click();
    await form.getByRole("button", { name: "Criar galeria" }).click();
    await form.waitFor({ state: "detached" });
    await page.getByTestId("galeria-escolhida").filter({ hasText: "Festa de Encerramento" }).waitFor();
    const id = session.fakes.state.galerias.at(-1).id;

    const upload = page.getByTestId("galeria-upload");
    const input = upload.locator("input[type=file]").first();
    await input.waitFor({ state: "attached" });
    await input.setInputFiles(files(["a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg", "a5.jpg"]));
    await pageLine(page, "Página 1 de 1 · 5 fotos");
    assert.equal(await photos(page).count(), 5);
    const old = galleryPhotos(id).filter((p) => ["a1.jpg", "a2.jpg", "a3.jpg"].includes(p.nome_original));
    const a1 = old.find((p) => p.nome_original === "a1.jpg");
    session.fakes.state.vinculos = [{ fotoId: a1.id, usuarioId: 9001, origem: "facial" }];

    await input.setInputFiles(
      files(["A1.JPG", "a2.JPG", "A3.jpg", "b1.jpg", "b2.jpg", "b3.jpg", "b4.jpg", "b5.jpg", "b6.jpg", "b7.jpg"]),
    );
    const dialog = page.getByRole("dialog", { name: "3 de 10 arquivos estão duplicados" });
    await dialog.getByText("Os outros 7 arquivos (sem repetição) já estão sendo enviados.", { exact: false }).waitFor();
    await pageLine(page, "Página 1 de 1 · 12 fotos");
    await dialog.getByRole("button", { name: "Substituir arquivos" }).click();
    await eventually(
      () => galleryPhotos(id).length === 12 && !old.some((o) => galleryPhotos(id).includes(o)),
      "the old photos replaced",
      30_000,
    );
    const fresh = galleryPhotos(id).find((p) => p.nome_original.toLowerCase() === "a1.jpg");
    assert.deepEqual(session.fakes.state.preservedLinks.find((x) => x.nova === fresh.id)?.antigas, [a1.id]);
    assert.ok(session.fakes.state.vinculos.some((v) => v.fotoId === fresh.id && v.usuarioId === 9001));
    await pageLine(page, "Página 1 de 1 · 12 fotos");

    const cover = page.getByTestId("galeria-capa");
    const before = await cover.getAttribute("src");
    await photos(page).nth(1).getByRole("button", { name: "Definir como capa" }).click();
    await page.getByText("Foto de capa atualizada").waitFor();
    const chosen = session.fakes.state.galerias.find((g) => g.id === id).foto_capa_url;
    assert.ok(!before.endsWith(chosen));
    await eventually(async () => (await cover.getAttribute("src"))?.endsWith(chosen), "the header's cover");

    await photos(page).first().getByRole("button", { name: "Excluir foto" }).click();
    await photos(page).first().getByRole("button", { name: "Sim" }).click();
    await pageLine(page, "Página 1 de 1 · 11 fotos");

    await page.getByRole("button", { name: "Excluir todas as fotos" }).click();
    const all = page.locator(".modal--confirm", { hasText: "Excluir TODAS as fotos?" });
    const yes = all.getByRole("button", { name: "Sim, excluir todas" });
    await all.getByRole("textbox").fill("excluir");
    await yes.click();
    await page.getByText("Nenhuma foto ainda").waitFor();
    await page.getByRole("button", { name: "Excluir galeria" }).click();
    await page
      .locator(".modal--confirm", { hasText: "Excluir galeria?" })
      .getByRole("button", { name: "Sim, excluir" })
      .click();
    await page.getByTestId("galerias-count").filter({ hasText: "5" }).waitFor();
    assert.equal(
      session.fakes.state.galerias.some((g) => g.id === id),
      false,
    );
    assert.deepEqual(
      page.problems.filter((p) => !p.includes("Failed to load resource")),
      [],
    );
    await page.close();
  });

  it("in the Nova Galeria window, a failure's message stays clear of Cancelar and Criar galeria", async () => {
    const page = await signedInPage(session);
    await page.setViewportSize({ width: 860, height: 880 }); // the form's own window
    await page.goto(`${session.pageUrl}index.html?view=nova-galeria`);
    const form = page.locator(".gal-form--window");
    await form.getByPlaceholder("Ex.: Sessão de Formatura Turma 2025").fill("Festa de Encerramento");
    await form.getByRole("combobox", { name: "Turma" }).fill("Medicina");
    await form.getByRole("option", { name: /^Medicina UFMG 2024/ }).click();
    session.fakes.addRule({
      service: "api",
      method: "POST",
      path: "/api/galerias-admin/galerias",
      status: 500,
      body: { message: "Não foi possível criar a galeria agora: o servidor está ocupado, tente de novo." },
    });
    const create = form.getByRole("button", { name: "Criar galeria" });
    await create.click();
    const toast = page.locator(".toast").first();
    await toast.waitFor();
    const box = await toast.boundingBox();
    for (const button of [form.getByRole("button", { name: "Cancelar" }), create]) {
      const b = await button.boundingBox();
      const apart =
        box.x + box.width <= b.x || b.x + b.width <= box.x || box.y + box.height <= b.y || b.y + b.height <= box.y;
      assert.ok(apart, `toast ${JSON.stringify(box)} over button ${JSON.stringify(b)}`);
    }
    await page.close();
  });

  it("in a gallery of 41 photos, deleting the one on page 2 asks inline and then loads page 1", async () => {
    const { state } = session.fakes;
    for (let i = 0; i < 29; i++) state.photos.push(samplePhoto(8000 + i, 201, "2024-03-06T10:00:00.000Z", i + 1));
    const page = await signedInPage(session);
    await openGallery(page, "Colação de Grau");
    await pageLine(page, "Página 1 de 2 · 41 fotos");
    assert.equal(await photos(page).count(), 40);
    await page.locator(".pagination").getByRole("button", { name: "2", exact: true }).click();
    await pageLine(page, "Página 2 de 2 · 41 fotos");
    assert.equal(await photos(page).count(), 1);
    const last = photos(page).first();
    assert.equal(await last.locator(".gview__card-name").textContent(), "IMG_11001.jpg");
    await last.getByRole("button", { name: "Excluir foto" }).click();
    await last.getByText("Excluir?").waitFor();
    await last.getByRole("button", { name: "Sim" }).click();
    await pageLine(page, "Página 1 de 1 · 40 fotos");
    assert.equal(await photos(page).count(), 40);
    const deletes = session.fakes.requests({ service: "api", method: "DELETE" }).map((r) => r.path);
    assert.deepEqual(deletes, ["/api/photos/7001"]);
    await page.close();
  });

  it("sets a cover, deletes all photos behind the typed word, then the gallery", async () => {
    const page = await signedInPage(session);
    await openGallery(page, "Colação de Grau");
    await pageLine(page, "12 fotos");
    const cover = page.getByTestId("galeria-capa");
    const before = await cover.getAttribute("src");
    await photos(page).nth(2).getByRole("button", { name: "Definir como capa" }).click();
    await page.getByText("Foto de capa atualizada").waitFor();
    await eventually(async () => (await cover.getAttribute("src")) !== before, "the header's cover");
    assert.match(await cover.getAttribute("src"), /\/7010-original\.png$/);
    assert.equal(
      session.fakes.state.galerias.find((g) => g.id === 201).foto_capa_url,
      "/objects/galerias/201/7010-original.png",
    );

    await page.getByRole("button", { name: "Excluir todas as fotos" }).click();
    const dialog = page.locator(".modal--confirm", { hasText: "Excluir TODAS as fotos?" });
    await dialog.getByText("Esta ação vai remover 12 foto(s) desta galeria:").waitFor();
    const confirm = dialog.getByRole("button", { name: "Sim, excluir todas" });
    assert.equal(await confirm.isDisabled(), true);
    await dialog.getByRole("textbox").fill("excluir");
    await confirm.click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText("12 foto(s) excluída(s) da galeria.").waitFor();
    await page.getByText("Nenhuma foto ainda").waitFor();
    assert.equal(session.fakes.state.photos.filter((p) => p.galeria_id === 201).length, 0);

    await page.getByRole("button", { name: "Excluir galeria" }).click();
    const del = page.locator(".modal--confirm", { hasText: "Excluir galeria?" });
    await del.getByRole("button", { name: "Sim, excluir" }).click();
    await page.getByText("Galeria excluída").waitFor();
    await page.getByTestId("galerias-count").filter({ hasText: "4" }).waitFor();
    assert.equal(
      session.fakes.state.galerias.some((g) => g.id === 201),
      false,
    );
    await page.close();
  });

  it("keeps the upload area shut while the name index fails, and opens it on a good retry", async () => {
    const rule = session.fakes.addRule({
      service: "api",
      path: "/api/galerias-admin/galerias/201/fotos-index",
      status: 500,
      body: { message: "Índice indisponível" },
    });
    const page = await signedInPage(session);
    await openGallery(page, "Colação de Grau");
    const area = page.getByTestId("galeria-upload");
    await area.getByText("Não foi possível verificar as fotos já existentes na galeria.").waitFor();
    await page.locator(".toast", { hasText: "Índice indisponível" }).first().waitFor();
    assert.equal(await area.locator("input[type=file]").count(), 0);
    session.fakes.clearRules();
    assert.ok(rule);
    await area.getByRole("button", { name: "Tentar novamente" }).click();
    await area.getByText("Não foi possível verificar").waitFor({ state: "detached" });
    await area.locator("input[type=file]").first().waitFor({ state: "attached" });
    await page.close();
  });

  it("separates by graduate: the poll moves the bar and counts to Concluída and stops; assigned photos leave Sem facial; the inline panel re-reads and deletes behind the typed word", async () => {
    const page = await signedInPage(session);
    await openGallery(page, "Ensaio Externo");
    const card = page.getByTestId("separacao-card");
    await card.getByRole("button", { name: "Expandir" }).click();
    await card.getByTestId("separacao-status").filter({ hasText: "Não iniciada" }).waitFor();
    const statusReads = () =>
      session.fakes.requests({ service: "api", path: "/api/admin/galerias-facial/203/separacao/status" }).length;
    await card.getByRole("button", { name: "Iniciar separação" }).click();
    await page.getByText("Separação iniciada   1 formando(s) na fila").waitFor();
    await card.getByTestId("separacao-status").filter({ hasText: "Processando" }).waitFor();
    await card.getByTestId("separacao-barra").waitFor();
    await card.getByTestId("separacao-contagens").filter({ hasText: "1 processando" }).waitFor();
    await card.getByTestId("separacao-status").filter({ hasText: "Concluída" }).waitFor({ timeout: 15_000 });
    await card.getByTestId("separacao-contagens").filter({ hasText: "1 concluído(s)" }).waitFor();
    // the summary may still list the graduate as running in that refresh: one more poll clears it
    await card.getByTestId("separacao-barra").waitFor({ state: "detached", timeout: 15_000 });
    const reads = statusReads();
    await page.waitForTimeout(9_000); // two poll periods: a stopped poll reads nothing more
    assert.equal(statusReads(), reads);

    await card.getByRole("tab", { name: "Sem facial · 2" }).click();
    await card.getByTestId("foto-geral").nth(1).waitFor();
    await card.getByRole("button", { name: "Selecionar", exact: true }).click();
    await card.getByTestId("foto-geral").nth(0).click();
    await card.getByTestId("foto-geral").nth(1).click();
    await card.getByText("2 fotos selecionadas").waitFor();
    await card.getByRole("button", { name: "Vincular selecionadas" }).click();
    const link = page.getByRole("dialog", { name: "Vincular 2 fotos a formando" });
    await link.getByPlaceholder("Buscar formando…").fill("thiago");
    await link.getByRole("option", { name: /Thiago Ribeiro/ }).click();
    await link.getByRole("button", { name: "Vincular à pré-seleção" }).click();
    await page.getByText("2 fotos vinculadas a Thiago Ribeiro").waitFor();
    await card.getByText("Nenhuma foto sem facial detectada.").waitFor();
    assert.deepEqual(
      session.fakes.state.vinculos
        .filter((v) => v.origem === "manual")
        .map((v) => v.fotoId)
        .sort(),
      [7023, 7026],
    );

    await card.getByRole("tab", { name: "Por formando" }).click();
    await card.getByTestId("formando-card").filter({ hasText: "6 fotos" }).click();
    const panel = page.getByRole("dialog", { name: "Fotos · Thiago Ribeiro" });
    await panel.getByTestId("formando-total").filter({ hasText: "6 fotos encontradas" }).waitFor();
    await panel.getByTestId("leituras-badge").filter({ hasText: "3/3" }).first().waitFor();
    await panel.getByRole("button", { name: /Efetuar nova leitura/ }).click();
    await page.getByText("Nova leitura enfileirada. Restam 2 hoje para este formando.").waitFor();
    await panel.getByTestId("leituras-badge").filter({ hasText: "2/3" }).first().waitFor();

    await panel.getByRole("button", { name: "Excluir fotos" }).click();
    const confirm = page.locator(".modal--confirm", { hasText: "Excluir todas as fotos do formando?" });
    const go = confirm.getByRole("button", { name: "Excluir fotos" });
    assert.equal(await go.isDisabled(), true);
    await confirm.getByRole("textbox").fill("EXCLUI");
    assert.equal(await go.isDisabled(), true);
    await confirm.getByRole("textbox").fill(" EXCLUIR ");
    await go.click();
    await page.getByText("6 foto(s) de Thiago Ribeiro excluída(s) da galeria e do armazenamento.").waitFor();
    await panel.waitFor({ state: "detached" });
    assert.equal(session.fakes.state.photos.filter((p) => p.galeria_id === 203).length, 0);
    assert.deepEqual(
      page.problems.filter((p) => !p.includes("Failed to load resource")),
      [],
    );
    await page.close();
  });
});
