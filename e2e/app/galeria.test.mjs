// The gallery workspace in the real application: a graduate's photos window and its links
// window (a save there rebuilds the photos window), the CSV export through the GTK save dialog,
// and the page engine's own confirmation before the bulk re-reading.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp, xdotool } from "./harness.mjs";

describe("gallery workspace windows", { skip: needsSessionBus }, () => {
  let env;
  let app;
  let dir;
  before(async () => {
    env = await startSignedInApp();
    app = env.app;
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-galeria-"));
    // Thiago (user 9004) already has two photos of the facial gallery
    env.fakes.state.vinculos = [
      { fotoId: 7021, usuarioId: 9004, origem: "facial" },
      { fotoId: 7022, usuarioId: 9004, origem: "facial" },
    ];
    await app.waitFor(() =>
      app.execute(
        "const r = [...document.querySelectorAll('.gal-sidebar .gal-row')].find((x) => x.textContent.includes('Ensaio Externo')); if (!r) return false; r.click(); return true;",
      ),
    );
    await app.waitFor(async () => (await text("[data-testid=galeria-escolhida]"))?.includes("Ensaio Externo"));
  });
  after(async () => {
    await env?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const text = (css) =>
    app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
  const hasWindow = (label, present = true) =>
    app.waitFor(async () => (await app.windowLabels()).includes(label) === present, 20000);
  const clickButton = (label) =>
    app.execute(
      "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim().startsWith(arguments[0]) && !x.disabled); if (!b) return false; b.click(); return true;",
      [label],
    );

  /** Visible dialog windows (_NET_WM_WINDOW_TYPE_DIALOG) whose name matches. */
  const dialogs = (name) => {
    let ids = [];
    try {
      ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", name], {
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
      })
        .trim()
        .split("\n")
        .filter(Boolean);
    } catch {
      return [];
    }
    return ids.filter((id) => {
      try {
        return execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], {
          encoding: "utf8",
          stdio: ["ignore", "pipe", "ignore"],
        }).includes("DIALOG");
      } catch {
        return false;
      }
    });
  };

  it("a graduate card opens the photos window; its links window saves and the photos window shows the new count", async () => {
    await app.waitFor(() => clickButton("Expandir"), 20000);
    await app.waitFor(
      () =>
        app.execute(
          "const c = document.querySelector('[data-testid=formando-card]'); if (!c || !c.textContent.includes('2 fotos')) return false; c.click(); return true;",
        ),
      20000,
    );
    const photos = "child-formando-203-9004";
    await hasWindow(photos);
    await app.inWindow(photos, async () => {
      await app.waitFor(async () => (await text("[data-testid=formando-total]")) === "2 fotos encontradas", 20000);
      assert.equal(await app.execute("return document.querySelectorAll('[data-testid=formando-foto]').length"), 2);
      await app.waitFor(() => clickButton("Editar vínculos"));
    });
    const links = "child-vinculos-203-9004";
    await hasWindow(links);
    await app.inWindow(links, async () => {
      await app.waitFor(
        async () => (await app.execute("return document.querySelectorAll('[data-testid=vinculo-foto]').length")) === 2,
        20000,
      );
      await app.execute(
        "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Adicionar fotos').click()",
      );
      await app.waitFor(
        async () => (await app.execute("return document.querySelectorAll('[data-testid=vinculo-foto]').length")) === 4,
        20000,
      );
      await app.execute("document.querySelector('[data-testid=vinculo-foto]').click()");
      await app.waitFor(async () => (await text("[data-testid=vinculos-resumo]")) === "+1");
      assert.equal(await clickButton("Salvar alterações"), true);
    });
    await hasWindow(links, false);
    await app.inWindow(photos, () =>
      app.waitFor(async () => (await text("[data-testid=formando-total]")) === "3 fotos encontradas", 20000),
    );
    assert.equal(env.fakes.state.vinculos.filter((v) => v.usuarioId === 9004).length, 3);
    await app.invoke("plugin:window|close", { label: photos });
    await hasWindow(photos, false);
  });

  it("exports the CSV through the GTK save dialog; Python's csv module reads it back", async () => {
    const target = path.join(dir, "lista.csv");
    assert.equal(
      await app.execute(
        "const b = document.querySelector('button[title=\"Exportar Excel\"]'); if (!b || b.disabled) return false; setTimeout(() => b.click(), 0); return true;",
      ),
      true,
    );
    const [dialog] = await app.waitFor(
      () => (dialogs("^Salvar arquivo$").length ? dialogs("^Salvar arquivo$") : null),
      20000,
    );
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--delay", "5", target);
    xdotool("key", "Return");
    await app.waitFor(() => existsSync(target) && readFileSync(target).length > 0, 20000);
    await app.waitFor(
      () =>
        app.execute(
          "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('6 foto(s) exportada(s) para planilha.'))",
        ),
      20000,
    );
    const raw = readFileSync(target);
    assert.deepEqual([...raw.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const read = execFileSync(
      "python3",
      [
        "-c",
        "import csv, json, sys\nraw = open(sys.argv[1], 'rb').read()\nrows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'), delimiter=';'))\nprint(json.dumps({'rows': rows, 'crlf': raw.count(b'\\r\\n'), 'lf': raw.count(b'\\n')}))",
        target,
      ],
      { encoding: "utf8" },
    );
    const { rows, crlf, lf } = JSON.parse(read);
    assert.deepEqual(rows[0], ["#", "Nome do Arquivo", "Nome Original"]);
    assert.equal(rows.length, 7);
    assert.deepEqual(rows[1], ["1", "7021-IMG_11021.jpg", "IMG_11021.jpg"]);
    assert.deepEqual([crlf, lf], [6, 6]);
  });

  it("shows the engine's confirmation before the bulk re-reading and honours its answer", async () => {
    const bulk = () =>
      env.fakes.requests({ service: "api", path: "/api/admin/galerias-facial/203/separacao/nova-leitura-todos" })
        .length;
    const press =
      "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.startsWith('Nova leitura em todos')); if (!b || b.disabled) return false; setTimeout(() => b.click(), 300); return true;";
    // The click comes after the script has answered: a prompt that opens while WebDriver still waits
    // for the answer is taken as unexpected and dismissed by the driver.
    // WebKitGTK draws window.confirm inside the view; WebDriver reads its text and answers it
    const promptText = () => app.cmd("GET", "/alert/text").catch(() => null);
    // collapsed when this test runs alone
    await app.waitFor(
      async () => (await clickButton("Expandir")) || (await text("[data-testid=separacao-card]"))?.includes("Recolher"),
      20000,
    );
    for (const [answer, expected] of [
      ["dismiss", 0],
      ["accept", 1],
    ]) {
      await app
        .waitFor(() => app.execute(press), 20000)
        .catch(async (e) => {
          const seen = await app.execute(
            "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.startsWith('Nova leitura em todos')); return [window.__KESTRO_WINDOW__ && window.__KESTRO_WINDOW__.label, b ? b.disabled : 'none', b ? b.title : '', document.querySelector('[data-testid=separacao-card]')?.textContent];",
          );
          throw new Error(`the bulk button cannot be pressed: ${JSON.stringify(seen)}`, { cause: e });
        });
      const shown = await app.waitFor(promptText, 20000);
      assert.equal(
        shown,
        "Reprocessar a separação facial de TODOS os formandos da turma? Isso consome Rekognition (limite de 3 por dia nesta galeria).",
      );
      await app.cmd("POST", `/alert/${answer}`, {});
      await app.waitFor(async () => (await promptText()) === null, 20000);
      if (expected === 0) {
        await app.waitFor(() => app.execute("return !!document.querySelector('[data-testid=separacao-card]')"));
        assert.equal(bulk(), 0);
      } else {
        await app.waitFor(() => bulk() === 1, 20000);
        await app.waitFor(
          () =>
            app.execute(
              "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Restam 2 leituras em massa hoje.'))",
            ),
          20000,
        );
      }
    }
  });
});
