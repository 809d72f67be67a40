// The invitation renderer on a real canvas in Chromium: print size, pixel probes of the placeholder,
// a failed source and a mask, exports, and the transparent windows of arts made here.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startSession } from "./harness.mjs";

describe("invitation renderer in Chromium", () => {
  let session;
  let page;
  before(async () => {
    session = await startSession();
    page = await session.newPage();
    await page.evaluate(() => import("/assets/convite-probe.js"));
  });
  after(async () => {
    await session?.close();
  });

  it("renders 100 × 150 mm with 3 mm bleed at 300 dpi as 1252 × 1843 and exports it", async () => {
    const r = await page.evaluate(async () => {
      const P = window.__kestroConviteProbe;
      const l = P.newConviteLayout(1, "Medicina 2026");
      l.pagina = { ...l.pagina, largura: 100, altura: 150, sangria: 3, dpi: 300 };
      const canvas = await P.renderConvite(l, null);
      const jpeg = await P.renderConviteFile(l, null, { formato: "jpg" });
      const png = await P.renderConviteFile(l, null, { formato: "png", dpi: 100 });
      const b64 = await P.blobToBase64(jpeg);
      const back = await P.loadConviteImage(URL.createObjectURL(png));
      return {
        size: [canvas.width, canvas.height],
        jpegType: jpeg.type,
        pngType: png.type,
        b64Head: b64.slice(0, 4),
        pngSize: [back.naturalWidth, back.naturalHeight],
      };
    });
    assert.deepEqual(r, {
      size: [1252, 1843],
      jpegType: "image/jpeg",
      pngType: "image/png",
      b64Head: "/9j/",
      pngSize: [417, 614],
    });
  });

  it("shows the placeholder for a missing photo, nothing for a failed one, and masks a photo", async () => {
    const r = await page.evaluate(async () => {
      const P = window.__kestroConviteProbe;
      const red = await P.makePicture(40, 40, "#ff0000");
      const halfMask = await P.makePicture(40, 40, "clear", [[0, 0, 20, 40, "#000000"]]);
      const base = P.newConviteLayout(null, null);
      // 25.4 dpi: 1 mm = 1 px; page 100 × 100, a 40 × 40 slot at (10,10) over a blue square
      const page = { ...base.pagina, largura: 100, altura: 100, sangria: 0, dpi: 25.4, fundo: "#ffffff" };
      const under = {
        ...P.newShapeElement(),
        x: 0,
        y: 0,
        largura: 100,
        altura: 100,
        cor: "#0000ff",
        forma: "retangulo",
      };
      const slot = (patch) => ({
        ...P.newPhotoElement(0),
        x: 10,
        y: 10,
        largura: 40,
        altura: 40,
        forma: "retangulo",
        raio: 0,
        borda: { largura: 0, cor: "#000" },
        sombra: { ...P.newPhotoElement(0).sombra, ativa: false },
        ...patch,
      });
      const item = (thumbUrl) => ({
        id: "a",
        formandoId: 1,
        formandoNome: "Ana",
        nomeConvite: null,
        email: null,
        turmaNome: null,
        turmaCodigo: null,
        selecaoId: null,
        fotos: thumbUrl ? [{ fotoId: 1, nomeArquivo: "a.jpg", url: "", thumbUrl, origem: "selecao" }] : [],
        enquadramento: {},
        overrides: {},
        incluir: true,
      });
      const layout = (patch) => ({
        ...base,
        pagina: page,
        arte: { ...base.arte, dataUrl: null, url: null },
        elementos: [under, slot(patch)],
      });
      const falhas = [];
      const placeholder = await P.renderConvite(layout({}), item(null));
      const failed = await P.renderConvite(layout({}), item("http://127.0.0.1:9/nada.png"), {
        onFalha: (f) => falhas.push(f.tipo),
      });
      const masked = await P.renderConvite(layout({ mascaraUrl: halfMask }), item(red));
      return {
        placeholder: P.pixelAt(placeholder, 30, 30),
        failed: P.pixelAt(failed, 30, 30),
        falhas,
        maskedLeft: P.pixelAt(masked, 20, 30),
        maskedRight: P.pixelAt(masked, 40, 30),
        outside: P.pixelAt(masked, 80, 80),
      };
    });
    // 18 % grey-blue over blue
    assert.ok(r.placeholder[2] > 200 && r.placeholder[0] > 15 && r.placeholder[0] < 40, `placeholder ${r.placeholder}`);
    assert.deepEqual(r.failed, [0, 0, 255, 255]);
    assert.deepEqual(r.falhas, ["foto"]);
    assert.deepEqual(r.maskedLeft, [255, 0, 0, 255]);
    assert.deepEqual(r.maskedRight, [0, 0, 255, 255]);
    assert.deepEqual(r.outside, [0, 0, 255, 255]);
  });

  it("finds the transparent windows of arts made here", async () => {
    const r = await page.evaluate(async () => {
      const P = window.__kestroConviteProbe;
      const round = (ws) =>
        ws.map((w) => [w.x, w.y, w.largura, w.altura, w.area].map((v) => Math.round(v * 1000) / 1000));
      const frame = [
        [0, 0, 200, 4, "clear"],
        [0, 296, 200, 4, "clear"],
        [0, 0, 4, 300, "clear"],
        [196, 0, 4, 300, "clear"],
      ];
      const centre = await P.makePicture(200, 300, "#336699", [...frame, [50, 60, 100, 120, "clear"]]);
      const borderOnly = await P.makePicture(200, 100, "#336699", [[0, 20, 60, 40, "clear"]]);
      const jpeg = await P.makePicture(200, 100, "#336699", [[0, 20, 60, 40, "clear"]], "image/jpeg");
      const seven = await P.makePicture(
        400,
        100,
        "#000000",
        [1, 2, 3, 4, 5, 6, 7].map((s, i) => [10 + i * 55, 10, 40, 5 + s * 5, "clear"]),
      );
      // a large art is analysed at 600 px on its long side
      const big = await P.makePicture(1800, 2700, "#ffffff", [[600, 900, 600, 900, "clear"]]);
      return {
        centre: round(await P.findArtWindows(centre)),
        borderOnly: round(await P.findArtWindows(borderOnly)),
        jpeg: await P.findArtWindows(jpeg),
        seven: round(await P.findArtWindows(seven)),
        big: round(await P.findArtWindows(big)),
      };
    });
    assert.deepEqual(r.centre, [[0.25, 0.2, 0.5, 0.4, 0.2]]);
    assert.deepEqual(r.borderOnly, [[0, 0.2, 0.3, 0.4, 0.12]]);
    assert.deepEqual(r.jpeg, []);
    assert.equal(r.seven.length, 6);
    assert.deepEqual(
      r.seven.map((w) => w[3]),
      [0.4, 0.35, 0.3, 0.25, 0.2, 0.15],
    );
    // scaled down, the window's edges blend: within 2 analysis pixels of a third
    assert.equal(r.big.length, 1);
    r.big[0].slice(0, 4).forEach((v) => assert.ok(Math.abs(v - 1 / 3) <= 0.006, `window ${r.big[0]}`));
  });

  it("builds a layout from an art's proportions", async () => {
    const r = await page.evaluate(async () => {
      const P = window.__kestroConviteProbe;
      const sizes = [];
      for (const [w, h] of [
        [3000, 2000],
        [1200, 1800],
      ]) {
        const l = await P.layoutFromArt(await P.makePicture(w, h, "#abcdef"), "ARTE");
        sizes.push([l.pagina.largura, l.pagina.altura, l.arte.largura, l.arte.altura]);
      }
      return sizes;
    });
    assert.deepEqual(r, [
      [150, 100, 3000, 2000],
      [100, 150, 1200, 1800],
    ]);
  });
});
