// The production board and the selection detail in the real application: a card dragged with the
// mouse to another column (an in-page drag stays with the page while the shell takes file drops),
// and the selection detail in its own window, whose "Enviar para produção" keeps the window open
// while the main window's list drops the selection.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp, xdotool } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * In a child window opened `width` px wide (or wider: child windows are at least 720 px): its card
 * (`css`) fills the window.
 */
async function assertFillsWindow(app, css, width) {
  const got = await app.waitFor(() =>
    app.execute(
      "const el = document.querySelector(arguments[0]); return el ? { inner: window.innerWidth, card: el.getBoundingClientRect().width } : null;",
      [css],
    ),
  );
  assert.ok(got.inner >= width, `the window is ${got.inner} px wide, opened at ${width}`);
  assert.ok(Math.abs(got.card - got.inner) <= 1, `${css} is ${got.card} px wide in a ${got.inner} px window`);
}

/** Shows the production section (the section button is pressed again until the board's head is there). */
async function openBoard(app) {
  await app.waitFor(async () => {
    if (await app.execute("return !!document.querySelector('.kb__title')")) return true;
    await app.execute("document.querySelector('.topbar__section[title=\"Produção\"]')?.click()");
    await sleep(500);
    return false;
  }, 60000);
}

describe("production board and selection detail", { skip: needsSessionBus }, () => {
  let env;
  let app;
  before(async () => {
    env = await startSignedInApp();
    app = env.app;
  });
  after(async () => {
    await env?.stop();
  });

  const hasWindow = (label, present = true) =>
    app.waitFor(async () => (await app.windowLabels()).includes(label) === present, 20000);
  const rectOf = (css, textPart = "") =>
    app.execute(
      "const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])); if (!el) return null; el.scrollIntoView({block: 'nearest', inline: 'nearest'}); const r = el.getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height};",
      [css, textPart],
    );
  const card = () => env.fakes.state.kanban.cards.find((c) => c.selecao_id === 352);

  it("moves a card to another column with the mouse", async () => {
    await openBoard(app);
    try {
      await app.waitFor(
        () =>
          app.execute(
            "return [...document.querySelectorAll('.kb-card__name')].some((e) => e.textContent === 'Camila Duarte') && !document.querySelector('.kb__loading')",
          ),
        60000,
      );
    } catch (e) {
      throw new Error(`the board did not show: ${await app.execute("return document.body.innerText.slice(0, 600)")}`, {
        cause: e,
      });
    }
    const win = await app.windowRect();
    const from = await rectOf("[data-testid=kb-card]", "Camila Duarte");
    const to = await rectOf("[data-testid=kb-coluna]", "Revisão");
    assert.ok(from && to, "the card and the target column are on screen");
    // grab the card by its photo counter (no button or tick box there), drop it low in the column
    const start = { x: Math.round(win.x + from.x + from.width / 2), y: Math.round(win.y + from.y + from.height / 2) };
    const end = { x: Math.round(win.x + to.x + to.width / 2), y: Math.round(win.y + to.y + to.height - 30) };
    xdotool("mousemove", start.x, start.y);
    await sleep(150);
    xdotool("mousedown", "1");
    for (let i = 1; i <= 20; i++) {
      xdotool(
        "mousemove",
        Math.round(start.x + ((end.x - start.x) * i) / 20),
        Math.round(start.y + ((end.y - start.y) * i) / 20),
      );
      await sleep(40);
    }
    await sleep(300);
    xdotool("mouseup", "1");
    await app.waitFor(() => card()?.coluna_id === 73 && env.fakes.state.kanban.log.length >= 2, 20000);
    assert.deepEqual(
      env.fakes.state.kanban.log.map((l) => l.op),
      ["mover", "reordenar"],
    );
    await app.waitFor(
      () =>
        app.execute(
          "const col = [...document.querySelectorAll('[data-testid=kb-coluna]')].find((c) => c.querySelector('.kb-col__title').textContent === 'Revisão'); return !!col && col.textContent.includes('Camila Duarte');",
        ),
      20000,
    );
  });

  it("opens the selection detail in its window; sending to production there keeps it open and the main list drops the selection", async () => {
    await app.click('.topbar__section[title="Seleções"]');
    await app.waitFor(
      () =>
        app.execute(
          "return [...document.querySelectorAll('.sel-sidebar .gal-row')].some((e) => e.textContent.includes('Ana Beatriz Souza'))",
        ),
      20000,
    );
    await app.execute(
      "[...document.querySelectorAll('.sel-sidebar .gal-row')].find((e) => e.textContent.includes('Ana Beatriz Souza')).click()",
    );
    await app.waitFor(() =>
      app.execute("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Detalhes')"),
    );
    await app.execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Detalhes').click()",
    );
    await hasWindow("child-selecao-301");
    assert.equal(
      await app.execute("return document.querySelectorAll('.sdm').length"),
      0,
      "no overlay in the main window",
    );
    await app.inWindow("child-selecao-301", async () => {
      await assertFillsWindow(app, ".sdm", 900);
      const productionButton =
        "return [...document.querySelectorAll('.sdm button')].find((b) => b.textContent.trim() === 'Enviar para produção')";
      await app.waitFor(() => app.execute(`${productionButton} ? true : false`), 20000);
      await app.execute(`${productionButton}.click()`);
      await app.waitFor(
        () => app.execute("return document.body.textContent.includes('Seleção enviada para a produção.')"),
        20000,
      );
      // refreshed: a selection in production offers no second send
      await app.waitFor(() => app.execute(`return !(${productionButton.slice(7)})`), 20000);
    });
    await app.waitFor(
      () =>
        app.execute(
          "return ![...document.querySelectorAll('.sel-sidebar .gal-row')].some((e) => e.textContent.includes('Ana Beatriz Souza'))",
        ),
      20000,
    );
    assert.ok((await app.windowLabels()).includes("child-selecao-301"), "the detail window stays open");
    assert.equal(env.fakes.state.selecoes.find((s) => s.id === 301).em_producao, 1);
    await app.invoke("plugin:window|close", { label: "child-selecao-301" });
    await hasWindow("child-selecao-301", false);
  });
});

