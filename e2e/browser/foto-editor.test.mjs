// The quick-edit window in Chromium on a 6000×4000 JPEG of the fake storage: sliders redraw the
// canvas, the two compare modes, a look, and a company preset saved and deleted.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { eventually, signedInPage, startSession } from "./harness.mjs";
import { DEFAULT_PORTS } from "../fakes/server.mjs";

/** A 6000×4000 JPEG with a gradient and a few shapes, made by ImageMagick. */
function bigJpeg() {
  const dir = mkdtempSync(join(tmpdir(), "kestro-fe-"));
  try {
    const file = join(dir, "foto.jpg");
    execFileSync("convert", [
      "-size",
      "6000x4000",
      "gradient:#4060a0-#e0c090",
      "-fill",
      "#c04030",
      "-draw",
      "circle 3000,2000 3000,2900",
      "-fill",
      "#20a060",
      "-draw",
      "rectangle 400,400 1600,1400",
      "-quality",
      "90",
      file,
    ]);
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A short digest of a canvas's pixels, read in the page. */
const canvasDigest = (page, testId) =>
  page.evaluate((id) => {
    const c = document.querySelector(`[data-testid="${id}"]`);
    if (!c || !c.width) return null;
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 97) h = (h * 31 + d[i]) >>> 0;
    return `${c.width}x${c.height}:${h}`;
  }, testId);

describe("photo editor window in Chromium", () => {
  let session;
  let page;
  before(async () => {
    session = await startSession();
    session.fakes.putObject("editor/formatura-6000.jpg", bigJpeg(), "image/jpeg");
    page = await signedInPage(session);
    // the page addresses the fakes by their default ports; the session routes them to its own
    const url = `http://127.0.0.1:${DEFAULT_PORTS.storage}/objects/editor/formatura-6000.jpg`;
    await page.goto(
      `${session.pageUrl}index.html?view=foto-editor&url=${encodeURIComponent(url)}&nome=formatura-6000.jpg`,
    );
    await page.locator('.foto-editor[data-phase="ready"]').waitFor({ timeout: 60_000 });
  });
  after(async () => {
    await session?.close();
  });

  it("shows the photo, and a slider redraws the canvas", async () => {
    await eventually(async () => (await canvasDigest(page, "fe-canvas"))?.startsWith("3600x2400"), "detailed render");
    const before = await canvasDigest(page, "fe-canvas");
    await page.getByRole("slider", { name: "Exposição" }).fill("60");
    await eventually(async () => {
      const now = await canvasDigest(page, "fe-canvas");
      return now && now !== before && now.startsWith("3600x2400");
    }, "canvas redrawn after the slider moved");
    await page.locator(".fe-section__head", { hasText: "O que foi alterado" }).waitFor();
    await page.locator(".fe-changes li", { hasText: "Exposição" }).getByText("+60").waitFor();
    assert.deepEqual(page.problems, []);
  });

  it("compares before and after, split and side by side", async () => {
    await page.getByRole("button", { name: "Antes/Depois" }).click();
    await eventually(async () => {
      const [o, e] = [await canvasDigest(page, "fe-original"), await canvasDigest(page, "fe-edited")];
      return o && e && o.startsWith("3600x2400") && e.startsWith("3600x2400") && o !== e;
    }, "split canvases");
    await page.getByText("Original", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Lado a lado" }).click();
    await page.locator(".fe-side figcaption", { hasText: "Editada" }).waitFor();
    await eventually(async () => {
      const [o, e] = [await canvasDigest(page, "fe-original"), await canvasDigest(page, "fe-edited")];
      return o && e && o !== e;
    }, "side-by-side canvases");
    await page.getByRole("button", { name: "Lado a lado" }).click();
    await page.getByTestId("fe-canvas").waitFor();
  });

  it("applies a look over the defaults", async () => {
    await page.locator(".fe-section__head", { hasText: "Recomendado" }).click();
    await page.getByRole("button", { name: "Vívido" }).first().click();
    await page.locator(".fe-changes li", { hasText: "Vibração" }).getByText("+28").waitFor();
    // applied over the defaults: the exposure set before is gone
    assert.equal(await page.locator(".fe-changes li", { hasText: "Exposição" }).count(), 0);
  });

  it("saves a company preset and deletes it", async () => {
    await page.getByTitle("Salvar ajustes atuais como predefinição").click();
    await page.getByPlaceholder("Nome da predefinição").fill("  Formatura vívida  ");
    await page.getByText("Disponibilizar para toda a empresa").click();
    await page.locator(".fe-newpreset").getByRole("button", { name: "Salvar" }).click();
    await page.getByText('Predefinição "Formatura vívida" salva para toda a empresa.').waitFor();
    const general = page.locator('[data-section="pt:Geral"]');
    await general.locator(".fe-section__head").click();
    await general.getByRole("button", { name: "Formatura vívida", exact: true }).waitFor();
    await general.getByRole("button", { name: "Excluir predefinição Formatura vívida" }).click();
    await page.getByText("Predefinição removida.").waitFor();
    await eventually(
      async () => (await general.getByText("Formatura vívida").count()) === 0,
      "preset gone from the list",
    );
    assert.deepEqual(page.problems, []);
  });
});
