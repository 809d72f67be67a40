// The Esteira in a plain browser against the fake backend: the selection list (debounced search,
// pages), picking a selection and resuming after a reload, and the new-gallery form.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const STATE_KEY = "kestro_uploader_esteira_v1:1";

describe("esteira", () => {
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

  async function openEsteira(page) {
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
  }

  /** A signed-in page whose Esteira starts from nothing stored. */
  async function freshPage() {
    const page = await signedInPage(session);
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage))
        if (k.startsWith("kestro_uploader_esteira")) localStorage.removeItem(k);
    });
    return page;
  }

  const listCalls = () =>
    session.fakes.requests({ service: "api", path: "/api/admin/estudio/selecoes-esteira" }).map((r) => r.query);

  it("searches finished selections 350 ms after the last key and pages through them", async () => {
    const page = await freshPage();
    await openEsteira(page);
    const base = session.fakes.state.selecoes.find((s) => s.id === 303);
    // 32 finished selections in all, whatever other screens seeded
    const isFinished = (s) => ["concluida", "concluída", "finalizada"].includes(String(s.status ?? "").toLowerCase());
    const seeded = session.fakes.state.selecoes.filter(isFinished).length;
    for (let i = 0; i < 32 - seeded; i++) {
      session.fakes.state.selecoes.push({
        ...base,
        id: 5000 + i,
        formando_nome: `Formando Extra ${String(i + 1).padStart(2, "0")}`,
        fotos: [],
      });
    }
    session.fakes.state.selecoes.push({
      ...base,
      id: 5100,
      formando_nome: "Não Concluída",
      status: "EmSelecao",
      fotos: [],
    });
    await page.getByRole("button", { name: /Esteira do Estúdio/ }).click();
    await page.getByRole("heading", { name: "Escolha a seleção" }).waitFor();
    await page.getByText("Página 1 de 2 · 32 seleção(ões)").waitFor();
    // the page's label can show before its rows do
    await eventually(async () => (await page.locator(".esteira-selecao").count()) === 24, "24 rows", 60_000);
    // a busy machine can still be settling the first list when the press lands: press again
    // while page 1 is what shows
    const page2 = page.getByText("Página 2 de 2 · 32 seleção(ões)");
    await eventually(
      async () => {
        if (await page2.isVisible()) return true;
        const next = page.getByRole("button", { name: /Próxima/ });
        if ((await page.getByText("Página 1 de 2 · 32 seleção(ões)").isVisible()) && (await next.isEnabled()))
          await next.click({ timeout: 2_000 }).catch(() => {});
        return page2
          .waitFor({ timeout: 5_000 })
          .then(() => true)
          .catch(() => false);
      },
      "page 2 of the finished selections",
      90_000,
    );
    // the page's label can show before its rows do
    await eventually(async () => (await page.locator(".esteira-selecao").count()) === 8, "8 rows", 60_000);
    assert.ok(listCalls().includes("?page=2&page_size=24"));

    const before = listCalls().length;
    await page
      .getByPlaceholder("Buscar por formando, turma ou nº da seleção…")
      .pressSequentially("Esteves", { delay: 60 });
    await page.locator(".esteira-selecao").filter({ hasText: "Bruno Esteves" }).waitFor();
    await eventually(
      () =>
        page
          .locator(".esteira-selecao")
          .count()
          .then((n) => n === 1),
      "one match",
    );
    const searched = listCalls().slice(before);
    assert.deepEqual(searched, ["?search=Esteves&page=1&page_size=24"]);
    assert.equal(await page.locator(".esteira-pager").count(), 0);

    await page.getByPlaceholder("Buscar por formando, turma ou nº da seleção…").fill("ninguém");
    await page.getByText("Nenhuma seleção encontrada").waitFor();
    await page.getByText("Tente outro termo de busca.").waitFor();
    await page.close();
  });

  it("picking a selection fills the Esteira with the chosen photos, and a reload resumes the step", async () => {
    const page = await freshPage();
    await openEsteira(page);
    await page.getByRole("button", { name: /Esteira do Estúdio/ }).click();
    await page.locator(".esteira-selecao").filter({ hasText: "Bruno Esteves" }).click();
    await page.getByRole("heading", { name: "Onde estão os originais?" }).waitFor();
    await page.getByText("Esta seleção já tem a entrega #403").waitFor();
    const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY));
    assert.equal(stored.mode, "estudio");
    assert.equal(stored.step, "fontes");
    assert.equal(stored.selecaoId, 303);
    assert.equal(stored.entregaId, 403);
    assert.deepEqual(
      stored.fotos.map((f) => [f.nomeArquivo, f.fonte.tipo, f.decisao]),
      ["EST_001.JPG", "EST_002.JPG", "EST_003.JPG", "EST_004.JPG"].map((n) => [n, "s3", "editar"]),
    );
    assert.equal(stored.selecaoResumo.formandoNome, "Bruno Esteves");
    // without local folders every photo comes from the cloud copy
    await page.locator(".esteira-counters").filter({ hasText: "4 da nuvem" }).waitFor();
    assert.equal(await page.locator(".esteira-card").count(), 4);

    await page.reload();
    await page.locator(".usermenu__name").waitFor();
    await openEsteira(page);
    await page.getByRole("heading", { name: "Onde estão os originais?" }).waitFor();
    await page.locator(".esteira__summary").filter({ hasText: "Bruno Esteves" }).waitFor();
    assert.equal(await page.locator(".esteira__step.is-active").textContent(), "2 Originais");
    assert.equal(await page.locator(".esteira__step.is-done").count(), 1);
    // the step bar reaches back to the selection
    await page.locator(".esteira__step").first().click();
    await page.getByRole("heading", { name: "Escolha a seleção" }).waitFor();
    await page.locator(".esteira-selecao.is-active").filter({ hasText: "Bruno Esteves" }).waitFor();

    await page.getByRole("button", { name: "Nova esteira" }).click();
    await page.getByRole("heading", { name: "O que você quer editar?" }).waitFor();
    assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY)).mode, null);
    await page.close();
  });

  it("the gallery form: classes searched, plans behind the restriction, every change kept", async () => {
    const page = await freshPage();
    const state = {
      version: 1,
      mode: "galeria",
      step: "dados",
      selecaoId: null,
      selecaoResumo: null,
      pastas: ["/fotos/festa"],
      fotos: [1, 2].map((i) => ({
        selecaoFotoId: i,
        nomeArquivo: `IMG_${i}.JPG`,
        urlThumbnail: null,
        urlOriginal: null,
        fonte: { tipo: "jpeg-local", localPath: `/fotos/festa/IMG_${i}.JPG` },
        adj: null,
        decisao: i === 2 ? "excluir" : "editar",
      })),
    };
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STATE_KEY, JSON.stringify(state)]);
    await openEsteira(page);
    await page.getByRole("heading", { name: "Dados da galeria" }).waitFor();
    await page.getByText("As 1 foto(s) aprovadas serão exportadas em alta").waitFor();
    const primary = page.locator(".esteira__actions .btn--primary");
    assert.equal(await primary.textContent(), "Criar galeria e enviar 1 foto(s)");
    assert.equal(await primary.isDisabled(), true);
    assert.equal(await primary.getAttribute("title"), "Informe o nome e a turma da galeria");

    await page.getByPlaceholder("Ex.: Sessão de Formatura Turma 2025").fill("Festa da Turma");
    await page.getByRole("button", { name: /Seleção \+ Pedido/ }).click();
    assert.equal(await page.getByText("Restringir por plano").count(), 0);
    const turma = page.getByRole("combobox", { name: "Turma" });
    await turma.fill("Direito");
    await page.getByRole("option", { name: /^Direito PUC-Rio 2024/ }).click();
    await page.getByText("Restringir por plano").click();
    await page.getByText("Planos com acesso").waitFor();
    const first = page.locator(".esteira-galeria-form .esteira-field .esteira-check").first();
    await first.waitFor();
    await first.locator("input").check();
    await page.locator("select").selectOption("party");
    await eventually(() => primary.isEnabled(), "the primary button enabled");

    const draft = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY)).galeriaDraft;
    assert.equal(draft.nome, "Festa da Turma");
    assert.equal(draft.categoria, "selecao-pedido");
    assert.equal(draft.turmaId, 102);
    assert.equal(draft.restricaoAtiva, true);
    assert.equal(draft.tipo, "party");
    assert.equal(draft.planos.length, 1);
    assert.ok(session.fakes.requests({ service: "api", path: "/api/galerias-admin/planos-disponiveis" }).length >= 1);

    // clearing the class drops the restriction and the plans
    await page.locator(".esteira-galeria-form").getByRole("button", { name: "Limpar" }).first().click();
    await eventually(
      async () =>
        JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY)).galeriaDraft.turmaId === null,
      "class cleared",
    );
    const cleared = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY)).galeriaDraft;
    assert.deepEqual([cleared.restricaoAtiva, cleared.planos], [false, []]);
    await page.close();
  });
});
