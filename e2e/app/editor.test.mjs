// The Editor and Otimizar sections in the real window: folders picked through the GTK dialog
// (driven with xdotool), photos edited and exported upright at quality 95 without touching the
// sources, and JPEGs optimised by the native optimiser with cancel and the overwrite confirmation.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import { pickInGtkDialog } from "./gtkDialog.mjs";
import { needsSessionBus, signedInSuiteWithDialogs } from "./harness.mjs";

const magick = (...args) => execFileSync("convert", args.map(String));
const identify = (format, file) => execFileSync("identify", ["-format", format, file], { encoding: "utf8" }).trim();
const digest = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

/** A photo-like JPEG: a gradient with noise and a few shapes. */
function photo(file, width, height, quality = 92, seed = 1) {
  magick(
    "-size",
    `${width}x${height}`,
    `gradient:#${(0x304070 + seed * 0x0a0503).toString(16)}-#e8c8a0`,
    "-seed",
    seed,
    "-attenuate",
    "0.4",
    "+noise",
    "Gaussian",
    "-fill",
    "#b03a2e",
    "-draw",
    `circle ${width / 2},${height / 2} ${width / 2},${height * 0.8}`,
    "-fill",
    "#2e8b57",
    "-draw",
    `rectangle ${width * 0.05},${height * 0.05} ${width * 0.3},${height * 0.35}`,
    "-quality",
    quality,
    file,
  );
}

const textOf = (app, css) =>
  app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [css]);
/**
 * Keeps, in the page, the text of every toast that shows. A toast lives a few seconds: on a busy
 * machine (the web process decoding a folder's thumbnails) it can come and go between two looks.
 */
const watchToasts = (app) =>
  app.execute(
    `if (window.__e2eToasts) return true;
     window.__e2eToasts = [];
     const seen = new WeakSet();
     const look = () => document.querySelectorAll('.toast').forEach((t) => {
       if (seen.has(t) || !t.textContent) return;
       seen.add(t);
       window.__e2eToasts.push(t.textContent);
     });
     new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
     look();
     return true;`,
  );
const toastShown = (app, text) =>
  app.waitForPage(
    "return (window.__e2eToasts || []).some((t) => t.includes(arguments[0])) || [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]));",
    [text],
  );
const clickButton = (app, label, scope = "") =>
  app
    .waitFor(() =>
      app.execute(
        "const b = [...document.querySelectorAll(arguments[1] + ' button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled); if (!b) return false; b.click(); return true;",
        [label, scope],
      ),
    )
    .catch(async (e) => {
      const seen = await app.execute(
        "return [...document.querySelectorAll(arguments[0] + ' button')].map((x) => x.textContent.trim() + (x.disabled ? ' (disabled)' : ''));",
        [scope],
      );
      throw new Error(`${e.message}: no "${label}" in ${scope || "the page"}; buttons there: ${JSON.stringify(seen)}`);
    });

/**
 * Opens a section from the top bar and waits for its first screen. The section's code loads on
 * first use; a click that a busy machine drops (the window still settling under the window
 * manager this file starts) is made again.
 */
const openSection = (app, title, shown) =>
  app
    .clickUntil(`.topbar__section[title="${title}"]`, "return !!document.querySelector(arguments[0]);", [shown], 90000)
    .catch(async (e) => {
      const page = await app.execute(
        "return { active: document.querySelector('.topbar__section.is-active')?.title ?? null, dialogs: [...document.querySelectorAll('[role=dialog], .modal')].map((d) => d.textContent.slice(0, 80)), body: document.body.innerText.slice(0, 300) };",
      );
      throw new Error(`${e.message}: the page shows ${JSON.stringify(page)}`);
    });

