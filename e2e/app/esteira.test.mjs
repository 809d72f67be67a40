// The Esteira in the real window against the fakes and the fake NAS: a finished selection matched
// to originals in a folder made here (JPEGs, a DNG, an "_original" name) and on the NAS, edited
// with a built-in preset, reviewed with the editor overlay, and delivered at full size.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { writeDng } from "../shared/dng.mjs";
import { AppSession, needsSessionBus, startSignedInApp } from "./harness.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const CONVERT = "/usr/bin/convert";
const engineOnPage = existsSync(path.join(ROOT, "ui/src/platform/uploads/UploadProvider.tsx"));

function jpeg(file, width, height, extra = []) {
  execFileSync(CONVERT, [
    "-size",
    `${width}x${height}`,
    "xc:#556677",
    "-fill",
    "#ddccbb",
    "-draw",
    `rectangle 0,0 ${width / 2},${height / 2}`,
    ...extra,
    "-type",
    "TrueColor",
    "-quality",
    "92",
    file,
  ]);
}

function identify(file) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h %[orientation]", file], { encoding: "utf8" })
    .trim()
    .split(" ");
  return { width: Number(w), height: Number(h) };
}

/** Whether the page's local storage on disk (UTF-8 or UTF-16) holds the text yet. */
function storedOnDisk(home, text) {
  const wanted = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const walk = (d) =>
    readdirSync(d, { withFileTypes: true }).some((e) => {
      const p = path.join(d, e.name);
      if (e.isDirectory()) return walk(p);
      if (!/localstorage|\.sqlite3/i.test(p)) return false;
      const bytes = readFileSync(p);
      return wanted.some((w) => bytes.includes(w));
    });
  return walk(home);
}

async function startNas(scenario) {
  const proc = spawn(process.execPath, [path.join(ROOT, "e2e/fakes/nas/server.js"), "--stdin-lifeline", "--no-ipv6"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: proc.stdout });
    rl.once("line", resolve);
    proc.once("exit", () => reject(new Error("fake NAS ended")));
  });
  const ports = JSON.parse(line);
  const res = await fetch(`http://127.0.0.1:${ports.http}/__control/scenario`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(scenario),
  });
  assert.equal(res.status, 200);
  return { ports, stop: () => proc.kill("SIGTERM") };
}

