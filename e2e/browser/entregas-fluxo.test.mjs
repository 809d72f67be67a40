// One selection from its creation to its delivery, in a plain browser against the fake backend:
// a new selection gets three JPEGs (a RAW file refused, a name that differs only in case skipped),
// goes to the graduate, comes back with two photos chosen, goes through production to the
// finishing column, gets one of the two chosen files in its delivery, and is finished with the
// question about the missing one. Entregas then lists the delivery as delivered.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { ensureKanban } from "../fakes/studio/kanban.mjs";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const ES = "/api/admin/estudio";

function jpeg(dir, name, i) {
  const file = join(dir, name);
  execFileSync("convert", ["-size", "1200x900", `xc:rgb(${(i * 60) % 256},${(i * 90) % 256},120)`, file]);
  return file;
}

describe("a selection from creation to delivery", () => {
  let session;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "kestro-entrega-fluxo-"));
    session = await startSession();
    await session.fakes.reset();
  });
  after(async () => {
    await session?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const state = () => session.fakes.state;
  const writes = () =>
    session.fakes
      .requests({ service: "api" })
      .filter((r) => r.method !== "GET")
      .map((r) => `${r.method} ${r.path}`);

  it("creates, uploads, selects, produces, delivers and lists it as Entregue", async () => {
    const page = await signedInPage(session);
    ensureKanban(state());

    // a new selection from today's appointment of João Pedro
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.getByRole("button", { name: "Nova seleção" }).first().click();
    const form = page.getByRole("dialog", { name: "Nova Seleção" });
    await form.locator("button", { hasText: "JOÃO PEDRO MARTINS" }).first().click();
    await form.getByRole("button", { name: "Criar seleção" }).click();
    await form.waitFor({ state: "detached" });
    await page.getByTestId("selecao-aberta").getByText("João Pedro Martins").waitFor();
    const sel = state().selecoes.find((s) => s.formando_nome === "João Pedro Martins" && s.agendamento_id === 606);
    assert.ok(sel, "the selection was created");

    // three JPEGs and a RAW file; the RAW one is not taken
    const files = [jpeg(dir, "JPM_001.jpg", 1), jpeg(dir, "JPM_002.jpg", 2), jpeg(dir, "JPM_003.jpg", 3)];
    const raw = join(dir, "JPM_004.CR2");
    writeFileSync(raw, Buffer.alloc(2048, 7));
    const input = page.locator(".seld .dropzone input[type=file]");
    await input.setInputFiles([...files, raw]);
    await page.locator(".toast", { hasText: "3 arquivos enviados" }).first().waitFor({ timeout: 60_000 });
    await eventually(() => sel.fotos.length === 3, "three photos in the selection");
    await page.getByText("Fotos da seleção (3)").waitFor();
    assert.deepEqual(sel.fotos.map((f) => f.nome_arquivo).sort(), ["JPM_001.jpg", "JPM_002.jpg", "JPM_003.jpg"]);
    const asked = (what) =>
      session.fakes.requests({ service: "api" }).filter((r) => r.path === `${ES}/selecoes/${sel.id}/${what}`).length;
    assert.equal(asked("presigned-urls"), 3);
    assert.equal(asked("confirm-s3"), 3);

    // the same name in other letters is skipped
    const clash = jpeg(dir, "jpm_002.JPG", 9);
    await input.setInputFiles([]);
    await input.setInputFiles([clash]);
    await page.locator(".toast", { hasText: "1 já existe e foi ignorado" }).first().waitFor();
    assert.equal(asked("presigned-urls"), 3);

    // to the graduate, who chooses two
    await page.getByRole("button", { name: "Enviar para seleção" }).click();
    await page.getByRole("button", { name: "Concluir seleção" }).waitFor();
    for (const f of sel.fotos)
      f.selecionada = f.nome_arquivo === "JPM_001.jpg" || f.nome_arquivo === "JPM_003.jpg" ? 1 : 0;
    sel.fotos_selecionadas = 2;
    await page.getByRole("button", { name: "Concluir seleção" }).click();
    await page.getByRole("button", { name: "Reabrir seleção" }).waitFor();
    await page.getByRole("button", { name: "Enviar para produção" }).click();
    await page.getByText("Seleção enviada para a produção.").waitFor();

    // production: the card goes to the finishing column and offers the delivery
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    const card = page.locator("[data-testid=kb-card]", { hasText: "João Pedro Martins" });
    await card.waitFor();
    await page.getByTitle("Carregando dados das seleções").waitFor({ state: "detached" });
    const finishing = page
      .locator("[data-testid=kb-coluna]", { has: page.locator(".kb-col__title", { hasText: /^Pronto para entrega$/ }) })
      .locator(".kb-col__cards");
    const box = await finishing.boundingBox();
    await card.dragTo(finishing, { targetPosition: { x: 40, y: box.height - 12 } });
    await eventually(
      () => state().kanban.cards.find((c) => c.selecao_id === sel.id)?.coluna_id === 74,
      "the card in the finishing column",
    );
    await card.getByRole("button", { name: "Enviar p/ Entrega" }).click();
    const detail = page.getByRole("dialog", { name: "João Pedro Martins" });
    await detail
      .getByTestId("pd-entrega-titulo")
      .getByText("(0 foto(s) enviada(s) · 0/2 selecionadas)", { exact: false })
      .waitFor();
    const entregas = () => state().entregas.filter((e) => e.selecao_id === sel.id);
    assert.equal(entregas().length, 1);
    assert.equal(state().kanban.log.filter((l) => l.op === "preparar-entrega").length, 1);

    // one of the two chosen files arrives; finishing asks about the other
    await detail.locator(".dropzone input[type=file]").setInputFiles([jpeg(dir, "JPM_001.jpg", 5)]);
    await detail
      .getByTestId("pd-entrega-titulo")
      .getByText("(1 foto(s) enviada(s) · 1/2 selecionadas)", { exact: false })
      .waitFor({ timeout: 60_000 });
    await detail.getByRole("button", { name: "Finalizar Entrega" }).click();
    const ask = page.locator(".modal--confirm", { hasText: "Finalizar com pendências" });
    await ask.getByText("JPM_003.jpg", { exact: false }).waitFor();
    assert.match(await ask.textContent(), /Ainda faltam 1 foto\(s\)/);
    await ask.getByRole("button", { name: "Finalizar mesmo assim" }).click();
    await page.getByText("Entrega finalizada", { exact: true }).waitFor();
    await card.waitFor({ state: "detached" });
    const [entrega] = entregas();
    assert.equal(entrega.status, "Entregue");
    assert.equal(entrega.notificacoes, 1);
    const w = writes();
    const at = (call) => w.indexOf(call);
    assert.ok(at(`POST ${ES}/entregas/${entrega.id}/notificar`) >= 0);
    assert.ok(at(`POST ${ES}/entregas/${entrega.id}/notificar`) < at(`PUT ${ES}/entregas/${entrega.id}`));
    assert.ok(at(`PUT ${ES}/entregas/${entrega.id}`) < at(`POST ${ES}/kanban/dar-baixa/${sel.id}`));

    // Entregas lists it as delivered
    await page.getByRole("button", { name: "Entregas", exact: true }).click();
    const row = page.locator(".ent-sidebar [data-testid=ent-row]", { hasText: "João Pedro Martins" });
    await row.getByText("Entregue · 1 fotos").waitFor();
    await page.getByRole("button", { name: "Entregues" }).click();
    await page
      .getByTestId("ent-card")
      .filter({ hasText: "João Pedro Martins" })
      .locator(".status-badge", { hasText: "Entregue" })
      .waitFor();
    await row.click();
    await page.getByTestId("ent-selecionadas").getByText("1/2").waitFor();
    await page.getByTestId("conferencia").getByText("Faltam", { exact: false }).waitFor();
    await page.close();
  });
});