describe("production windows", { skip: needsSessionBus }, () => {
  let env;
  let app;
  before(async () => {
    env = await startSignedInApp();
    app = env.app;
  });
  after(async () => {
    await env?.stop();
  });

  const hasWindow = (label, present = true) =>
    app.waitFor(async () => (await app.windowLabels()).includes(label) === present, 20000);
  const clickButton = (text, scope = "document") =>
    app.execute(
      `const b = [...${scope}.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]); if (!b) return false; b.click(); return true;`,
      [text],
    );

  it("opens a card's detail in its window and the deadline editor in its own; saving there recolours the board's legend", async () => {
    await openBoard(app);
    await app.waitFor(
      () =>
        app.execute(
          "return [...document.querySelectorAll('.kb-card__name')].some((e) => e.textContent === 'Camila Duarte') && !document.querySelector('.kb__loading')",
        ),
      60000,
    );
    await app.execute(
      "[...document.querySelectorAll('[data-testid=kb-card]')].find((c) => c.textContent.includes('Camila Duarte')).querySelector('button.btn').click()",
    );
    await hasWindow("child-producao-352");
    await app.inWindow("child-producao-352", async () => {
      await assertFillsWindow(app, ".pd", 1120);
      await app.waitFor(
        () =>
          app.execute(
            "return document.querySelector('[data-testid=pd-arquivos]')?.textContent === 'CAM_0001\\nCAM_0002\\nCAM_0004'",
          ),
        20000,
      );
      assert.match(
        await app.execute("return document.querySelector('[data-testid=pd-prazo]').textContent"),
        /^9d em produção · Atenção$/,
      );
    });
    await app.invoke("plugin:window|close", { label: "child-producao-352" });
    await hasWindow("child-producao-352", false);

    await clickButton("Prazos");
    await hasWindow("child-prazos");
    assert.equal(
      await app.execute("return document.querySelectorAll('.prazos').length"),
      0,
      "no inline editor in the main window",
    );
    await app.inWindow("child-prazos", async () => {
      await assertFillsWindow(app, ".prazos", 560);
      await app.waitFor(
        () =>
          app.execute(
            "return document.querySelectorAll('[data-testid=prazo-nivel]').length === 4 && !document.querySelector('.prazos__loading')",
          ),
        20000,
      );
      await app.execute(
        "const f = document.querySelector('input[aria-label=\"Nome do nível 1\"]'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(f, 'Tranquilo'); f.dispatchEvent(new Event('input', { bubbles: true }));",
      );
      await app.waitFor(() =>
        app.execute("return document.querySelector('input[aria-label=\"Nome do nível 1\"]').value === 'Tranquilo'"),
      );
      await clickButton("Salvar");
    });
    await hasWindow("child-prazos", false);
    await app.waitFor(
      () =>
        app.execute("return document.querySelector('[data-testid=kb-legenda]').textContent.startsWith('Tranquilo')"),
      20000,
    );
    assert.equal(env.fakes.state.kanban.config[0].label, "Tranquilo");
  });
});
