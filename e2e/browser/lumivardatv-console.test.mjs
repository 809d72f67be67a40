// The video section in Chromium against the fakes (overlays: a plain browser opens no windows),
// with Playwright's clock driving the 6 s reconciliation: filters, processing videos kept in step
// with the streaming service, categories, the category editor and the video detail.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const CATALOG = "/api/lumivarda-tv/admin";

describe("video section", () => {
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

  const fakes = () => session.fakes;
  const statusCalls = (id) =>
    fakes().requests({ service: "streaming", method: "GET", path: `/api/videos/${id}/status` }).length;
  const videoLoads = () => fakes().requests({ service: "api", method: "GET", path: `${CATALOG}/videos` });
  const writes = () => fakes().ltv.catalogWrites();

  /** The section, signed in, with the page's clock under the test's control. */
  async function section() {
    // the shared sign-in presses again when a busy machine drops the first press
    const page = await signedInPage(session, { setup: (p) => p.clock.install() });
    await page.getByRole("button", { name: "LumivardaTv", exact: true }).click();
    await page
      .getByText("Gestão do streaming: vídeos sob demanda, transmissões ao vivo e as categorias do acervo.")
      .waitFor();
    return page;
  }

  it("sends the filters with the list query", async () => {
    const page = await section();
    await page.locator("[data-video-id='1']").waitFor();
    await page.getByPlaceholder("Buscar por título…").fill("Baile");
    await page.getByLabel("Status").selectOption("ativo");
    await page.getByLabel("Turma").selectOption("0");
    await eventually(
      () => videoLoads().some((r) => r.query === "?q=Baile&status=ativo&codigo_turma_id=0&limit=100&is_live=0"),
      "the filtered query",
    );
    await page.getByLabel("Categoria").selectOption({ label: "Bailes" });
    await eventually(
      () =>
        videoLoads().some(
          (r) => r.query === "?q=Baile&status=ativo&categoria_id=1&codigo_turma_id=0&limit=100&is_live=0",
        ),
      "the category filter",
    );
    await page.close();
  });

  it("a processing video turning READY at 1080p is recorded once and the list reloads; another provider is never asked", async () => {
    fakes().ltv.set({ processingPolls: 0 });
    fakes().ltv.seedStreamingVideo("seed-colacao", { height: 1080, durationSeconds: 95 });
    fakes().ltv.putCatalogVideo({
      id: 40,
      titulo: "Vídeo externo",
      provider: "youtube",
      provider_video_id: "yt-1",
      status: "processando",
      is_publica: 1,
      created_at: "2026-01-01T00:00:00Z",
    });
    const page = await section();
    await eventually(() => writes().length === 1, "the catalog update");
    const base = `${fakes().urls().storage}/objects/ltv/1/seed-colacao`;
    assert.deepEqual(writes()[0], {
      method: "PUT",
      path: "/videos/2",
      body: {
        video_url: `${base}/master.m3u8`,
        video_hls_url: `${base}/master.m3u8`,
        duracao_segundos: 95,
        qualidade: "1080p",
        status: "ativo",
        thumbnail_landscape_url: `${base}/thumbs/poster.jpg`,
      },
    });
    await eventually(() => videoLoads().length === 2, "the reload");
    await page.clock.runFor(12_000);
    await page.locator("[data-video-id='2']").getByText("Oculto").waitFor();
    assert.equal(statusCalls("seed-colacao"), 1);
    assert.equal(statusCalls("yt-1"), 0);
    assert.equal(writes().length, 1);
    await page.close();
  });

  it("FAILED marks the record as failed", async () => {
    fakes().ltv.set({ processingPolls: 0, status: "FAILED" });
    fakes().ltv.seedStreamingVideo("seed-colacao");
    const page = await section();
    await eventually(() => writes().length === 1, "the catalog update");
    assert.deepEqual(writes()[0], { method: "PUT", path: "/videos/2", body: { status: "falha" } });
    await page.locator("[data-video-id='2']").getByText("Falha").waitFor();
    await page.close();
  });

  it("READY without an address is asked again once per 6 s, not at once after its own reload", async () => {
    fakes().ltv.set({ processingPolls: 0, status: "READY_NO_URL" });
    fakes().ltv.seedStreamingVideo("seed-colacao");
    const page = await section();
    await eventually(() => videoLoads().length === 2, "the reload after the first round");
    assert.equal(statusCalls("seed-colacao"), 1);
    for (let round = 2; round <= 3; round++) {
      await page.clock.runFor(6_000);
      await eventually(() => videoLoads().length === round + 1, `the reload after round ${round}`);
      assert.equal(statusCalls("seed-colacao"), round);
    }
    await page.close();
  });

  it("categories: summary, move, hide and delete", async () => {
    const page = await section();
    await page.getByRole("tab", { name: /Categorias/ }).click();
    await page.getByText("3 categorias · 2 vínculos · 1 oculta").waitFor();
    const card = (id) => page.locator(`[data-categoria-id='${id}']`);
    await card(2).getByRole("button", { name: "Subir" }).click();
    await eventually(() => writes().length === 2, "the reorder");
    assert.deepEqual(
      writes().sort((a, b) => a.path.localeCompare(b.path)),
      [
        { method: "PUT", path: "/categorias/1", body: { ordem: 1 } },
        { method: "PUT", path: "/categorias/2", body: { ordem: 0 } },
      ],
    );
    await card(1).getByText("posição 1").waitFor();
    await card(1).getByRole("button", { name: "Ocultar no app" }).click();
    await page.getByText("Categoria oculta no app").waitFor();
    assert.deepEqual(writes()[2], { method: "PUT", path: "/categorias/1", body: { ativo: false } });
    await page.getByPlaceholder("Buscar categoria…").fill("bast");
    assert.equal(await card(3).getByRole("button", { name: "Subir" }).isDisabled(), true);
    await page.getByPlaceholder("Buscar categoria…").fill("");
    await card(3).getByRole("button", { name: "Excluir" }).click();
    await page.getByText("“Bastidores” sai do app e 0 vídeo(s) perdem o vínculo com ela.", { exact: false }).waitFor();
    await page.locator(".modal").getByRole("button", { name: "Excluir" }).click();
    await page.getByText("Categoria excluída").waitFor();
    await card(3).waitFor({ state: "detached" });
    assert.deepEqual(writes()[3], { method: "DELETE", path: "/categorias/3", body: {} });
    await page.close();
  });

  it("the category editor keeps a stored slug on rename and makes one for a new accented name", async () => {
    const page = await section();
    await page.getByRole("tab", { name: /Categorias/ }).click();
    await page.locator("[data-categoria-id='2']").getByRole("button", { name: "Editar" }).click();
    await page.getByPlaceholder("Bastidores da formatura").fill("Colações de grau");
    await page.getByRole("button", { name: "Salvar" }).click();
    await page.getByText("Categoria atualizada").waitFor();
    const [renamed] = writes();
    assert.equal(renamed.body.slug, "colacoes");
    assert.equal(renamed.body.nome, "Colações de grau");
    assert.equal(renamed.body.icon, "school");

    await page.getByRole("button", { name: "Nova categoria" }).click();
    await page.getByPlaceholder("Bastidores da formatura").fill("  Cerimônia & Festa: São João! ");
    await page.getByRole("button", { name: "Salvar" }).click();
    await page.getByText("Categoria criada").waitFor();
    const created = writes()[1];
    assert.equal(created.method, "POST");
    assert.deepEqual(
      {
        slug: created.body.slug,
        nome: created.body.nome,
        ordem: created.body.ordem,
        layout: created.body.layout,
        ativo: created.body.ativo,
      },
      {
        slug: "cerimonia-festa-sao-joao",
        nome: "Cerimônia & Festa: São João!",
        ordem: 3,
        layout: "landscape",
        ativo: true,
      },
    );
    await page.close();
  });

  it("the detail saves with Ctrl+S and deletes the stream before the record; a failed stream deletion keeps it", async () => {
    // the service keeps preparing it: the reconciliation writes nothing here
    fakes().ltv.set({ processingPolls: 1000 });
    fakes().ltv.seedStreamingVideo("seed-baile");
    const page = await section();
    await page.locator("[data-video-id='1']").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("ID no streaming").waitFor();
    const titulo = dialog.locator(".ltv-detail__side input").first();
    await titulo.fill("Baile de gala 2024");
    await dialog.getByText("Alterações não salvas").waitFor();
    await page.keyboard.press("Control+s");
    await page.getByText("Salvo com sucesso.").waitFor();
    assert.equal(writes()[0].body.titulo, "Baile de gala 2024");

    fakes().addRule({
      service: "streaming",
      method: "DELETE",
      status: 500,
      body: { message: "Streaming fora do ar." },
      times: 1,
    });
    await dialog.getByRole("button", { name: "Excluir" }).click();
    await dialog.getByRole("button", { name: "Sim, excluir" }).click();
    await page.getByText("Streaming fora do ar.").waitFor();
    assert.equal(writes().length, 1);

    await dialog.getByRole("button", { name: "Excluir" }).click();
    await dialog.getByRole("button", { name: "Sim, excluir" }).click();
    await page.getByText("Vídeo excluído.").waitFor();
    assert.equal(
      fakes().requests({ service: "streaming", method: "DELETE", path: "/api/videos/seed-baile" }).length,
      2,
    );
    assert.deepEqual(writes()[1], { method: "DELETE", path: "/videos/1", body: {} });
    await page.locator("[data-video-id='1']").waitFor({ state: "detached" });

    // a video of another provider is deleted from the catalog only
    fakes().ltv.putCatalogVideo({
      id: 41,
      titulo: "Externo",
      provider: "youtube",
      provider_video_id: "yt-2",
      status: "ativo",
      video_hls_url: "https://x/y.m3u8",
      is_publica: 1,
    });
    await page.getByRole("button", { name: /Atualizar/ }).click();
    await page.locator("[data-video-id='41']").click();
    await dialog.getByRole("button", { name: "Excluir" }).click();
    await dialog.getByRole("button", { name: "Sim, excluir" }).click();
    await page.getByText("Vídeo excluído.").first().waitFor();
    await eventually(
      () => writes().some((w) => w.method === "DELETE" && w.path === "/videos/41"),
      "the catalog deletion",
    );
    assert.equal(fakes().requests({ service: "streaming", method: "DELETE", path: "/api/videos/yt-2" }).length, 0);
    await page.close();
  });
});
