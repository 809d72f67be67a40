// The Esteira's delivery send in the real window after a forced upload failure: the photos that
// reached the delivery stay there once, and "Enviar novamente" sends only the one that failed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

const STATE_KEY = "kestro_uploader_esteira_v1:1";

function jpeg(file, width, height) {
  execFileSync("/usr/bin/convert", [
    "-size",
    `${width}x${height}`,
    "xc:#556677",
    "-fill",
    "#ddccbb",
    "-draw",
    `rectangle 0,0 ${width / 2},${height / 2}`,
    "-type",
    "TrueColor",
    "-quality",
    "92",
    file,
  ]);
}

describe("esteira: sending again after a failed upload", { skip: needsSessionBus }, () => {
  let env;
  let dir;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "esteira-reenvio-"));
    // the seeded finished selection 303 and its pending delivery 403; the review is done: two photos
    // edited with the base adjustments, one sent without edit
    const fotos = [
      ["EST_001.JPG", 8101, "editar"],
      ["EST_002.JPG", 8102, "editar"],
      ["EST_003.JPG", 8103, "original"],
    ].map(([nome, id, decisao]) => {
      const file = path.join(dir, nome);
      jpeg(file, 900, 600);
      return {
        selecaoFotoId: id,
        nomeArquivo: nome,
        urlThumbnail: null,
        urlOriginal: null,
        fonte: { tipo: "jpeg-local", localPath: file },
        adj: null,
        decisao,
      };
    });
    const state = {
      version: 1,
      mode: "estudio",
      step: "entrega",
      selecaoId: 303,
      selecaoResumo: {
        formandoNome: "Bruno Esteves",
        servicoNome: "Ensaio de Formatura",
        turmaNome: "Engenharia UFRJ 2025",
        avatarUrl: null,
        totalSelecionadas: 4,
      },
      pastas: [dir],
      presetId: "builtin.niveis",
      baseAdj: { autoLevels: true, contrast: 10 },
      exportQuality: 0.9,
      notificar: false,
      fotos,
      entregaId: 403,
      galeriaDraft: {
        nome: "",
        descricao: "",
        tipo: "photoshoot",
        categoria: "fotos",
        turmaId: null,
        facialAtivo: true,
        isPublica: true,
        restricaoAtiva: false,
        planos: [],
      },
      galeriaId: null,
      convite: { codigoTurmaId: null, turmaNome: null, turmaCodigo: null, layoutId: null, itens: [] },
    };
    env = await startSignedInApp();
    await env.app.execute("localStorage.setItem(arguments[0], arguments[1]); return true;", [
      STATE_KEY,
      JSON.stringify(state),
    ]);
  });

  after(async () => {
    await env?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // the limits are for a state that never comes on a loaded machine; a passing step ends at once
  const clickButton = (label) =>
    env.app.waitFor(
      () =>
        env.app.execute(
          `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
           if (b) b.click(); return !!b;`,
          [label],
        ),
      180_000,
    );
  const delivered = () => env.fakes.state.entregas.find((e) => e.id === 403);
  const putsOf = (name) =>
    env.fakes.requests({ service: "storage", method: "PUT" }).filter((r) => r.path.endsWith(`/original-${name}`))
      .length;

  it("'Enviar novamente' sends only the photo that failed: no second copy of the others", async () => {
    const { app } = env;
    // every upload of EST_002 is refused by the storage (not a momentary failure: no retry inside the engine)
    env.fakes.addRule({ service: "storage", method: "PUT", path: "re:/[^/]*EST_002\\.jpg$", status: 400 });
    // a busy window can drop the section click: clicked again until the step shows
    await app.waitFor(async () => {
      await app.click("button[aria-label='Esteira']");
      return app.execute("return document.body.textContent.includes('Enviar para a Entrega')");
    }, 180_000);
    await clickButton("Enviar 3 foto(s)");

    // after its automatic rounds the step gives up on EST_002 and offers to send again
    await app.waitForPage(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Enviar novamente' && !b.disabled)",
      [],
      300_000,
    );
    assert.match(
      await app.execute("return document.querySelector('.esteira-step .alert--error').textContent"),
      /^1 foto\(s\) não puderam ser enviadas mesmo após 3 tentativa\(s\)/,
    );
    assert.deepEqual(
      delivered()
        .fotos.map((f) => f.nome)
        .sort(),
      ["EST_001.jpg", "EST_003.jpg"],
    );
    assert.equal(delivered().status, "pendente");
    assert.equal(putsOf("EST_001.jpg"), 1);
    assert.equal(putsOf("EST_003.jpg"), 1);
    assert.ok(putsOf("EST_002.jpg") >= 4, `EST_002 tried ${putsOf("EST_002.jpg")} time(s)`);

    // the storage takes it now
    env.fakes.clearRules();
    await clickButton("Enviar novamente");
    await app.waitForPage("return document.body.textContent.includes('Entrega enviada!')", [], 300_000);
    assert.deepEqual(
      delivered()
        .fotos.map((f) => f.nome)
        .sort(),
      ["EST_001.jpg", "EST_002.jpg", "EST_003.jpg"],
    );
    assert.equal(delivered().status, "Disponível");
    assert.equal(putsOf("EST_001.jpg"), 1, "EST_001 sent once");
    assert.equal(putsOf("EST_003.jpg"), 1, "EST_003 sent once");
  });
});
