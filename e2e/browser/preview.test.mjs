// The photo-preview window's page in a plain browser (the photo shown straight from its address)
// against the fakes: zoom at the pointer read back from the image's box, drag only when zoomed,
// the zoom bar's limits, a new face reading and deletion with its confirmation.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { DEFAULT_PORTS } from "../fakes/server.mjs";
import { eventually, signedInPage, startSession } from "./harness.mjs";

const storage = `http://127.0.0.1:${DEFAULT_PORTS.storage}`;

/** The page address of the preview of one seeded photo. */
function previewQuery(photo) {
  const q = new URLSearchParams({
    view: "photo-preview",
    url: `${storage}${photo.url_original}`,
    nome: photo.nome_original,
    fotoId: String(photo.id),
    galeriaId: String(photo.galeria_id),
    provider: photo.storage_provider,
    faceCount: String(photo.face_count),
  });
  return `index.html?${q}`;
}

const imageBox = (page) =>
  page.locator(".pv__img").evaluate((img) => {
    const r = img.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });

/** Waits until the image's box stops moving (the zoom eases in over a few frames). */
async function settledBox(page) {
  let last = null;
  return eventually(async () => {
    const box = await imageBox(page);
    const same = last && ["left", "top", "width", "height"].every((k) => Math.abs(box[k] - last[k]) < 0.01);
    last = box;
    return same ? box : null;
  }, "the image to settle");
}

describe("photo preview page", () => {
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

  async function openPreview(photo) {
    // the session lives in the tab's own storage: the preview page opens in the signed-in tab
    const page = await signedInPage(session);
    await page.goto(session.pageUrl + previewQuery(photo));
    await page.locator(".pv__img").waitFor();
    await eventually(
      () => page.locator(".pv__img").evaluate((img) => img.complete && img.naturalWidth > 0),
      "the photo to load",
    );
    return page;
  }

  const seeded = (pred) => session.fakes.state.photos.find(pred);

  it("zooms at the pointer, drags only when zoomed, stops at 800 % and fits again", async () => {
    const page = await openPreview(seeded((p) => p.galeria_id === 201));
    const stage = page.getByTestId("pv-stage");
    const pct = page.getByTitle("Encaixar (0)");
    assert.equal(await pct.textContent(), "100%");
    assert.equal(await page.getByTitle("Diminuir (−)").isDisabled(), true);

    // at scale 1 a drag moves nothing
    const fitted = await settledBox(page);
    const s = await stage.boundingBox();
    await page.mouse.move(s.x + s.width / 2, s.y + s.height / 2);
    await page.mouse.down();
    await page.mouse.move(s.x + s.width / 2 + 120, s.y + s.height / 2 + 80, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await settledBox(page), fitted);

    // the wheel keeps the image pixel under the pointer in place
    const px = fitted.left + fitted.width * 0.3;
    const py = fitted.top + fitted.height * 0.7;
    const fx = (px - fitted.left) / fitted.width;
    const fy = (py - fitted.top) / fitted.height;
    await page.mouse.move(px, py);
    await page.mouse.wheel(0, -400);
    await eventually(async () => (await pct.textContent()) !== "100%", "the zoom to change");
    const zoomed = await settledBox(page);
    assert.ok(zoomed.width > fitted.width * 1.5, JSON.stringify(zoomed));
    assert.ok(
      Math.abs(zoomed.left + zoomed.width * fx - px) < 1.5,
      `x moved: ${zoomed.left + zoomed.width * fx} vs ${px}`,
    );
    assert.ok(
      Math.abs(zoomed.top + zoomed.height * fy - py) < 1.5,
      `y moved: ${zoomed.top + zoomed.height * fy} vs ${py}`,
    );
    assert.equal(await stage.evaluate((el) => el.style.cursor), "grab");

    // zoomed, a drag pans by the pointer's displacement
    await page.mouse.move(s.x + s.width / 2, s.y + s.height / 2);
    await page.mouse.down();
    assert.equal(await stage.evaluate((el) => el.style.cursor), "grabbing");
    await page.mouse.move(s.x + s.width / 2 - 40, s.y + s.height / 2 - 30, { steps: 4 });
    await page.mouse.up();
    const dragged = await settledBox(page);
    assert.ok(
      Math.abs(dragged.left - (zoomed.left - 40)) < 1.5 && Math.abs(dragged.top - (zoomed.top - 30)) < 1.5,
      JSON.stringify({ zoomed, dragged }),
    );

    // "+" up to 800 %, then disabled
    const plus = page.getByTitle("Aumentar (+)");
    while (!(await plus.isDisabled())) await plus.click();
    assert.equal(await pct.textContent(), "800%");
    await page.keyboard.press("+");
    assert.equal(await pct.textContent(), "800%");

    // "0" fits and recentres; Escape outside the shell leaves the page as it is
    await page.keyboard.press("0");
    await eventually(async () => (await pct.textContent()) === "100%", "the fit");
    const refitted = await settledBox(page);
    assert.ok(Math.abs(refitted.left - fitted.left) < 0.5 && Math.abs(refitted.top - fitted.top) < 0.5);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".pv").count(), 1);
    assert.deepEqual(
      page.problems.filter((p) => !p.includes("Failed to load resource")),
      [],
    );
    await page.close();
  });

  it("a new face reading shows the count in the bar and the badge", async () => {
    const photo = seeded((p) => p.galeria_id === 201 && p.face_count === 1);
    const page = await openPreview(photo);
    await page.getByTitle("1 rosto(s) indexado(s) no acervo facial").waitFor();
    photo.faces_ocultas = 2; // the fake's reading finds two faces this time
    await page.getByRole("button", { name: "Releitura da facial" }).click();
    await page.locator(".pv__status--ok").filter({ hasText: "2 rostos" }).waitFor();
    await page.getByTitle("2 rosto(s) indexado(s) no acervo facial").filter({ hasText: "2 rostos" }).waitFor();
    assert.deepEqual(session.fakes.state.indexedFaces, [{ id: photo.id, replaceExisting: true }]);
    await page.close();
  });

  it("a first press on Excluir left for 5 s keeps the photo; two presses delete it by its provider's route", async () => {
    for (const provider of ["s3", "local"]) {
      const photo = seeded(
        (p) => p.galeria_id === 201 && p.storage_provider === provider && session.fakes.state.photos.includes(p),
      );
      const page = await openPreview(photo);
      const button = page.getByTitle("Exclui a foto do acervo e do armazenamento");
      await button.click();
      await button.filter({ hasText: "Confirmar exclusão" }).waitFor();
      await button.filter({ hasText: /^\s*Excluir$/ }).waitFor({ timeout: 8000 });
      assert.equal(session.fakes.requests({ service: "api", method: "DELETE" }).length, 0);

      await button.click();
      await button.filter({ hasText: "Confirmar exclusão" }).waitFor();
      await button.and(page.locator("[data-confirmable=true]")).waitFor(); // a press right after arming is a double click
      await button.click();
      const route = provider === "s3" ? `/api/photos/${photo.id}` : `/api/galerias-admin/fotos/${photo.id}`;
      await eventually(
        () => session.fakes.requests({ service: "api", method: "DELETE" }).length === 1,
        "the delete request",
      );
      assert.deepEqual(
        session.fakes.requests({ service: "api", method: "DELETE" }).map((r) => r.path),
        [route],
      );
      await eventually(() => !session.fakes.state.photos.some((p) => p.id === photo.id), "the photo to go");
      session.fakes.clearRequests();
      await page.close();
    }
  });
});