/** Mean colour of an 8×8 grid of an image, from ImageMagick. */
function gridOfFile(file) {
  const txt = execFileSync("convert", [file, "-scale", "8x8!", "-depth", "8", "txt:-"], { encoding: "utf8" });
  return [...txt.matchAll(/^\d+,\d+: \((\d+),(\d+),(\d+)/gm)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
}

describe("local editor and optimiser in the real window", { skip: needsSessionBus }, () => {
  const suite = signedInSuiteWithDialogs();
  let app;
  let dir;
  before(async () => {
    ({ app, dir } = suite);
    await watchToasts(app);
  });

  it("edits a folder of JPEGs and exports them upright at quality 95, the sources untouched", async () => {
    const src = path.join(dir, "ensaio");
    execFileSync("mkdir", ["-p", src]);
    photo(path.join(src, "a.jpg"), 640, 480, 90, 1);
    photo(path.join(src, "b.jpg"), 800, 600, 90, 2);
    photo(path.join(src, "c.jpg"), 600, 400, 90, 3);
    execFileSync("exiftool", ["-q", "-overwrite_original", "-Orientation=6", "-n", path.join(src, "c.jpg")]);
    const sources = Object.fromEntries(readdirSync(src).map((n) => [n, digest(path.join(src, n))]));

    await openSection(app, "Editor", ".le-empty");
    await clickButton(app, "Adicionar pasta", ".le-empty");
    await pickInGtkDialog(app, "Adicionar pasta de fotos", src);
    await app.waitForPage("return document.querySelectorAll('.le-thumb').length === 3;");
    // each tile shows the shell's small preview as soon as it is added, not the original file
    const tiles = await app.waitForPage(
      `const imgs = [...document.querySelectorAll('.le-thumb img')];
       if (imgs.length !== 3 || !imgs.every((i) => i.complete && i.naturalWidth > 0)) return null;
       return imgs.map((i) => ({ scheme: i.src.slice(0, 15), width: i.naturalWidth, height: i.naturalHeight }));`,
    );
    assert.deepEqual(
      tiles,
      [
        [512, 384],
        [512, 384],
        [341, 512],
      ].map(([width, height]) => ({ scheme: "data:image/jpeg", width, height })),
    );

    // every photo gets its own edit; the page's render of each is kept to compare with the file
    const rendered = {};
    for (const [name, exposure] of [
      ["a.jpg", 40],
      ["b.jpg", -30],
      ["c.jpg", 25],
    ]) {
      await app.execute("document.querySelector(`.le-thumb[data-path$='/${arguments[0]}']`).click();", [name]);
      await app.waitForPage(
        "return document.querySelector('.le-thumb.is-selected').dataset.path.endsWith(arguments[0]) && !!document.querySelector('.foto-editor[data-phase=ready]');",
        [name],
      );
      await app.execute(
        `const el = document.querySelector('#fe-exposure');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, String(arguments[0]));
         el.dispatchEvent(new Event('input', { bubbles: true }));`,
        [exposure],
      );
      await app.waitForPage("return document.querySelector('.le-thumb.is-selected .le-thumb__badge') !== null;");
      // the detailed render (the photo's own size here) of these adjustments
      rendered[name] = await app
        .waitFor(async () => {
          const r = await app.execute(
            `const c = document.querySelector('[data-testid=fe-canvas]');
           if (!c || c.dataset.rendered !== 'detail' || !c.dataset.adj.includes('"exposure":' + arguments[0] + ',')) return null;
           const small = document.createElement('canvas'); small.width = 8; small.height = 8;
           const g = small.getContext('2d'); g.imageSmoothingQuality = 'high';
           // average each cell as ImageMagick's -scale does
           const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
           const out = [];
           for (let gy = 0; gy < 8; gy++) for (let gx = 0; gx < 8; gx++) {
             let r = 0, gg = 0, b = 0, n = 0;
             for (let y = Math.floor(gy * c.height / 8); y < Math.floor((gy + 1) * c.height / 8); y += 2)
               for (let x = Math.floor(gx * c.width / 8); x < Math.floor((gx + 1) * c.width / 8); x += 2) {
                 const i = (y * c.width + x) * 4; r += d[i]; gg += d[i + 1]; b += d[i + 2]; n++;
               }
             out.push([r / n, gg / n, b / n]);
           }
           return { width: c.width, height: c.height, grid: out };`,
            [exposure],
          );
          return r;
        })
        .catch(async (e) => {
          const c = await app.execute(
            "const c = document.querySelector('[data-testid=fe-canvas]'); return c ? [c.width, c.dataset.rendered, c.dataset.adj] : null;",
          );
          throw new Error(`${e.message}: canvas ${JSON.stringify(c)}`);
        });
    }
    assert.deepEqual([rendered["c.jpg"].width, rendered["c.jpg"].height], [400, 600], "the turned photo shows upright");

    // exported into the photos' own folder: new names, the sources untouched
    await app.click('.le-cols__foot button[title="Exportar as fotos editadas em alta resolução"]');
    await pickInGtkDialog(app, "Exportar fotos editadas para…", src);
    await toastShown(app, "3 foto(s) exportada(s) em alta.");
    for (const [n, d] of Object.entries(sources)) assert.equal(digest(path.join(src, n)), d, `${n} untouched`);
    const expected = {
      "a (1).jpg": [640, 480, "a.jpg"],
      "b (1).jpg": [800, 600, "b.jpg"],
      "c (1).jpg": [400, 600, "c.jpg"],
    };
    for (const [out, [w, h, from]] of Object.entries(expected)) {
      const file = path.join(src, out);
      assert.equal(identify("%m %w %h %Q", file), `JPEG ${w} ${h} 95`, out);
      // orientation is baked in: no EXIF orientation left to apply
      assert.notEqual(identify("%[EXIF:Orientation]", file), "6");
      const fileGrid = gridOfFile(file);
      const pageGrid = rendered[from].grid;
      const worst = Math.max(...fileGrid.flatMap((c, i) => c.map((v, k) => Math.abs(v - pageGrid[i][k]))));
      assert.ok(worst <= 12, `${out} matches the page's render (largest cell difference ${worst.toFixed(1)})`);
    }
  });

  it("optimises JPEGs beside the originals, cancels, and asks before replacing", async () => {
    const src = path.join(dir, "otimizar");
    execFileSync("mkdir", ["-p", src]);
    for (let i = 0; i < 12; i++) photo(path.join(src, `foto${String(i).padStart(2, "0")}.jpg`), 2400, 1600, 98, i + 5);
    magick("-size", "64x64", "xc:#336699", path.join(src, "x.png"));
    magick("-size", "64x64", "xc:#996633", path.join(src, "y.png"));
    const before = Object.fromEntries(readdirSync(src).map((n) => [n, digest(path.join(src, n))]));

    await openSection(app, "Otimizar", ".otim__empty");
    await clickButton(app, "Adicionar pasta", ".otim__actions");
    await pickInGtkDialog(app, "Adicionar pasta de fotos", src);
    await toastShown(app, "2 arquivo(s) ignorado(s) — só JPEG é otimizado.");
    await app.waitForPage("return document.querySelectorAll('.otim-item--pending').length === 12;");
    await clickButton(app, "Alta", ".otim__seg");

    // "Substituir": the confirmation comes first and nothing is written before it
    await clickButton(app, "Substituir", ".otim__seg");
    await clickButton(app, "Otimizar (12)", ".otim__actions");
    await app.find(".modal, [role=dialog]");
    for (const [n, d] of Object.entries(before))
      assert.equal(digest(path.join(src, n)), d, `${n} untouched before the confirmation`);
    await clickButton(app, "Cancelar", "[role=dialog]");
    await app.waitForPage("return !document.querySelector('[role=dialog]');");
    await clickButton(app, "Ao lado", ".otim__seg");

    // a cancelled run leaves the rows it did not finish pending
    await clickButton(app, "Otimizar (12)", ".otim__actions");
    await app.waitForPage("return document.querySelectorAll('.otim-item--processing').length > 0;");
    await clickButton(app, "Cancelar", ".otim__actions");
    await toastShown(app, "Otimização interrompida.");
    const pendingAfterCancel = await app.execute("return document.querySelectorAll('.otim-item--pending').length;");
    assert.ok(pendingAfterCancel >= 6, `rows left pending after cancelling: ${pendingAfterCancel}`);
    assert.equal(
      await app.execute("return document.querySelectorAll('.otim-item--processing, .otim-item--error').length;"),
      0,
    );

    // the rest runs to the end
    await clickButton(app, `Otimizar (${pendingAfterCancel})`, ".otim__actions");
    await app.waitForPage(
      "return document.querySelectorAll('.otim-item--done, .otim-item--skipped').length === 12;",
      [],
      180000,
    );
    const summary = await textOf(app, "[data-testid=otim-summary]");
    assert.match(summary, /12\/12 processadas/);
    assert.match(summary, /−\d+(\.\d)? (KB|MB) \(\d+%\)/, `saved bytes shown: ${summary}`);
    for (const n of Object.keys(before).filter((x) => x.endsWith(".jpg"))) {
      const input = path.join(src, n);
      const output = path.join(src, n.replace(/\.jpg$/, "_otim.jpg"));
      assert.equal(digest(input), before[n], `${n} untouched`);
      assert.equal(identify("%m %w %h", output), identify("%m %w %h", input), `${n}: same dimensions`);
      assert.ok(statSync(output).size <= statSync(input).size, `${n}: no more bytes`);
    }
  });
});
