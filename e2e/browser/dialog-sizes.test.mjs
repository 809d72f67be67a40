// Detail dialogs and large overlays of the main window, at its default and smallest workspace
// sizes: each keeps the width its own design gives it inside the overlay's margin, never the small
// dialogs' default, and what it holds has room. (Their child windows, filled by the same cards,
// are measured in the real application.)
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { samplePhoto } from "../fakes/seed.mjs";
import { signedInPage, startSession } from "./harness.mjs";

const ESTEIRA_KEY = "kestro_uploader_esteira_v1:1";

describe("detail windows and large overlays", () => {
  let session;
  before(async () => {
    session = await startSession();
  });
  after(async () => {
    await session?.close();
  });
  beforeEach(async () => {
    await session.fakes.reset();
  });

  const sized = ([width, height]) => ({ setup: (page) => page.setViewportSize({ width, height }) });

  /** The main window at this size, signed in. */
  const mainWindow = (size) => signedInPage(session, sized(size));

  async function selectionOverlay(size) {
    const page = await mainWindow(size);
    await page.getByRole("button", { name: "Seleções", exact: true }).click();
    await page.locator(".sel-sidebar .gal-row", { hasText: "Ana Beatriz Souza" }).click();
    await page.getByRole("button", { name: "Detalhes" }).click();
    const dialog = page.getByRole("dialog", { name: "Ana Beatriz Souza" });
    await dialog.getByTestId("sdm-produtos").waitFor();
    return { page, dialog };
  }

  async function productionOverlay(size) {
    const page = await mainWindow(size);
    await page.getByRole("button", { name: "Produção", exact: true }).click();
    const card = page.locator("[data-testid=kb-card]", { hasText: "Camila Duarte" });
    await card.getByRole("button", { name: "Detalhes" }).click();
    const dialog = page.getByRole("dialog", { name: "Camila Duarte" });
    await dialog.getByText("Arquivos selecionados (3)").waitFor();
    return { page, dialog };
  }

  async function duplicatesOverlay(size) {
    session.fakes.state.photos.push(
      { ...samplePhoto(9101, 201, "2024-05-02T10:00:00.000Z"), nome_original: "Dup.JPG" },
      { ...samplePhoto(9100, 201, "2024-05-01T10:00:00.000Z"), nome_original: "dup.jpg" },
    );
    const page = await mainWindow(size);
    const nome = "Colação de Grau — Medicina UFMG";
    await page.locator(".gal-sidebar .gal-row", { hasText: nome }).first().click();
    await page.getByTestId("galeria-escolhida").filter({ hasText: nome }).waitFor();
    await page.getByRole("button", { name: "Localizar duplicadas" }).click();
    const dialog = page.getByRole("dialog", { name: "Arquivos duplicados" });
    await dialog.getByText("dup.jpg", { exact: false }).first().waitFor();
    return { page, dialog };
  }

  /** The Esteira's review of a chosen selection, and its "Ajustar" overlay on the first photo. */
  async function adjustOverlay(size) {
    const page = await mainWindow(size);
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage))
        if (k.startsWith("kestro_uploader_esteira")) localStorage.removeItem(k);
    });
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    await page.getByRole("button", { name: /Esteira do Estúdio/ }).click();
    await page.locator(".esteira-selecao").filter({ hasText: "Bruno Esteves" }).click();
    await page.getByRole("heading", { name: "Onde estão os originais?" }).waitFor();
    // straight on to the review, as a reopened Esteira resumes it
    await page.evaluate((k) => {
      const s = JSON.parse(localStorage.getItem(k));
      localStorage.setItem(k, JSON.stringify({ ...s, step: "revisao" }));
    }, ESTEIRA_KEY);
    await page.reload();
    await page.locator(".usermenu__name").waitFor();
    await page.getByRole("button", { name: "Esteira", exact: true }).click();
    const card = page.locator('.esteira-card[data-foto="EST_001.JPG"]');
    await card.getByRole("button", { name: "Ajustar" }).click();
    const dialog = page.locator(".esteira-editor");
    await dialog.getByRole("button", { name: "Lado a lado" }).waitFor();
    return { page, dialog };
  }

  // the overlay keeps 24 px of margin on each side
  const overlayRoom = (size) => size[0] - 48;

  const cases = [
    { dialog: "selection detail, overlay", size: [1280, 840], width: 880, open: selectionOverlay },
    {
      dialog: "selection detail, overlay in the smallest workspace",
      size: [980, 660],
      width: 880,
      open: selectionOverlay,
    },
    { dialog: "production detail, overlay", size: [1280, 840], width: 1080, open: productionOverlay },
    {
      dialog: "production detail, overlay in the smallest workspace",
      size: [980, 660],
      width: overlayRoom([980, 660]),
      open: productionOverlay,
    },
    { dialog: "duplicate files", size: [1280, 840], width: 980, open: duplicatesOverlay },
    { dialog: "duplicate files in the smallest workspace", size: [980, 660], width: 921, open: duplicatesOverlay },
    { dialog: "Esteira's Ajustar", size: [1280, 840], width: 1200, open: adjustOverlay },
    { dialog: "Esteira's Ajustar in the smallest workspace", size: [980, 660], width: 932, open: adjustOverlay },
  ];

  for (const c of cases) {
    it(`${c.dialog} at ${c.size.join(" × ")} is ${c.width} px wide`, async () => {
      const { page, dialog } = await c.open(c.size);
      const box = await dialog.boundingBox();
      assert.ok(Math.abs(box.width - c.width) <= 1, `${c.dialog}: ${box.width} px wide, expected ${c.width}`);
      // nothing of it lies outside the window
      assert.ok(box.x >= 0 && box.x + box.width <= c.size[0] + 0.5, `${c.dialog} spans ${box.x}..${box.x + box.width}`);
      await page.close();
    });
  }

  it("the Ajustar overlay gives the photo most of its width and shows every control whole", async () => {
    const { page, dialog } = await adjustOverlay([980, 660]);
    const box = await dialog.boundingBox();
    const stage = await dialog.locator(".fe-stagewrap").boundingBox();
    assert.ok(stage.width >= 500, `photo area ${stage.width} px wide`);
    for (const name of ["Lado a lado", "Enviar para impressão", "Aplicar ajuste", "Cancelar"]) {
      const b = await dialog.getByRole("button", { name }).boundingBox();
      assert.ok(
        b.x >= box.x && b.x + b.width <= box.x + box.width + 0.5,
        `"${name}" cut off: ${b.x}..${b.x + b.width}`,
      );
    }
    await page.close();
  });
});
