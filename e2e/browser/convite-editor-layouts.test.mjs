// The invitation pipeline's layout step and the layout library in Chromium against the fake
// backend: which layout opens, model copies, declined switches, saving with the server refusing
// and the later send, library order, deletions the server refuses, and going on to the proofs.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const STATE_KEY = "kestro_uploader_esteira_v1:1";
const LAYOUTS_KEY = "kestro_uploader_convite_layouts_v1:1";
const TEMPLATES = "/api/admin/estudio/convite-templates";

const item = (id, nome) => ({
  id,
  formandoId: Number(id.slice(1)),
  formandoNome: nome,
  nomeConvite: null,
  email: null,
  turmaNome: "Medicina 2026",
  turmaCodigo: "MED26",
  selecaoId: null,
  fotos: [],
  enquadramento: {},
  overrides: {},
  incluir: true,
});

function batch(codigoTurmaId, layoutId = null) {
  return {
    version: 1,
    mode: "convite",
    step: "layout",
    selecaoId: null,
    selecaoResumo: null,
    pastas: [],
    presetId: "builtin.niveis",
    exportQuality: 0.95,
    notificar: true,
    fotos: [],
    entregaId: null,
    galeriaId: null,
    convite: {
      codigoTurmaId,
      turmaNome: "Medicina 2026",
      turmaCodigo: "MED26",
      layoutId,
      itens: [item("u501", "Ana Beatriz Souza"), item("u502", "João Pedro Martins")],
    },
  };
}