describe("esteira in the application window", { skip: needsSessionBus }, () => {
  let env;
  let nas;
  let dir;
  let restarted = null;
  const app = () => restarted ?? env.app;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "esteira-e2e-"));
    const ensaio = path.join(dir, "ensaio");
    mkdirSync(path.join(ensaio, "sub"), { recursive: true });
    jpeg(path.join(ensaio, "EST_001.JPG"), 1200, 800);
    writeDng(path.join(ensaio, "sub", "EST_002.DNG"), { width: 600, height: 400 });
    jpeg(path.join(ensaio, "EST_002.JPG"), 300, 200);
    jpeg(path.join(ensaio, "EST_003_original.jpg"), 640, 960);
    jpeg(path.join(dir, "est_004.jpg"), 900, 600);
    nas = await startNas({
      accounts: [{ account: "fotografo", password: "s3gredo" }],
      shares: [{ name: "fotos", path: "/fotos", isdir: true }],
      folders: { "/fotos": [{ name: "ensaios", path: "/fotos/ensaios", isdir: true }] },
      files: [
        {
          path: "/fotos/ensaios/EST_004.JPG",
          contentBase64: readFileSync(path.join(dir, "est_004.jpg")).toString("base64"),
          contentType: "image/jpeg",
        },
      ],
    });
    env = await startSignedInApp();
    const synology = {
      host: "127.0.0.1",
      port: nas.ports.http,
      https: false,
      account: "fotografo",
      password: "",
      folders: ["/fotos/ensaios"],
      allowInvalidCert: false,
    };
    const saved = await app().invoke("secret_set", { key: "synology.password.1", value: "s3gredo" });
    assert.ok(saved.ok, JSON.stringify(saved));
    await app().execute(
      `localStorage.setItem("kestro_uploader_esteira_prefs_v1:1", JSON.stringify({ ultimasPastas: [arguments[0]], synology: arguments[1] }));
       localStorage.removeItem("kestro_uploader_esteira_v1:1");`,
      [ensaio, synology],
    );
  });

  after(async () => {
    await restarted?.stop();
    await env?.stop();
    nas?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const text = (css) =>
    app().execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
  const cardStatus = () =>
    app().execute(
      "return [...document.querySelectorAll('.esteira-card')].map((c) => [c.dataset.foto, c.dataset.status || ''])",
    );
  const clickButton = (label) =>
    app().waitFor(() =>
      app().execute(
        `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
         if (b) b.click(); return !!b;`,
        [label],
      ),
    );

  it("matches the originals, edits, reviews and delivers the selection", async () => {
    await app().click("button[aria-label='Esteira']");
    await app().click("[data-mode=estudio]");
    await app().waitForPage(
      "return [...document.querySelectorAll('.esteira-selecao')].some((c) => c.textContent.includes('Bruno Esteves'))",
    );
    await app().execute(
      "[...document.querySelectorAll('.esteira-selecao')].find((c) => c.textContent.includes('Bruno Esteves')).click()",
    );

    // Originais: the folder from the preferences and the NAS session of the preferences
    await app().waitForPage("return document.querySelector('.esteira-folders--nas') !== null", [], 60_000);
    const where = () =>
      app().execute(
        "return Object.fromEntries([...document.querySelectorAll('.esteira-card')].map((c) => [c.dataset.foto, c.querySelector('.esteira-card__where').textContent]))",
      );
    const found = await app().waitFor(async () => {
      const w = await where();
      return w["EST_004.JPG"]?.startsWith("NAS:") && w["EST_001.JPG"]?.includes("/ensaio/") ? w : null;
    }, 120_000);
    assert.match(found["EST_001.JPG"], /ensaio\/EST_001\.JPG$/);
    assert.match(found["EST_002.JPG"], /ensaio\/sub\/EST_002\.DNG$/);
    assert.match(found["EST_003.JPG"], /ensaio\/EST_003_original\.jpg$/);
    assert.equal(found["EST_004.JPG"], "NAS: /fotos/ensaios/EST_004.JPG");
    assert.match(await text(".esteira-counters"), /1 em RAW.*3 em JPEG local.*0 da nuvem/);
    const stored = JSON.parse(await app().execute("return localStorage.getItem('kestro_uploader_esteira_v1:1')"));
    assert.deepEqual(stored.fotos.find((f) => f.nomeArquivo === "EST_002.JPG").fonte.candidatos.length, 2);

    // Edição: a built-in preset
    await clickButton("Continuar");
    await app().click("[data-preset='builtin.vivido']");
    await clickButton("Processar 4 foto(s)");

    // Revisão: every preview made by the edit workers
    await app().waitFor(async () => {
      const s = await cardStatus();
      return s.length === 4 && s.every(([, st]) => st === "ok") ? s : null;
    }, 240_000);
    // EST_003 goes without edit
    await app().execute(
      `const sel = document.querySelector('[data-foto="EST_003.JPG"] select');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, 'original');
       sel.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    // EST_001 adjusted in the editor overlay
    await app().execute(
      `[...document.querySelectorAll('[data-foto="EST_001.JPG"] button')].find((b) => b.textContent.includes('Ajustar')).click()`,
    );
    await app().waitForPage("return document.querySelector('.esteira-editor input[type=range]') !== null", [], 120_000);
    await app().execute(
      `const r = document.querySelector('.esteira-editor input[type=range]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(r, String(Number(r.min || 0) + (Number(r.max || 100) - Number(r.min || 0)) * 0.75));
       r.dispatchEvent(new Event('input', { bubbles: true }));
       r.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await clickButton("Aplicar ajuste");
    await app().waitForPage(
      `return (document.querySelector('[data-foto="EST_001.JPG"]') || {}).textContent.includes('Exceção')`,
    );
    await app().waitFor(async () => (await cardStatus()).every(([, st]) => st === "ok"), 120_000);
    const review = JSON.parse(await app().execute("return localStorage.getItem('kestro_uploader_esteira_v1:1')"));
    assert.ok(review.fotos.find((f) => f.nomeArquivo === "EST_001.JPG").adj);
    assert.equal(review.fotos.find((f) => f.nomeArquivo === "EST_003.JPG").decisao, "original");
    await clickButton("Aprovar e continuar (4 foto(s))");
    await app().waitForPage("return document.body.textContent.includes('Enviar para a Entrega')");
    assert.match(await text(".esteira-step"), /entrega #403 já existente desta seleção/);
  });

  it("a restart resumes the step, the decisions and the exception; the previews are made again", async () => {
    // the same home (local storage and all) for the next start: stop() removes the folder it holds
    const first = app();
    const home = first.home;
    await app().waitFor(() => storedOnDisk(home, '"step":"entrega"'), 60_000);
    first.home = mkdtempSync(path.join(os.tmpdir(), "esteira-e2e-spent-"));
    await first.stop();
    const again = new AppSession();
    rmSync(again.home, { recursive: true, force: true });
    again.home = home;
    restarted = again;
    await again.start();
    await app().find(".usermenu__name");
    // a busy window can drop the section click: clicked again until the step shows
    await app().waitFor(async () => {
      await app().click("button[aria-label='Esteira']");
      return app().execute("return document.body.textContent.includes('Enviar para a Entrega')");
    }, 180_000);
    await app().execute("[...document.querySelectorAll('.esteira__step')][3].click()");
    // this window holds no NAS session yet: the NAS original cannot be read
    let seen = null;
    const afterRestart = await app()
      .waitFor(async () => {
        const s = Object.fromEntries(await cardStatus());
        seen = s;
        return s["EST_001.JPG"] === "ok" && s["EST_002.JPG"] === "ok" && s["EST_004.JPG"] === "erro" ? s : null;
      }, 240_000)
      .catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
      });
    assert.equal(afterRestart["EST_004.JPG"], "erro");
    assert.equal(
      await app().execute(`return document.querySelector('[data-foto="EST_004.JPG"] .esteira-card__error').title`),
      "Synology não conectado.",
    );
    assert.match(await text(".esteira__actions .btn--primary"), /Aprovar/);
    assert.equal(
      await app().execute("return document.querySelector('.esteira__actions .btn--primary').disabled"),
      true,
    );
    // showing Originais again signs in to the NAS; the review then makes the missing preview
    await app().execute("[...document.querySelectorAll('.esteira__step')][1].click()");
    await app().waitForPage("return document.querySelector('.esteira-folders--nas') !== null", [], 60_000);
    await app().waitForPage("return !document.querySelector('.esteira-folders .spinner')", [], 120_000);
    // forward only through the steps' own buttons; the unchanged base keeps the previews made
    await clickButton("Continuar");
    await clickButton("Processar 4 foto(s)");
    await app()
      .waitFor(async () => {
        const s = await cardStatus();
        seen = s;
        return s.length === 4 && s.every(([n, st]) => st === "ok" || n === "EST_003.JPG") ? s : null;
      }, 240_000)
      .catch(async (e) => {
        const errs = await app().execute(
          "return [...document.querySelectorAll('.esteira-card__error')].map((x) => x.title)",
        );
        throw new Error(`${e.message}: ${JSON.stringify(seen)} ${JSON.stringify(errs)}`);
      });
    const decisions = await app().execute(
      "return Object.fromEntries([...document.querySelectorAll('.esteira-card')].map((c) => [c.dataset.foto, c.querySelector('select').value]))",
    );
    assert.deepEqual(decisions, {
      "EST_001.JPG": "editar",
      "EST_002.JPG": "editar",
      "EST_003.JPG": "original",
      "EST_004.JPG": "editar",
    });
    assert.match(await text('[data-foto="EST_001.JPG"]'), /Exceção/);
    await clickButton("Aprovar e continuar (4 foto(s))");
    await app().waitForPage("return document.body.textContent.includes('Enviar para a Entrega')");
  });

  it(
    "sends the photos at full size to the delivery, makes it available and notifies",
    { skip: !engineOnPage && "the upload engine is not part of the page yet" },
    async () => {
      await clickButton("Enviar 4 foto(s)");
      await app().waitForPage("return document.body.textContent.includes('Entrega enviada!')", [], 300_000);
      assert.match(
        await text(".esteira-done"),
        /4 foto\(s\) em alta na entrega #403, já disponível para o formando \(notificação enviada\)\./,
      );
      const entrega = env.fakes.state.entregas.find((e) => e.id === 403);
      assert.equal(entrega.status, "Disponível");
      assert.equal(entrega.notificacoes, 1);
      const names = entrega.fotos.map((f) => f.nome).sort();
      assert.deepEqual(names, ["EST_001.jpg", "EST_002.jpg", "EST_003.jpg", "EST_004.jpg"]);
      const expected = {
        "EST_001.jpg": [1200, 800],
        "EST_002.jpg": [600, 400],
        "EST_003.jpg": [640, 960],
        "EST_004.jpg": [900, 600],
      };
      for (const f of entrega.fotos) {
        const res = await fetch(new URL(f.url_original, env.fakes.urls().storage));
        assert.equal(res.status, 200);
        const file = path.join(dir, `out-${f.nome}`);
        writeFileSync(file, Buffer.from(await res.arrayBuffer()));
        const { width, height } = identify(file);
        assert.deepEqual([width, height], expected[f.nome], f.nome);
      }
    },
  );

  it(
    "galeria mode: a folder with IMG_1.DNG and IMG_1.JPG becomes a new gallery holding both",
    { skip: !engineOnPage && "the upload engine is not part of the page yet" },
    async () => {
      const folder = path.join(dir, "galeria");
      mkdirSync(folder);
      writeDng(path.join(folder, "IMG_1.DNG"), { width: 600, height: 400 });
      jpeg(path.join(folder, "IMG_1.JPG"), 800, 1200);
      await clickButton("Concluir esteira");
      await app().waitForPage("return document.body.textContent.includes('O que você quer editar?')");
      // the folder as the Fotos step stores it (the native folder dialog cannot be answered here):
      // written while another section is shown, read when the Esteira opens again
      await app().click("button[aria-label='Galerias']");
      await app().waitForPage("return !document.querySelector('.esteira')");
      const listed = await app().invoke("list_dir_images", { path: folder });
      assert.ok(listed.ok, JSON.stringify(listed));
      const fotos = listed.value.map((p, i) => ({
        selecaoFotoId: i + 1,
        nomeArquivo: path.basename(p),
        urlThumbnail: null,
        urlOriginal: null,
        fonte: { tipo: /\.dng$/i.test(p) ? "raw-local" : "jpeg-local", localPath: p },
        adj: null,
        decisao: "editar",
      }));
      await app().execute(
        `const s = JSON.parse(localStorage.getItem("kestro_uploader_esteira_v1:1"));
       localStorage.setItem("kestro_uploader_esteira_v1:1", JSON.stringify({ ...s, mode: "galeria", step: "fotos", pastas: [arguments[0]], fotos: arguments[1] }));`,
        [folder, fotos],
      );
      await app().click("button[aria-label='Esteira']");
      await app().waitForPage("return document.body.textContent.includes('Fotos da galeria')");
      await clickButton("Continuar (2 foto(s))");
      await clickButton("Processar 2 foto(s)");
      await app().waitFor(async () => {
        const s = await cardStatus();
        return s.length === 2 && s.every(([, st]) => st === "ok") ? s : null;
      }, 240_000);
      await clickButton("Aprovar e continuar (2 foto(s))");
      await app().type("input[placeholder='Ex.: Sessão de Formatura Turma 2025']", "Ensaio da Esteira");
      await app().type("input[aria-label='Turma']", "Direito");
      await app().click("[role=option]");
      await clickButton("Criar galeria e enviar 2 foto(s)");
      await app().waitForPage("return document.body.textContent.includes('Galeria criada!')", [], 300_000);
      const galeria = env.fakes.state.galerias.find((g) => g.nome === "Ensaio da Esteira");
      assert.ok(galeria);
      const names = env.fakes.state.photos
        .filter((p) => p.galeria_id === galeria.id)
        .map((p) => p.nome_original)
        .sort();
      assert.deepEqual(names, ["IMG_1 (1).jpg", "IMG_1.jpg"]);
    },
  );
});
