// The gallery windows of the real application: "Nova galeria" opens its own window (a second
// click focuses it), creating there closes it and the main window chooses and lists the new
// gallery; the edit window saves and the main window reloads.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

describe("gallery windows", { skip: needsSessionBus }, () => {
  let env;
  let app;
  before(async () => {
    env = await startSignedInApp();
    app = env.app;
  });
  after(async () => {
    await env?.stop();
  });

  const text = (css) => app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
  const hasWindow = (label, present = true) => app.waitFor(async () => (await app.windowLabels()).includes(label) === present, 20000);

  it("creates a gallery in its own window; the main window chooses and lists it", async () => {
    await app.waitFor(async () => (await text("[data-testid=galerias-count]")) === "5", 20000);
    await app.click('.gal-sidebar button[title="Nova galeria"]');
    await hasWindow("child-nova-galeria");
    await app.click('.gal-sidebar button[title="Nova galeria"]');
    assert.equal((await app.windowLabels()).filter((l) => l === "child-nova-galeria").length, 1);
    assert.equal(await app.execute("return document.querySelectorAll('.modal').length"), 0);

    await app.inWindow("child-nova-galeria", async () => {
      await app.type('input[placeholder="Ex.: Sessão de Formatura Turma 2025"]', "Formatura na janela");
      await app.waitFor(() => app.execute("const b = document.querySelector('[role=combobox]'); return b && !b.disabled;"));
      await app.type("[role=combobox]", "Medicina");
      await app.click("[role=option]");
      await app.waitFor(async () => (await app.execute("return document.querySelector('[role=combobox]').placeholder")).startsWith("Medicina UFMG 2024"));
      await app.execute("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Criar galeria').click()");
    });
    await hasWindow("child-nova-galeria", false);
    await app.waitFor(async () => (await text("[data-testid=galeria-escolhida]")) === "Formatura na janela", 20000);
    await app.waitFor(async () => (await text("[data-testid=galerias-count]")) === "6");
    assert.match(await text(".gal-sidebar .gal-row.is-active"), /Formatura na janela/);
    const created = env.fakes.state.galerias.at(-1);
    assert.deepEqual([created.nome, created.codigo_turma_id], ["Formatura na janela", 101]);
  });

  it("saves in the edit window; the main window reloads", async () => {
    const id = env.fakes.state.galerias.at(-1).id;
    await app.execute("[...document.querySelectorAll('.gal-view-pending button')].find((b) => b.textContent.includes('Editar')).click()");
    const label = `child-editar-galeria-${id}`;
    await hasWindow(label);
    const listsBefore = env.fakes.requests({ service: "api", path: "/api/galerias-admin/galerias" }).length;
    await app.inWindow(label, async () => {
      const field = 'input[placeholder="Ex.: Sessão de Formatura   Turma 2025"]';
      await app.waitFor(async () => (await app.execute(`return document.querySelector('${field}')?.value`)) === "Formatura na janela");
      await app.type(field, "Formatura renomeada");
      await app.waitFor(() => app.execute("const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Salvar alterações'); return b && !b.disabled;"));
      await app.execute("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Salvar alterações').click()");
    });
    await hasWindow(label, false);
    await app.waitFor(async () => (await text("[data-testid=galeria-escolhida]")) === "Formatura renomeada", 20000);
    assert.ok(env.fakes.requests({ service: "api", path: "/api/galerias-admin/galerias" }).length > listsBefore);
    assert.equal(env.fakes.state.galerias.find((g) => g.id === id).nome, "Formatura renomeada");
  });
});
