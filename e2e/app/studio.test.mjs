// The studio's child windows in the real application: "Nova galeria" opens its own window (a
// second click focuses it), creating there closes it and the main window chooses and lists the
// new gallery; the edit window saves and the main window reloads; an appointment opens in its
// window and a status change there reloads the main window's day; the new-selection window
// creates, closes, and the main window opens the new selection.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

describe("studio windows", { skip: needsSessionBus }, () => {
  let env;
  let app;
  before(async () => {
    env = await startSignedInApp();
    app = env.app;
  });
  after(async () => {
    await env?.stop();
  });

  const text = (css) =>
    app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
  const hasWindow = (label, present = true) =>
    app.waitFor(async () => (await app.windowLabels()).includes(label) === present);
  /** Waits for a child window to close; when it stays, fails with what its page shows. */
  const closedOrExplain = async (label) => {
    try {
      await hasWindow(label, false);
    } catch (e) {
      const shown = await app
        .inWindow(label, () => app.execute("return document.body.innerText"))
        .catch((err) => String(err));
      throw new Error(`${label} stayed open showing: ${shown}`, { cause: e });
    }
  };

  it("creates a gallery in its own window; the main window chooses and lists it", async () => {
    await app.waitFor(async () => (await text("[data-testid=galerias-count]")) === "5");
    await app.click('.gal-sidebar button[title="Nova galeria"]');
    await hasWindow("child-nova-galeria");
    await app.click('.gal-sidebar button[title="Nova galeria"]');
    assert.equal((await app.windowLabels()).filter((l) => l === "child-nova-galeria").length, 1);
    assert.equal(await app.execute("return document.querySelectorAll('.modal').length"), 0);

    await app.inWindow("child-nova-galeria", async () => {
      await app.type('input[placeholder="Ex.: Sessão de Formatura Turma 2025"]', "Formatura na janela");
      await app.waitFor(() =>
        app.execute("const b = document.querySelector('[role=combobox]'); return b && !b.disabled;"),
      );
      await app.type("[role=combobox]", "Medicina");
      await app.click("[role=option]");
      await app.waitFor(async () =>
        (await app.execute("return document.querySelector('[role=combobox]').placeholder")).startsWith(
          "Medicina UFMG 2024",
        ),
      );
      await app.execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Criar galeria').click()",
      );
    });
    await closedOrExplain("child-nova-galeria");
    await app.waitFor(async () => (await text("[data-testid=galeria-escolhida]")) === "Formatura na janela");
    await app.waitFor(async () => (await text("[data-testid=galerias-count]")) === "6");
    assert.match(await text(".gal-sidebar .gal-row.is-active"), /Formatura na janela/);
    const created = env.fakes.state.galerias.at(-1);
    assert.deepEqual([created.nome, created.codigo_turma_id], ["Formatura na janela", 101]);
  });

  it("saves in the edit window; the main window reloads", async () => {
    const id = env.fakes.state.galerias.at(-1).id;
    await app.click('button[title="Editar galeria"]');
    const label = `child-editar-galeria-${id}`;
    await hasWindow(label);
    const listsBefore = env.fakes.requests({ service: "api", path: "/api/galerias-admin/galerias" }).length;
    await app.inWindow(label, async () => {
      const field = 'input[placeholder="Ex.: Sessão de Formatura   Turma 2025"]';
      await app.waitFor(
        async () => (await app.execute(`return document.querySelector('${field}')?.value`)) === "Formatura na janela",
      );
      await app.type(field, "Formatura renomeada");
      await app.waitFor(() =>
        app.execute(
          "const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Salvar alterações'); return b && !b.disabled;",
        ),
      );
      await app.execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Salvar alterações').click()",
      );
    });
    await closedOrExplain(label);
    await app.waitFor(async () => (await text("[data-testid=galeria-escolhida]")) === "Formatura renomeada");
    assert.ok(env.fakes.requests({ service: "api", path: "/api/galerias-admin/galerias" }).length > listsBefore);
    assert.equal(env.fakes.state.galerias.find((g) => g.id === id).nome, "Formatura renomeada");
  });

  const clickText = (css, textPart) =>
    app.execute(
      "const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])); if (!el) return false; el.click(); return true;",
      [css, textPart],
    );
  const dayRequests = () => env.fakes.requests({ service: "api", path: "/api/admin/estudio/agendamentos" }).length;

  it("opens an appointment in its window; confirming there reloads the main window's day", async () => {
    await app.click('.topbar__section[title="Agenda"]');
    await app.waitFor(() =>
      app.execute("return document.querySelectorAll('[data-testid=agenda-coluna]').length === 3"),
    );
    const before = dayRequests();
    assert.equal(await clickText(".ag-event", "ANA BEATRIZ SOUZA"), true);
    await hasWindow("child-agenda-601");
    const stored = await app.execute("return JSON.parse(localStorage.getItem('agenda-detalhe-601')).formando_nome");
    assert.equal(stored, "Ana Beatriz Souza");
    await app.inWindow("child-agenda-601", async () => {
      await app.waitFor(
        async () =>
          (await app.execute("return document.querySelector('[data-testid=agd-nome]')?.textContent")) ===
          "ANA BEATRIZ SOUZA",
      );
      await app.waitFor(() =>
        app.execute(
          "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Confirmar')",
        ),
      );
      await app.execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Confirmar').click()",
      );
      await app.waitFor(
        async () =>
          (await app.execute("return document.querySelector('[data-testid=agd-status]').textContent")) === "Confirmado",
      );
    });
    await app.waitFor(() =>
      app.execute("return !!document.querySelector('.ag-event.ag-event--confirmado[title=\"ANA BEATRIZ SOUZA\"]')"),
    );
    assert.ok(dayRequests() >= before + 2);
    await app.invoke("plugin:window|close", { label: "child-agenda-601" });
    await hasWindow("child-agenda-601", false);
  });

  it("an appointment window without its record says so", async () => {
    const r = await app.invoke("plugin:webview|create_webview_window", {
      options: {
        label: "child-agenda-999",
        url: "index.html?view=agenda-detalhe&id=999",
        title: "Agendamento",
        width: 760,
        height: 820,
        center: true,
        resizable: true,
        decorations: true,
        focus: true,
      },
    });
    assert.equal(r.ok, true, JSON.stringify(r));
    await app.inWindow("child-agenda-999", () =>
      app.waitFor(async () =>
        (await app.execute("return document.body.textContent")).includes(
          "Agendamento não encontrado. Feche e abra novamente.",
        ),
      ),
    );
    await app.invoke("plugin:window|close", { label: "child-agenda-999" });
    await hasWindow("child-agenda-999", false);
  });

  it("creates a selection in its window; the main window opens it", async () => {
    await app.click('.topbar__section[title="Seleções"]');
    await app.waitFor(async () => (await text(".gal-home__total")) === "1 seleção");
    await app.click('.sel-sidebar button[title="Nova seleção"]');
    await hasWindow("child-nova-selecao");
    await app.inWindow("child-nova-selecao", async () => {
      await app.waitFor(() =>
        app.execute(
          "return [...document.querySelectorAll('.ns-ag')].some((b) => b.textContent.includes('FAMÍLIA') === false && b.textContent.includes('THIAGO RIBEIRO') && !b.disabled)",
        ),
      );
      await app.execute(
        "[...document.querySelectorAll('.ns-ag')].find((b) => b.textContent.includes('THIAGO RIBEIRO')).click()",
      );
      await app.waitFor(() =>
        app.execute(
          "const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Criar seleção'); return b && !b.disabled;",
        ),
      );
      await app.execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Criar seleção').click()",
      );
    });
    await closedOrExplain("child-nova-selecao");
    await app.waitFor(async () => (await text("[data-testid=selecao-aberta]")) === "Thiago Ribeiro");
    const created = env.fakes.state.selecoes.at(-1);
    assert.equal(created.agendamento_id, 603);
    assert.equal(env.fakes.state.agendamentos.find((a) => a.id === 603).selecao_id, created.id);
  });
});
