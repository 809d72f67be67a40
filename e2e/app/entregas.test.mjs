// Deliveries in the real application. The production detail in its own window, opened from a card
// of the finishing column: a finished file sent through the window's own upload engine (picked in
// the GTK file dialog), the chosen names copied to the system clipboard (read back with xclip), the
// chosen photos saved as a ZIP through the GTK save dialog (listed by unzip), and "Finalizar
// Entrega" closing the window while the board drops the card. Then the new-delivery window opened
// from the Entregas section: the created delivery opens in the main window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ensureKanban } from "../fakes/studio/kanban.mjs";
import { pickInGtkDialog } from "./gtkDialog.mjs";
import { needsSessionBus, startSignedInApp, startWindowManager, xdotool, xwindowIds } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const hasProgram = (name) => {
  try {
    execFileSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};

/** Types `target` as the file name of the GTK save dialog titled `title` and accepts it. */
async function saveInGtkDialog(app, title, target) {
  const open = () => xwindowIds(`^${title}$`).length > 0;
  const dialog = await app.waitFor(() => xwindowIds(`^${title}$`)[0] ?? null);
  xdotool("windowactivate", "--sync", dialog);
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "5", target);
  for (let press = 0; press < 6 && open(); press++) {
    try {
      xdotool("windowactivate", "--sync", dialog);
    } catch {
      break;
    }
    xdotool("key", "Return");
    await app.waitFor(() => !open(), 2000).catch(() => null);
  }
  assert.equal(open(), false, `the dialog "${title}" accepted ${target}`);
}

/** Shows a main-window section (its button is pressed again until `ready` holds). */
async function openSection(app, title, ready) {
  await app.waitFor(async () => {
    if (await app.execute(`return !!(${ready})`)) return true;
    await app.execute('document.querySelector(`.topbar__section[title="${arguments[0]}"]`)?.click()', [title]);
    await sleep(500);
    return false;
  }, 60000);
}

