// The invitation output in the real window (test build: it trusts the fakes' CA and maps the
// object storage's HTTPS name to loopback): a class goes from turma to saida; one run writes the
// folder files, the print PDF (save dialog answered with xdotool), the class gallery, the
// deliveries and the approval; a photo downloaded over HTTPS and a local one are drawn, a photo
// that does not load is reported; a missing folder stops the run without records.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { objectStoreTlsEnv, OBJECT_STORE_TLS_HOST } from "../fakes/objectstore-tls.mjs";
import { uploadsControl } from "../shared/uploads.mjs";
import {
  AppSession,
  e2eBinary,
  needsSessionBus,
  startFakesOnDefaultPorts,
  startKeyring,
  startWindowManager,
  xdotool,
  xwindowIds,
} from "./harness.mjs";

/** Answers the GTK save dialog titled `title` with the full path `target`. */
async function answerSaveDialog(app, title, target) {
  const open = () => xwindowIds(`^${title}$`).length > 0;
  const dialog = await app.waitFor(() => xwindowIds(`^${title}$`)[0] ?? null, 180000);
  for (let press = 0; press < 6 && open(); press++) {
    try {
      xdotool("windowactivate", "--sync", dialog);
    } catch {
      break;
    }
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--clearmodifiers", "--delay", "15", target);
    xdotool("key", "Return");
    await app.waitFor(() => !open(), 3000).catch(() => null);
  }
  assert.equal(open(), false, `the dialog "${title}" accepted ${target}`);
}

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8" });
const pixel = (file, x, y) =>
  run("convert", file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-").match(/#([0-9A-F]{6})/i)[1];
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));

// 100 × 150 mm with 3 mm bleed at 100 dpi: 417 × 614 pixels (106 × 156 mm)
const PAGE = { w: 417, h: 614 };
const SCOPE = "1"; // the sample tenant
const LAYOUT_ID = "tpl_saida_e2e";