describe("convite layout step and library", () => {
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

  const posts = () =>
    session.fakes.requests({ service: "api", path: TEMPLATES }).filter((r) => r.method === "POST").length;
  const stored = async (page, key) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
  const layoutSelect = (page) => page.locator('.convite-layout-step select[aria-label="Layout"]');
  const chosenLayout = async (page) => (await layoutSelect(page).locator("option:checked").textContent()).trim();
  const primary = (page) => page.locator(".esteira__actions .btn--primary");
  const unsavedTag = (page) => page.locator(".convite-tag", { hasText: "alterações não salvas" });

  /** The Esteira opened on the layout step of a batch of the given class. */
  async function layoutStep(codigoTurmaId, { page, keepLayouts = false } = {}) {
    page ??= await signedInPage(session);
    await page.setViewportSize({ width: 1600, height: 1000 });
    await page.evaluate(
      ([sk, lk, state, keep]) => {
        localStorage.setItem(sk, JSON.stringify(state));
        if (!keep) localStorage.removeItem(lk);
      },
      [STATE_KEY, LAYOUTS_KEY, batch(codigoTurmaId), keepLayouts],
    );
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    await page.locator(".convite-palco").waitFor();
    return page;
  }

  it("a class with a server layout opens it clean; one without opens a new unsaved layout; a model becomes a copy for the class", async () => {
    const page = await layoutStep(101);
    await eventually(async () => (await chosenLayout(page)) === "Convite Medicina UFMG 2024", "server layout chosen");
    assert.equal(await primary(page).textContent(), "Continuar para as provas");
    assert.equal(await unsavedTag(page).count(), 0);
    assert.equal((await stored(page, STATE_KEY)).convite.layoutId, "tpl_med");

    // a company model chosen for this class: an unsaved copy named after the class
    await layoutSelect(page).selectOption({ label: "Modelo clássico do estúdio · modelo" });
    await page.getByText("Modelo copiado para esta turma. As alterações não afetam a biblioteca.").waitFor();
    assert.equal(await chosenLayout(page), "Modelo clássico do estúdio · Medicina 2026 (não salvo)");
    await unsavedTag(page).waitFor();
    assert.equal(await primary(page).textContent(), "Salvar e continuar");
    const copyId = (await stored(page, STATE_KEY)).convite.layoutId;
    assert.notEqual(copyId, "tpl_modelo");

    // declining the switch keeps the edited copy and its changes
    await page.getByRole("tab", { name: "Página e arte" }).click();
    await page.locator('.convite-props--pagina input[aria-label="Nome do layout"]').fill("Meu convite editado");
    page.once("dialog", (d) => {
      assert.equal(d.message(), "Há alterações não salvas neste layout. Trocar mesmo assim?");
      void d.dismiss();
    });
    await layoutSelect(page).selectOption({ label: "Convite Medicina UFMG 2024" });
    await eventually(async () => (await chosenLayout(page)) === "Meu convite editado (não salvo)", "edited copy kept");
    await unsavedTag(page).waitFor();
    assert.equal((await stored(page, STATE_KEY)).convite.layoutId, copyId);
    // the model in the library is unchanged
    assert.equal(session.fakes.state.conviteTemplates.find((t) => t.id === 1).nome, "Modelo clássico do estúdio");
    await page.close();

    const fresh = await layoutStep(999);
    await eventually(
      async () => (await chosenLayout(fresh)) === "Convite Medicina 2026 (não salvo)",
      "new default layout",
    );
    await unsavedTag(fresh).waitFor();
    assert.equal(await primary(fresh).textContent(), "Salvar e continuar");
    await fresh.close();
  });

  it("with the server refusing, saving stays on this computer and the next opening sends it; going on stores an unchanged layout, not pending", async () => {
    session.fakes.addRule({
      service: "api",
      method: "POST",
      path: TEMPLATES,
      status: 503,
      body: { message: "Servidor em manutenção." },
    });
    const page = await layoutStep(999);
    await unsavedTag(page).waitFor();
    await page.getByRole("button", { name: "Salvar", exact: true }).click();
    await page
      .getByText("Layout salvo neste computador. Servidor em manutenção.   ele sobe sozinho na próxima tentativa.")
      .waitFor();
    await eventually(
      async () => (await chosenLayout(page)) === "Convite Medicina 2026 · só neste PC",
      "marked local only",
    );
    assert.equal(await unsavedTag(page).count(), 0);
    const id = (await stored(page, STATE_KEY)).convite.layoutId;
    assert.deepEqual((await stored(page, LAYOUTS_KEY)).pendentes, [id]);
    await page.close();

    session.fakes.clearRules();
    const before = posts();
    const again = await layoutStep(999, { keepLayouts: true });
    await eventually(async () => (await chosenLayout(again)) === "Convite Medicina 2026", "sent on the next opening");
    assert.equal(posts(), before + 1);
    assert.deepEqual((await stored(again, LAYOUTS_KEY)).pendentes, []);
    await again.close();

    // an unchanged server layout goes on without a save and is kept here, not pending
    const clean = await layoutStep(101);
    await eventually(async () => (await chosenLayout(clean)) === "Convite Medicina UFMG 2024", "server layout");
    const sent = posts();
    await primary(clean).click();
    await eventually(async () => (await stored(clean, STATE_KEY)).step === "provas", "on to the proofs");
    const local = await stored(clean, LAYOUTS_KEY);
    assert.equal(local.layouts.tpl_med?.serverId, 2);
    assert.deepEqual(local.pendentes, []);
    assert.equal(posts(), sent);
    await clean.close();
  });

  it("a deletion the server refuses is shown and the layout kept; one already gone (404) is deleted", async () => {
    const page = await layoutStep(101);
    await eventually(async () => (await chosenLayout(page)) === "Convite Medicina UFMG 2024", "server layout");
    session.fakes.addRule({
      service: "api",
      method: "DELETE",
      path: `${TEMPLATES}/2`,
      status: 500,
      body: { message: "Exclusão recusada pelo servidor." },
      times: 1,
    });
    page.once("dialog", (d) => {
      assert.equal(d.message(), 'Excluir o layout "Convite Medicina UFMG 2024"?');
      void d.accept();
    });
    await page.locator(".convite-layout__acoes").getByRole("button", { name: "Excluir" }).click();
    await page.getByText("Exclusão recusada pelo servidor.").waitFor();
    assert.equal(await chosenLayout(page), "Convite Medicina UFMG 2024");
    assert.ok(session.fakes.state.conviteTemplates.some((t) => t.id === 2));

    // removed on the server meanwhile: the deletion goes through here
    session.fakes.state.conviteTemplates = session.fakes.state.conviteTemplates.filter((t) => t.id !== 2);
    page.once("dialog", (d) => void d.accept());
    await page.locator(".convite-layout__acoes").getByRole("button", { name: "Excluir" }).click();
    await page.getByText("Layout excluído.").waitFor();
    await eventually(
      async () => (await chosenLayout(page)) === "Convite Medicina 2026 (não salvo)",
      "a new layout for the class",
    );
    await page.close();
  });

  it("library: models first, newest first in each group; a refused deletion keeps the card; a blank name is not saved", async () => {
    const yesterday = new Date(Date.now() - 86_400_000).toISOString();
    const today = new Date().toISOString();
    const t = (id, nome, codigo_turma_id, updated_at) => ({
      id,
      nome,
      descricao: "",
      codigo_turma_id,
      turma_nome: codigo_turma_id ? "Direito PUC-Rio 2024" : null,
      layout: { id: `tpl_${id}`, nome },
      arte_url: null,
      arte_s3_key: null,
      arte_largura: null,
      arte_altura: null,
      thumb_url: null,
      created_at: updated_at,
      updated_at,
    });
    const page = await signedInPage(session);
    await page.evaluate((k) => {
      for (const key of Object.keys(localStorage))
        if (key.startsWith("kestro_uploader_esteira")) localStorage.removeItem(key);
      localStorage.removeItem(k);
    }, LAYOUTS_KEY);
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    await page.locator('.esteira-modes__card[data-mode="layouts"]').click();
    const names = () => page.locator(".convite-biblioteca__nome").allTextContents();
    await eventually(async () => (await names()).length === 2, "the seeded layouts");
    session.fakes.state.conviteTemplates.push(
      t(50, "Modelo de ontem", null, yesterday),
      t(51, "Turma de hoje", 102, today),
    );
    await page.getByRole("button", { name: "Atualizar" }).click();
    await eventually(async () => (await names()).length === 4, "four cards");
    assert.deepEqual(await names(), [
      "Modelo de ontem",
      "Modelo clássico do estúdio",
      "Turma de hoje",
      "Convite Medicina UFMG 2024",
    ]);
    await page.getByRole("button", { name: "De turmas" }).click();
    assert.deepEqual(await names(), ["Turma de hoje", "Convite Medicina UFMG 2024"]);
    await page.getByRole("button", { name: "Todos" }).click();
    await page.getByPlaceholder("Buscar layout…").fill("direito");
    assert.deepEqual(await names(), ["Turma de hoje"]);
    await page.getByPlaceholder("Buscar layout…").fill("");

    session.fakes.addRule({
      service: "api",
      method: "DELETE",
      path: `${TEMPLATES}/50`,
      status: 500,
      body: { message: "Exclusão recusada pelo servidor." },
      times: 1,
    });
    page.once("dialog", (d) => {
      assert.equal(d.message(), 'Excluir o layout "Modelo de ontem"? Isso não afeta os convites já gerados.');
      void d.accept();
    });
    await page
      .locator('.convite-biblioteca__card[data-layout="tpl_50"]')
      .getByRole("button", { name: "Excluir" })
      .click();
    await page.getByText("Exclusão recusada pelo servidor.").waitFor();
    assert.equal(await page.locator('.convite-biblioteca__card[data-layout="tpl_50"]').count(), 1);

    await page.locator(".esteira__actions .btn--primary", { hasText: "Novo modelo" }).click();
    await page.getByPlaceholder("Nome do layout").fill("   ");
    await page.getByRole("button", { name: "Salvar", exact: true }).click();
    await page.getByText("Dê um nome ao layout antes de salvar.").waitFor();
    const sent = posts();
    await page.getByPlaceholder("Nome do layout").fill("Modelo novo");
    await page.locator(".esteira__actions .btn--primary", { hasText: "Salvar layout" }).click();
    await page.getByText("Layout salvo e disponível para toda a equipe.").waitFor();
    assert.equal(posts(), sent + 1);
    await page.locator(".esteira__actions .btn--primary", { hasText: "Salvo" }).waitFor();
    await page.close();
  });
});