describe("deliveries in the application windows", { skip: needsSessionBus }, () => {
  let env;
  let app;
  let dir;
  let wm;
  const WIN = "child-producao-352";
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-entregas-"));
    // the file dialogs are activated through the window manager
    wm = await startWindowManager();
    env = await startSignedInApp();
    app = env.app;
    // Camila's card waits in the finishing column; her chosen photos are in the object store
    ensureKanban(env.fakes.state).cards.find((c) => c.selecao_id === 352).coluna_id = 74;
    for (const id of [8521, 8522, 8524]) {
      env.fakes.putObject(
        `selecoes/352/${id}-original.png`,
        execFileSync("convert", ["-size", "32x24", `xc:rgb(${id % 255},90,40)`, "png:-"]),
        "image/png",
      );
    }
  });
  after(async () => {
    await env?.stop();
    wm?.kill();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const hasWindow = (label, present = true) =>
    app.waitFor(async () => (await app.windowLabels()).includes(label) === present, 30000);
  const textOf = (css) =>
    app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
  // the click comes after the script has answered: a native dialog opened while WebDriver waits is in the way
  const pressLater = (label) =>
    app.execute(
      "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled); if (!b) return false; setTimeout(() => b.click(), 0); return true;",
      [label],
    );
  const press = (label) =>
    app.waitFor(() =>
      app.execute(
        "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled); if (!b) return false; b.click(); return true;",
        [label],
      ),
    );
  const toast = (text) =>
    app.waitFor(
      () =>
        app.execute(
          "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]))",
          [text],
        ),
      30000,
    );
  const entrega = () => env.fakes.state.entregas.find((e) => e.selecao_id === 352);

  it("opens from the card on its delivery tab and sends a finished file through the window's own engine", async () => {
    await openSection(
      app,
      "Produção",
      "[...document.querySelectorAll('.kb-card__name')].some((e) => e.textContent === 'Camila Duarte') && !document.querySelector('.kb__loading')",
    );
    await app.waitFor(() =>
      app.execute(
        "const c = [...document.querySelectorAll('[data-testid=kb-card]')].find((x) => x.textContent.includes('Camila Duarte')); const b = c && [...c.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Enviar p/ Entrega'); if (!b) return false; b.click(); return true;",
      ),
    );
    await hasWindow(WIN);
    const file = path.join(dir, "CAM_0001.jpg");
    execFileSync("convert", ["-size", "1200x900", "xc:rgb(200,120,60)", file]);
    await app.inWindow(WIN, async () => {
      await app.waitFor(
        async () =>
          (await textOf("[data-testid=pd-entrega-titulo]"))?.includes("(0 foto(s) enviada(s) · 0/3 selecionadas)"),
        30000,
      );
      assert.ok(entrega(), "the delivery was prepared");
      assert.equal(await pressLater("Selecionar arquivos"), true);
      await pickInGtkDialog(app, "Selecionar fotos para enviar", file);
      await app.waitFor(
        async () =>
          (await textOf("[data-testid=pd-entrega-titulo]"))?.includes("(1 foto(s) enviada(s) · 1/3 selecionadas)"),
        60000,
      );
      assert.match(
        await textOf("[data-testid=conferencia]"),
        /Faltam 2 de 3 fotos selecionadas serem enviadas: CAM_0002\.jpg, CAM_0004\.jpg/,
      );
    });
    assert.deepEqual(
      entrega().fotos.map((f) => f.nome),
      ["CAM_0001.jpg"],
    );
  });

  it(
    'copies the chosen names to the system clipboard ("Copiar Lista")',
    { skip: !hasProgram("xclip") && "needs xclip" },
    async () => {
      await app.inWindow(WIN, async () => {
        await app.execute(
          "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Detalhes')).click()",
        );
        await press("Copiar Lista");
        await app.waitFor(() =>
          app.execute(
            "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '✓ Copiado!')",
          ),
        );
      });
      const read = () => {
        try {
          return execFileSync("xclip", ["-o", "-selection", "clipboard"], {
            encoding: "utf8",
            timeout: 5000,
            stdio: ["ignore", "pipe", "ignore"],
          });
        } catch {
          return null;
        }
      };
      const copied = await app.waitFor(() => read(), 10000);
      // the plain list: the chosen photos' names without extension
      assert.equal(copied, "CAM_0001, CAM_0002, CAM_0004");
    },
  );

  it("saves the chosen photos as a ZIP through the GTK save dialog", async () => {
    const target = path.join(dir, "camila.zip");
    await app.inWindow(WIN, async () => {
      await app.waitFor(() => pressLater("Baixar Fotos (Alta)"));
      await saveInGtkDialog(app, "Salvar arquivo", target);
      await toast("ZIP salvo com sucesso");
    });
    assert.ok(existsSync(target) && readFileSync(target).length > 0);
    const listing = execFileSync("unzip", ["-Z1", target], { encoding: "utf8" }).trim().split("\n").sort();
    assert.deepEqual(listing, ["fotos/CAM_0001.jpg", "fotos/CAM_0002.jpg", "fotos/CAM_0004.jpg"]);
    assert.match(execFileSync("unzip", ["-l", target], { encoding: "utf8" }), /3 files/);
  });

  it("finishes the delivery: the window closes and the board drops the card", async () => {
    await app.inWindow(WIN, async () => {
      await app.execute(
        "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Entrega')).click()",
      );
      await press("Finalizar Entrega");
      await app.waitFor(() => app.execute("return document.body.textContent.includes('Ainda faltam 2 foto(s)')"));
      await press("Finalizar mesmo assim");
    });
    await hasWindow(WIN, false);
    await app.waitFor(
      () =>
        app.execute(
          "return ![...document.querySelectorAll('.kb-card__name')].some((e) => e.textContent === 'Camila Duarte')",
        ),
      30000,
    );
    assert.equal(entrega().status, "Entregue");
    assert.equal(entrega().notificacoes, 1);
    assert.deepEqual(env.fakes.state.kanban.log.map((l) => l.op).slice(-1), ["dar-baixa"]);
  });

  it("creates a delivery in the new-delivery window; the main window opens it", async () => {
    await openSection(app, "Entregas", "document.querySelector('.ent-sidebar')");
    await app.waitFor(() =>
      app.execute(
        "const b = document.querySelector('button[title=\"Adicionar entrega\"]'); if (!b) return false; b.click(); return true;",
      ),
    );
    await hasWindow("child-nova-entrega");
    await app.inWindow("child-nova-entrega", async () => {
      await app.waitFor(() =>
        app.execute(
          "const r = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('ANA BEATRIZ SOUZA') && !x.disabled); if (!r) return false; r.click(); return true;",
        ),
      );
      await app.waitFor(() => app.execute("return !!document.querySelector('[data-testid=ne-resumo]')"));
      await press("Criar entrega");
    });
    await hasWindow("child-nova-entrega", false);
    await app.waitFor(async () => (await textOf("[data-testid=entrega-aberta]")) === "Ana Beatriz Souza", 30000);
    const created = env.fakes.state.entregasCriadas;
    assert.equal(created.length, 1);
    assert.deepEqual(created[0].body, {
      agendamento_id: 601,
      status: "Pendente",
      permite_download: true,
      data_expiracao: null,
    });
  });
});
