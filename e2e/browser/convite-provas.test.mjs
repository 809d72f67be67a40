// The invitation proofs and the output form in Chromium against the fake backend: cards marked for
// a missing high-resolution photo and for a photo that did not load, the adjustment dialog writing
// framing and per-invitation texts into the batch, clearing every adjustment; the output form's
// checks (no destination, no folder, an invitation larger than the sheet) and its number fields.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const SCOPE = "1";
const STATE_KEY = `kestro_uploader_esteira_v1:${SCOPE}`;
const LAYOUTS_KEY = `kestro_uploader_convite_layouts_v1:${SCOPE}`;
const LAYOUT_ID = "tpl_provas";

describe("invitation proofs and output form", () => {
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

  /** The Esteira opened at `step` with a batch of three and a stored layout (page patch applied). */
  async function openAt(step, { pagina = {}, layoutId = LAYOUT_ID } = {}) {
    const page = await signedInPage(session);
    const storage = session.fakes.urls().storage;
    await page.evaluate(
      ({ STATE_KEY, LAYOUTS_KEY, LAYOUT_ID, layoutId, step, pagina, storage }) => {
        for (const k of Object.keys(localStorage))
          if (k.startsWith("kestro_uploader_esteira") || k.startsWith("kestro_uploader_convite"))
            localStorage.removeItem(k);
        const photo = {
          id: "el_foto",
          nome: "Foto do formando",
          tipo: "foto",
          x: 10,
          y: 10,
          largura: 80,
          altura: 100,
          indiceFoto: 0,
          zoom: 1,
          offsetX: 0,
          offsetY: 0,
        };
        const nome = {
          id: "el_nome",
          nome: "Nome",
          tipo: "texto",
          texto: "{nome_convite}",
          x: 10,
          y: 116,
          largura: 80,
          altura: 14,
        };
        const data = {
          id: "el_data",
          nome: "Data",
          tipo: "texto",
          texto: "{Data_Evento} · {turma} · {nome_convite}",
          x: 10,
          y: 131,
          largura: 80,
          altura: 8,
        };
        const layout = {
          version: 1,
          id: LAYOUT_ID,
          serverId: null,
          nome: "Modelo das provas",
          pagina: { largura: 100, altura: 150, dpi: 300, sangria: 0, fundo: "#ffffff", marcasCorte: false, ...pagina },
          elementos: [photo, nome, data],
          campos: [{ chave: "data_evento", label: "Data do evento", valor: "12/12" }],
          padraoNomeArquivo: "{indice}-{nome}",
        };
        localStorage.setItem(
          LAYOUTS_KEY,
          JSON.stringify({ version: 1, layouts: { [LAYOUT_ID]: layout }, pendentes: [] }),
        );
        const foto = (nomeArquivo, url, thumbUrl) => [{ fotoId: 1, nomeArquivo, url, thumbUrl, origem: "selecao" }];
        const item = (id, formandoNome, fotos) => ({
          id,
          formandoId: 1,
          formandoNome,
          nomeConvite: null,
          email: null,
          turmaNome: "Medicina UFMG 2024",
          turmaCodigo: null,
          selecaoId: 1,
          fotos,
          enquadramento: {},
          overrides: {},
          incluir: true,
        });
        const itens = [
          item(
            "u1",
            "Ana Beatriz Souza",
            foto(
              "ANA_001.jpg",
              `${storage}/objects/selecoes/301/8001-original.png`,
              `${storage}/objects/selecoes/301/8001-thumb.png`,
            ),
          ),
          item("u2", "Bruno Lima", foto("BRU_001.jpg", "", `${storage}/objects/selecoes/301/8002-thumb.png`)),
          item("u3", "Caio Prado", foto("nao-carrega.png", "http://127.0.0.1:9/nao-carrega.png", "")),
          { ...item("u4", "Fora do lote", []), incluir: false },
        ];
        localStorage.setItem(
          STATE_KEY,
          JSON.stringify({
            version: 1,
            mode: "convite",
            step,
            selecaoId: null,
            fotos: [],
            pastas: [],
            convite: { codigoTurmaId: 101, turmaNome: "Medicina UFMG 2024", turmaCodigo: "MED", layoutId, itens },
          }),
        );
      },
      { STATE_KEY, LAYOUTS_KEY, LAYOUT_ID, layoutId, step, pagina, storage },
    );
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    return page;
  }
  const stored = async (page) =>
    JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STATE_KEY)).convite.itens;
  const toast = (page, text) => page.locator(".toast").filter({ hasText: text }).first().waitFor();

  it("proofs: three cards, the thumbnail-only one and the one that did not load are marked; search keeps the rest out", async () => {
    const page = await openAt("provas");
    await page.getByRole("heading", { name: "Provas dos convites" }).waitFor();
    await page.getByText("3 convite(s) montados com o layout").waitFor();
    assert.equal(await page.locator(".convite-prova").count(), 3);
    const card = (id) => page.locator(`.convite-prova[data-item="${id}"]`);
    await card("u3").locator(".convite-prova__tag--falha", { hasText: "falha ao carregar" }).waitFor();
    await eventually(async () => (await card("u3").getAttribute("class")).includes("has-falha"), "failed card marked");
    assert.equal(await card("u1").locator(".convite-prova__tag--falha").count(), 0);
    assert.deepEqual(await card("u2").locator(".convite-prova__tag").allTextContents(), ["sem alta"]);
    const aviso = page.locator(".convite-provas__aviso");
    assert.match(await aviso.textContent(), /^1 convite\(s\) sem foto em alta\./);
    assert.equal(await aviso.getAttribute("title"), "Bruno Lima");
    // the quality switch
    await page.getByRole("button", { name: "Provas em alta" }).click();
    await page.getByRole("button", { name: "Provas rápidas" }).waitFor();
    await page.getByPlaceholder("Buscar formando…").fill("CAIO");
    await eventually(async () => (await page.locator(".convite-prova").count()) === 1, "one card");
    // the card keeps its place in the whole batch (the number its print file gets)
    assert.deepEqual(
      [
        await page.locator(".convite-prova").getAttribute("data-item"),
        await page.locator(".convite-prova").getAttribute("data-indice"),
      ],
      ["u3", "3"],
    );
    assert.equal(await page.getByRole("button", { name: "Gerar 3 convite(s)" }).isEnabled(), true);
    await page.close();
  });

  it("the adjustment dialog writes framing and texts into the item; clearing all empties them", async () => {
    const page = await openAt("provas");
    await page.locator('.convite-prova[data-item="u1"]').click();
    const dialog = page.getByRole("dialog", { name: "Ana Beatriz Souza" });
    await dialog.getByRole("heading", { name: "Foto do formando" }).waitFor();
    await dialog.getByText("ANA_001.jpg").waitFor();
    // variables of the texts, lower-cased, once each, in order of first use, with their labels
    assert.deepEqual(await dialog.locator(".convite-ajuste__campo > span").allTextContents(), [
      "Nome escolhido para o convite · {nome_convite}",
      "Data do evento · {data_evento}",
      "Nome da turma · {turma}",
    ]);
    await dialog.getByLabel("Zoom").fill("1.5");
    await dialog.getByText("150%").waitFor();
    await eventually(
      async () =>
        JSON.stringify((await stored(page))[0].enquadramento) ===
        JSON.stringify({ el_foto: { zoom: 1.5, offsetX: 0, offsetY: 0 } }),
      "framing stored",
    );
    await dialog.getByLabel("Horizontal").fill("-0.25");
    await eventually(async () => (await stored(page))[0].enquadramento.el_foto.offsetX === -0.25, "offset stored");
    await dialog.getByTitle("Voltar ao enquadramento do layout").click();
    await eventually(async () => Object.keys((await stored(page))[0].enquadramento).length === 0, "framing reset");
    const campo = dialog.locator('.convite-ajuste__campo[data-var="nome_convite"] input');
    assert.equal(await campo.getAttribute("placeholder"), "valor padrão");
    await campo.fill("Aninha");
    await eventually(async () => (await stored(page))[0].overrides.nome_convite === "Aninha", "override stored");
    await campo.fill("   ");
    await eventually(async () => !("nome_convite" in (await stored(page))[0].overrides), "blank removes the override");
    await campo.fill("Aninha");
    await dialog.getByLabel("Zoom").fill("2");
    await dialog.getByRole("button", { name: "Concluir ajuste" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator('.convite-prova[data-item="u1"] .convite-prova__tag', { hasText: "ajustado" }).waitFor();

    // a graduate without the slot's photo says so
    await page.locator('.convite-prova[data-item="u3"]').click();
    const caio = page.getByRole("dialog", { name: "Caio Prado" });
    await caio.getByText("nao-carrega.png").waitFor();
    await caio.getByRole("button", { name: "Fechar" }).click();

    await page.getByRole("button", { name: "↺ Limpar todos os ajustes" }).click();
    await eventually(
      async () =>
        (await stored(page)).every(
          (i) => Object.keys(i.enquadramento).length === 0 && Object.keys(i.overrides).length === 0,
        ),
      "all cleared",
    );
    await eventually(
      async () => (await page.getByRole("button", { name: "↺ Limpar todos os ajustes" }).count()) === 0,
      "button gone",
    );
    await page.close();
  });

  it("output form: no destination, no folder, and an invitation larger than the sheet are refused before rendering", async () => {
    // 200 × 290 mm with 3 mm bleed: 206 × 296 mm, more than A4 less one 10 mm margin
    const page = await openAt("saida", { pagina: { largura: 200, altura: 290, sangria: 3, dpi: 100 } });
    await page.getByRole("heading", { name: "Saída dos convites" }).waitFor();
    await page.getByText("200×290 mm a 100 dpi").waitFor();
    const dest = (key) => page.locator(`.convite-saida__dest[data-dest="${key}"] legend input`);
    const gerar = page.getByRole("button", { name: "Gerar 3 convite(s)" });

    await page.getByText("nenhuma pasta escolhida").waitFor();
    await gerar.click();
    await toast(page, "Escolha a pasta de destino.");
    await dest("pasta").uncheck();
    await gerar.click();
    await toast(page, "Escolha pelo menos um destino.");

    await dest("pdf").check();
    const pdf = page.locator('.convite-saida__dest[data-dest="pdf"]');
    await pdf.locator("select").first().selectOption("folha");
    await pdf.getByText("O convite não cabe nesta folha.").waitFor();
    await gerar.click();
    await toast(page, "Escolha uma folha maior ou uma página por convite.");
    assert.equal(await page.locator(".convite-saida").getAttribute("data-phase"), "idle");
    await pdf.locator("select").nth(1).selectOption("A3 retrato");
    await pdf.getByText("Cabem 1 convite(s) por folha (1 × 1) — 3 folha(s).").waitFor();

    // number fields: emptied keeps the last value, leaving clamps to the range
    const margem = pdf.getByLabel("Margem");
    await margem.fill("");
    await pdf.getByText("Cabem 1 convite(s) por folha (1 × 1) — 3 folha(s).").waitFor();
    await margem.fill("500");
    await margem.blur();
    await eventually(async () => (await margem.inputValue()) === "50", "margin clamped to 50");
    // 206 × 296 mm still fits A3 (297 × 420) less 50 mm
    await pdf.getByText("Cabem 1 convite(s) por folha (1 × 1) — 3 folha(s).").waitFor();
    await margem.fill("0");
    await margem.blur();
    const espaco = pdf.getByLabel("Espaço entre");
    await espaco.fill("-4");
    await espaco.blur();
    await eventually(async () => (await espaco.inputValue()) === "0", "gap clamped to 0");
    await page.close();
  });

  it("without the batch's layout both steps say so", async () => {
    const page = await openAt("provas", { layoutId: "tpl_inexistente" });
    await page.getByRole("heading", { name: "Layout não encontrado" }).waitFor();
    await page.getByText("Volte à etapa anterior e escolha (ou salve) o layout da turma.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Gerar 3 convite(s)" }).isDisabled(), true);
    await page.close();
    const saida = await openAt("saida", { layoutId: "tpl_inexistente" });
    await saida.getByText("Volte à etapa de Layout e salve o layout da turma.").waitFor();
    await saida.close();
  });
});
