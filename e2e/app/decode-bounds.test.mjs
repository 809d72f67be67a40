// Images the page must not hand to its decoder, in the real window: a JPEG cut short, a PNG whose
// header announces 16384 × 16384 pixels, a 16-bit TIFF original. Upload preparation refuses them
// with its Portuguese reason; the Esteira's delivery refuses them at once, sends the sound photo,
// and neither retries them nor tells them as a failure of the connection.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { deflateSync } from "node:zlib";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

const STATE_KEY = "kestro_uploader_esteira_v1:1";

function convert(file, width, height, extra = []) {
  execFileSync("/usr/bin/convert", [
    "-size",
    `${width}x${height}`,
    "gradient:#556677-#ddccbb",
    ...extra,
    "-quality",
    "92",
    file,
  ]);
}

/** A real JPEG with only its first half kept: its scan ends before the picture does. */
function truncatedJpeg(file) {
  convert(file, 900, 600, ["-interlace", "JPEG"]);
  const bytes = readFileSync(file);
  writeFileSync(file, bytes.subarray(0, Math.floor(bytes.length / 2)));
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A PNG of 16384 × 16384 pixels whose image data holds its first rows (the rest is never read). */
function hugePng(file) {
  const side = 16384;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(16 * (1 + side * 3));
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", ihdr),
      chunk("IDAT", deflateSync(rows)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}

describe("decode bounds in the application window", { skip: needsSessionBus }, () => {
  let env;
  let dir;
  const files = {};

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "decode-bounds-"));
    files.good = path.join(dir, "EST_001.JPG");
    convert(files.good, 900, 600);
    files.cut = path.join(dir, "EST_002.JPG");
    truncatedJpeg(files.cut);
    files.tif = path.join(dir, "EST_003_original.tif");
    convert(files.tif, 900, 600, ["-depth", "16"]);
    files.png = path.join(dir, "EST_004.png");
    hugePng(files.png);

    // the review is done; the TIFF is the local original an earlier search took for EST_003
    const fotos = [
      ["EST_001.JPG", 8101, files.good, "editar"],
      ["EST_002.JPG", 8102, files.cut, "original"],
      ["EST_003.JPG", 8103, files.tif, "original"],
      ["EST_004.png", 8104, files.png, "editar"],
    ].map(([nome, id, file, decisao]) => ({
      selecaoFotoId: id,
      nomeArquivo: nome,
      urlThumbnail: null,
      urlOriginal: null,
      fonte: { tipo: "jpeg-local", localPath: file },
      adj: null,
      decisao,
    }));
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

  it("upload preparation refuses the cut JPEG and the huge PNG with their reasons, and decodes a sound JPEG", async () => {
    const { app } = env;
    await app.waitFor(() => app.execute("return typeof window.__KESTRO_UPLOADS__ === 'function'"));
    const prepare = (file) =>
      app.executeAsync(
        `const [file, done] = arguments;
         window.__KESTRO_UPLOADS__()
           .then((core) => core.readLocalFileAsFile(file).then((f) => core.prepareGalleryUpload(f)))
           .then((p) => done({ width: p.width, height: p.height, resized: p.resized }), (e) => done({ error: String(e.message || e) }));`,
        [file],
      );
    assert.deepEqual(await prepare(files.good), { width: 900, height: 600, resized: false });
    assert.deepEqual(await prepare(files.cut), {
      error: "Arquivo JPEG incompleto: os dados terminam antes do fim da imagem.",
    });
    assert.match(
      (await prepare(files.png)).error,
      /^Imagem grande demais para abrir: 16384 × 16384 pixels \(268,4 MP\); o limite é de 120 MP\.$/,
    );
    // the window still answers a trivial call at once
    assert.equal(await app.execute("return 1 + 1"), 2);
  });

  it("the Esteira delivers the sound photo and refuses the others at once, not as a connection failure", async () => {
    const { app, fakes } = env;
    const clickButton = (label) =>
      app.waitFor(
        () =>
          app.execute(
            `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
             if (b) b.click(); return !!b;`,
            [label],
          ),
        180_000,
      );
    await app.waitFor(async () => {
      await app.click("button[aria-label='Esteira']");
      return app.execute("return document.body.textContent.includes('Enviar para a Entrega')");
    }, 180_000);
    await clickButton("Enviar 4 foto(s)");
    await app.waitForPage(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Enviar novamente' && !b.disabled)",
      [],
      300_000,
    );
    const message = await app.execute("return document.querySelector('.esteira-step .alert--error').textContent");
    assert.match(
      message,
      /^3 foto\(s\) não puderam ser enviadas por um problema no próprio arquivo, não na conexão: EST_002\.JPG: Arquivo JPEG incompleto: os dados terminam antes do fim da imagem\. \(e mais 2\)$/,
    );
    assert.doesNotMatch(message, /Verifique a conexão/);
    const delivery = fakes.state.entregas.find((e) => e.id === 403);
    assert.deepEqual(
      delivery.fotos.map((f) => f.nome),
      ["EST_001.jpg"],
    );
    assert.equal(delivery.status, "pendente");
    // nothing of the refused photos went out, and no retry round asked for their addresses
    const asked = fakes
      .requests({ method: "POST" })
      .filter((r) => r.path.includes("/presigned-urls"))
      .map((r) => r.path);
    assert.equal(asked.length, 1, asked.join("\n"));
    const puts = fakes.requests({ service: "storage", method: "PUT" }).map((r) => r.path);
    assert.ok(
      puts.every((p) => p.includes("EST_001")),
      puts.join("\n"),
    );
  });
});