describe("invitation output in the real window", { skip: needsSessionBus }, () => {
  let keyring;
  let fakes;
  let app;
  let wm;
  let dir;
  before(async () => {
    wm = await startWindowManager();
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-convite-saida-"));
    keyring = await startKeyring();
    fakes = await startFakesOnDefaultPorts();
    app = await new AppSession().start({ binary: e2eBinary, env: objectStoreTlsEnv(fakes) });
    await app.signIn();
  });
  after(async () => {
    await app?.stop();
    await fakes?.close();
    keyring?.stop();
    wm?.kill("SIGTERM");
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const clickCss = (css) =>
    app.waitFor(
      () =>
        app.execute(
          "const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false; e.click(); return true;",
          [css],
        ),
      90000,
    );
  const clickButton = (text) =>
    app.waitFor(
      () =>
        app.execute(
          "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled); if (!b) return false; b.click(); return true;",
          [text],
        ),
      90000,
    );
  const pageText = () => app.execute("return document.body.innerText;");
  /** Opens a workspace section, clicking again while the workspace still settles on another one. */
  const openSection = (label, css) =>
    app.waitFor(async () => {
      if (await app.execute("return !!document.querySelector(arguments[0]);", [css])) return true;
      await app.execute("const b = document.querySelector(arguments[0]); if (b) b.click(); return true;", [
        `button[aria-label='${label}']`,
      ]);
      return false;
    }, 90000);
  const stored = (key) => app.execute("return JSON.parse(localStorage.getItem(arguments[0]) || 'null');", [key]);

  /** Leaves the Esteira, writes a batch of these items at the step saida (with the test layout
   *  and the output preferences) and opens the Esteira again. */
  async function openSaidaWith(itens, prefs) {
    await app.waitFor(async () => {
      if (!(await app.execute("return !!document.querySelector('.esteira');"))) return true;
      await app.execute("document.querySelector(\"button[aria-label='Agenda']\").click(); return true;");
      return false;
    }, 90000);
    const state = {
      version: 1,
      mode: "convite",
      step: "saida",
      selecaoId: null,
      fotos: [],
      pastas: [],
      convite: {
        codigoTurmaId: 101,
        turmaNome: "Medicina UFMG 2024",
        turmaCodigo: "MED-UFMG-24",
        layoutId: LAYOUT_ID,
        itens,
      },
    };
    const layout = {
      version: 1,
      id: LAYOUT_ID,
      serverId: 2,
      nome: "Convite Medicina UFMG 2024",
      codigoTurmaId: 101,
      turmaNome: "Medicina UFMG 2024",
      pagina: { largura: 100, altura: 150, sangria: 3, dpi: 100, fundo: "#ffffff", marcasCorte: false },
      padraoNomeArquivo: "{nome}",
    };
    await app.execute(
      `const [scope, state, prefs, layout] = arguments;
       localStorage.setItem('kestro_uploader_esteira_v1:' + scope, JSON.stringify(state));
       localStorage.setItem('kestro_uploader_convite_prefs_v1:' + scope, JSON.stringify(prefs));
       localStorage.setItem('kestro_uploader_convite_layouts_v1:' + scope, JSON.stringify({ version: 1, layouts: { [layout.id]: layout }, pendentes: [] }));
       return true;`,
      [SCOPE, state, prefs, layout],
    );
    await openSection("Esteira", ".esteira");
    await app.waitForPage("return !!document.querySelector('.convite-saida[data-phase=\"idle\"]');", [], 90000);
  }

  const prefsFor = (pastaDestino, formato) => ({
    pastaDestino,
    formato,
    qualidade: 0.9,
    pdfModo: "pagina",
    pdfFolha: "A4 retrato",
    pdfMargem: 10,
    pdfEspacamento: 4,
    pdfMarcasCorte: false,
  });
  const foto = (fotoId, url, extra = {}) => ({
    fotoId,
    nomeArquivo: path.basename(url),
    url,
    thumbUrl: url,
    origem: "selecao",
    ...extra,
  });
  const turma = {
    turmaNome: "Medicina UFMG 2024",
    turmaCodigo: "MED-UFMG-24",
    nomeConvite: null,
    enquadramento: {},
    overrides: {},
    incluir: true,
  };
  /** Ana (a photo from this computer), João (a photo of the HTTPS object storage) and a second
   *  João without a graduate record or selection whose photo does not load. */
  function batchOfThree() {
    const local = path.join(dir, "ANA LOCAL.jpg");
    if (!existsSync(local)) execFileSync("convert", ["-size", "300x400", "xc:#c03030", "-quality", "92", local]);
    const remote = `https://${OBJECT_STORE_TLS_HOST}:${fakes.ports.objectStoreTls}/objects/convites-e2e/joao-original.png`;
    const broken = `${fakes.urls().storage}/objects/convites-e2e/nao-existe.jpg`;
    return [
      {
        ...turma,
        id: "u501",
        formandoId: 501,
        formandoNome: "Ana Beatriz Souza",
        email: "ana@example.com",
        selecaoId: 301,
        fotos: [
          foto(-1, `asset://localhost/${encodeURIComponent(local)}`, {
            localPath: local,
            origem: "local",
            nomeArquivo: "ANA LOCAL.jpg",
          }),
        ],
      },
      {
        ...turma,
        id: "u502",
        formandoId: 502,
        formandoNome: "João Pedro Martins",
        email: "joao@example.com",
        selecaoId: 305,
        fotos: [foto(8201, remote)],
      },
      {
        ...turma,
        id: "s307",
        formandoId: null,
        formandoNome: "João Pedro Martins",
        email: null,
        selecaoId: null,
        fotos: [foto(8401, broken)],
      },
    ];
  }

  it("a class goes from turma through layout and provas to saida", async () => {
    await app.execute(
      "for (const k of Object.keys(localStorage)) if (k.startsWith('kestro_uploader_esteira') || k.startsWith('kestro_uploader_convite')) localStorage.removeItem(k); return true;",
    );
    await openSection("Esteira", ".esteira");
    await clickCss('.esteira-modes__card[data-mode="convite"]').catch(async (e) => {
      throw new Error(`${e.message}: ${(await pageText()).slice(0, 600)}`);
    });
    await clickCss('.convite-turma[data-turma="101"]');
    await app.waitForPage("return !!document.querySelector('.convite-formando[data-item=\"u501\"]');");
    await app.waitForPage(
      "return [...document.querySelectorAll('.esteira__actions button')].some((b) => /^Continuar com \\d+ convite/.test(b.textContent) && !b.disabled);",
    );
    await app.execute(
      "[...document.querySelectorAll('.esteira__actions button')].find((b) => /^Continuar com/.test(b.textContent)).click(); return true;",
    );
    // the layout step: the class's layout goes on to the proofs and stays in the batch
    await app.waitForPage(
      "return [...document.querySelectorAll('.esteira__actions button')].some((b) => /^(Salvar e continuar|Continuar para as provas)$/.test(b.textContent.trim()) && !b.disabled);",
    );
    await app.execute(
      "[...document.querySelectorAll('.esteira__actions button')].find((b) => /^(Salvar e continuar|Continuar para as provas)$/.test(b.textContent.trim())).click(); return true;",
    );
    await app.waitForPage("return document.querySelectorAll('.convite-prova').length > 0;");
    const state = await stored(`kestro_uploader_esteira_v1:${SCOPE}`);
    assert.ok(state.convite.layoutId, "the batch holds a layout");
    const n = state.convite.itens.filter((i) => i.incluir).length;
    assert.match(await pageText(), new RegExp(`${n} convite\\(s\\) montados com o layout`));
    await clickButton(`Gerar ${n} convite(s)`);
    await app.waitForPage(
      "return !!document.querySelector('.convite-saida') && document.body.innerText.includes('Saída dos convites');",
    );
  });

  it("one run fills the folder, the PDF, the gallery, the deliveries and the approval", async () => {
    const pasta = path.join(dir, "convites");
    const pdfDir = path.join(dir, "impressao");
    mkdirSync(pasta);
    mkdirSync(pdfDir);
    await openSaidaWith(batchOfThree(), prefsFor(pasta, "jpg"));
    await app.waitForPage("return document.body.innerText.includes('3 convite(s) da turma')");
    assert.match(await pageText(), /100×150 mm a 100 dpi/);

    // every destination on; the approval without instructions and with a deadline
    for (const dest of ["pdf", "galeria", "aprovacao", "entrega"])
      await clickCss(`.convite-saida__dest[data-dest="${dest}"] legend input:not(:checked)`);
    await app.execute(
      `const set = (el, v) => { const proto = Object.getPrototypeOf(el); Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v); el.dispatchEvent(new Event('input', { bubbles: true })); };
       const box = document.querySelector('.convite-saida__dest[data-dest="aprovacao"]');
       set(box.querySelector('textarea'), '');
       set(box.querySelector('input[type=date]'), '2026-03-09');
       return true;`,
    );
    await app.waitForPage(
      "const b = document.querySelector('.convite-saida__dest[data-dest=\"aprovacao\"]'); return b.querySelector('textarea').value === '' && b.querySelector('input[type=date]').value === '2026-03-09';",
    );
    // the batch's own deliveries answer their id in lower case
    fakes.state.conviteEntregaIdKey = "id";
    await clickButton("Gerar 3 convite(s)");

    await answerSaveDialog(app, "Salvar arquivo", path.join(pdfDir, "lote.pdf"));
    await app.waitForPage("return !!document.querySelector('.convite-saida[data-phase=\"done\"]');", [], 120000);
    const text = await pageText();
    assert.match(text, /Convites gerados com avisos/);
    assert.match(text, /3 arquivo\(s\) em convites/);
    assert.match(text, /PDF com 3 convite\(s\) salvo/);
    assert.match(text, /Galeria "Convites Medicina UFMG 2024" criada — 3 envio\(s\) na fila/);
    assert.match(text, /2 convite\(s\) na fila das entregas · 1 sem seleção vinculada/);
    assert.match(text, /Aprovação #\d+ enviada a 2 formando\(s\)/);
    assert.match(text, /1 convite\(s\) sem formando ficaram fora da aprovação/);
    assert.match(text, /⚠ 1 convite\(s\) sem foto ou arte \(falha ao carregar\): João Pedro Martins/);

    // the folder: names from the pattern, the repeated one made unique; JPEGs of the page with bleed
    const files = readdirSync(pasta).sort();
    assert.deepEqual(files, ["Ana-Beatriz-Souza.jpg", "Joao-Pedro-Martins-2.jpg", "Joao-Pedro-Martins.jpg"]);
    for (const f of files)
      assert.equal(run("identify", "-format", "%m %w %h", path.join(pasta, f)), `JPEG ${PAGE.w} ${PAGE.h}`);
    // the local photo is drawn (red in the middle of the photo box); the downloaded one differs from
    // the placeholder of the photo that failed
    const [r, g, b] = rgb(pixel(path.join(pasta, "Ana-Beatriz-Souza.jpg"), 209, 248));
    assert.ok(r > 150 && g < 90 && b < 90, `local photo drawn (${r},${g},${b})`);
    assert.notEqual(
      pixel(path.join(pasta, "Joao-Pedro-Martins.jpg"), 209, 248),
      pixel(path.join(pasta, "Joao-Pedro-Martins-2.jpg"), 209, 248),
    );
    assert.ok(
      fakes.requests({ service: "storage" }).some((q) => q.path === "/objects/convites-e2e/joao-original.png"),
      "the photo came from the HTTPS object storage",
    );

    // the PDF: well formed, three pages of the invitation size, the folder's JPEGs embedded unchanged
    // the file name typed into the dialog is the one recorded (a key the loaded X server repeats
    // may change the typed name, never where it goes)
    await app.waitFor(() => (fakes.state.convitesGerados ?? []).some((x) => x.destino === "pdf"));
    const pdfName = fakes.state.convitesGerados.find((x) => x.destino === "pdf").arquivo;
    const pdf = path.join(pdfDir, pdfName);
    assert.ok(
      existsSync(pdf),
      `the PDF went to the chosen folder (found: ${run("find", dir, app.home, "-name", "*.pdf")})`,
    );
    run("qpdf", "--check", pdf);
    const info = run("pdfinfo", pdf);
    assert.match(info, /Pages:\s+3/);
    assert.match(info, /Page size:\s+300\.47 x 442\.2\d* pts/);
    const list = run("pdfimages", "-list", pdf).trim().split("\n").slice(2);
    assert.equal(list.length, 3);
    for (const line of list) assert.match(line, new RegExp(`image\\s+${PAGE.w}\\s+${PAGE.h}\\s+rgb\\s+3\\s+8\\s+jpeg`));
    const out = path.join(dir, "extraidas");
    mkdirSync(out);
    run("pdfimages", "-j", pdf, path.join(out, "img"));
    const extracted = readdirSync(out)
      .sort()
      .map((f) => readFileSync(path.join(out, f)));
    const inFolder = ["Ana-Beatriz-Souza.jpg", "Joao-Pedro-Martins.jpg", "Joao-Pedro-Martins-2.jpg"].map((f) =>
      readFileSync(path.join(pasta, f)),
    );
    assert.equal(extracted.length, 3);
    extracted.forEach((bytes, i) => assert.ok(bytes.equals(inFolder[i]), `PDF image ${i} equals the folder's file`));

    // the gallery: a private class gallery, the three files sent to it
    const galeria = fakes.state.galerias.at(-1);
    assert.deepEqual(
      {
        nome: galeria.nome,
        descricao: galeria.descricao,
        tipo: galeria.tipo,
        categoria: galeria.categoria,
        turma: galeria.codigo_turma_id,
        publica: galeria.is_publica,
        facial: galeria.reconhecimento_facial_ativo,
      },
      {
        nome: "Convites Medicina UFMG 2024",
        descricao: "Convites gerados pela Esteira de Convite (layout Convite Medicina UFMG 2024).",
        tipo: "photoshoot",
        categoria: "fotos",
        turma: 101,
        publica: false,
        facial: false,
      },
    );
    await app.waitFor(async () => {
      const seen = await uploadsControl(fakes);
      return (
        Object.entries(seen.keys).filter(([k, v]) => k.startsWith(`gallery:${galeria.id}:`) && v.photos.length > 0)
          .length === 3
      );
    }, 240000);

    // deliveries: two selections asked, each delivery gets its JPEG
    assert.deepEqual(fakes.state.conviteEntregaPedidos, [{ selecao_id: 301 }, { selecao_id: 305 }]);
    const entregas = fakes.state.entregas.filter((e) => e.selecao_id === 301 || e.selecao_id === 305).map((e) => e.id);
    assert.equal(entregas.length, 2);
    await app
      .waitFor(async () => {
        const seen = await uploadsControl(fakes);
        return entregas.every((id) => seen.confirms.some((c) => c.kind === "entregas" && c.id === id));
      }, 240000)
      .catch(async (e) => {
        const seen = await uploadsControl(fakes);
        throw new Error(
          `${e.message}; entregas ${entregas}; confirms ${JSON.stringify(seen.confirms.map((c) => [c.kind, c.id]))}; puts ${seen.puts.length}; app: ${app.output.slice(-3000)}`,
        );
      });

    // the approval: the two linked graduates, each with a JPEG; no instructions → null; the date as is
    assert.equal(fakes.state.conviteAprovacoes.length, 1);
    const body = fakes.state.conviteAprovacoes[0];
    assert.equal(body.instrucoes, null);
    assert.equal(body.data_limite, "2026-03-09");
    assert.equal(body.template_id, 2);
    assert.deepEqual(
      body.itens.map((i) => [i.formando_id, i.selecao_id, i.nome_arquivo, i.mime_type]),
      [
        [501, 301, "Ana-Beatriz-Souza.jpg", "image/jpeg"],
        [502, 305, "Joao-Pedro-Martins.jpg", "image/jpeg"],
      ],
    );
    for (const i of body.itens)
      assert.deepEqual([...Buffer.from(i.arquivo, "base64").subarray(0, 3)], [0xff, 0xd8, 0xff]);

    // the records carry the final names
    await app.waitFor(() => fakes.state.convitesGerados.length > 0);
    const records = fakes.state.convitesGerados.map((x) => `${x.destino}:${x.arquivo}`);
    assert.deepEqual(
      records.filter((x) => x.startsWith("pasta:")),
      ["pasta:Ana-Beatriz-Souza.jpg", "pasta:Joao-Pedro-Martins.jpg", "pasta:Joao-Pedro-Martins-2.jpg"],
    );
    assert.ok(records.includes(`pdf:${pdfName}`));
    assert.equal(records.filter((x) => x.startsWith("galeria:")).length, 3);
    assert.deepEqual(
      records.filter((x) => x.startsWith("entrega:")),
      ["entrega:Ana-Beatriz-Souza.jpg", "entrega:Joao-Pedro-Martins.jpg"],
    );
    assert.equal(records.filter((x) => x.startsWith("aprovacao:")).length, 2);
  });

  it("a missing folder stops the run with the native message and records nothing", async () => {
    const before = (fakes.state.convitesGerados ?? []).length;
    await openSaidaWith(batchOfThree(), prefsFor(path.join(dir, "nao", "existe"), "png"));
    await clickButton("Gerar 3 convite(s)");
    await app.waitForPage(
      "return !!document.querySelector('.convite-saida[data-phase=\"erro\"] .convite-saida__erro');",
      [],
      120000,
    );
    assert.ok(
      (await app.execute("return document.querySelector('.convite-saida__erro').textContent.trim().length;")) > 0,
    );
    await app.waitForPage(
      "return [...document.querySelectorAll('.esteira__actions button')].some((b) => b.textContent.trim() === 'Tentar novamente');",
    );
    assert.equal((fakes.state.convitesGerados ?? []).length, before);
  });

  it("an approval where no invitation has a graduate sends nothing and says so; the folder still gets the file", async () => {
    const pasta = path.join(dir, "sem-formando");
    mkdirSync(pasta);
    const aprovacoes = (fakes.state.conviteAprovacoes ?? []).length;
    await openSaidaWith(
      batchOfThree().map((i) => ({ ...i, incluir: i.formandoId === null })),
      prefsFor(pasta, "png"),
    );
    await app.waitForPage("return document.body.innerText.includes('1 convite(s) da turma');");
    await clickCss('.convite-saida__dest[data-dest="aprovacao"] legend input:not(:checked)');
    await clickButton("Gerar 1 convite(s)");
    await app.waitForPage("return !!document.querySelector('.convite-saida[data-phase=\"done\"]');", [], 120000);
    assert.match(await pageText(), /Aprovação não enviada: nenhum convite tem formando vinculado/);
    assert.equal((fakes.state.conviteAprovacoes ?? []).length, aprovacoes);
    assert.deepEqual(readdirSync(pasta), ["Joao-Pedro-Martins.png"]);
    assert.equal(
      run("identify", "-format", "%m %w %h", path.join(pasta, "Joao-Pedro-Martins.png")),
      `PNG ${PAGE.w} ${PAGE.h}`,
    );
    // "Concluir esteira" ends the run: back to the choice of pipeline
    await clickButton("Concluir esteira");
    await app.waitForPage("return !!document.querySelector('.esteira-modes__card[data-mode=\"convite\"]');");
  });
});
