// The page in a plain browser: boot splash, themes, window roles, under the shell's
// content-security policy.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startSession } from "./harness.mjs";

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
};

async function themeLook(page) {
  return page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    return {
      theme: document.documentElement.getAttribute("data-theme"),
      scheme: root.colorScheme,
      bg: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      brand: root.getPropertyValue("--brand").trim(),
      font: root.getPropertyValue("--font").trim(),
    };
  });
}

for (const colorScheme of ["light", "dark"]) {
  describe(`operating system in ${colorScheme} mode`, () => {
    let session;
    before(async () => {
      session = await startSession({ colorScheme });
    });
    after(async () => {
      await session?.close();
    });

    // [stored preference, theme expected]
    const cases = [
      ["light", "light"],
      ["dark", "dark"],
      ["system", colorScheme],
      ["blue", colorScheme],
      [undefined, colorScheme],
    ];
    for (const [pref, expected] of cases) {
      it(`preference ${pref ?? "(none)"} renders the ${expected} theme`, async () => {
        const page = await session.newPage({ theme: pref });
        await page.getByTestId("app-root").waitFor();
        const look = await themeLook(page);
        assert.equal(look.theme, expected);
        assert.equal(look.scheme, expected);
        assert.equal(look.bg, expected === "dark" ? rgb("#1e1e1e") : rgb("#ececec"));
        assert.equal(look.text, expected === "dark" ? rgb("#d4d4d4") : rgb("#0f172a"));
        assert.equal(look.brand, expected === "dark" ? "#4a8fd4" : "#2563eb");
        assert.match(look.font, /^ui-sans-serif, system-ui/);
        const parts = await page.evaluate(() => {
          const host = document.createElement("div");
          host.innerHTML =
            '<button class="btn btn--primary">Salvar</button><button class="btn btn--ghost">Cancelar</button>' +
            '<div class="modal"><div class="modal__foot"></div></div><div class="toast toast--error"><span class="toast__icon"></span></div>';
          document.body.appendChild(host);
          const cs = (sel) => getComputedStyle(host.querySelector(sel));
          const out = {
            primary: cs(".btn--primary").backgroundColor,
            ghost: cs(".btn--ghost").borderTopColor,
            modal: cs(".modal").backgroundColor,
            foot: cs(".modal__foot").backgroundColor,
            toastIcon: cs(".toast__icon").color,
          };
          host.remove();
          return out;
        });
        const dark = expected === "dark";
        assert.deepEqual(parts, {
          primary: rgb(dark ? "#4a8fd4" : "#2563eb"),
          ghost: rgb(dark ? "#3c3c3c" : "#d9dce3"),
          modal: rgb(dark ? "#252526" : "#f4f4f6"),
          foot: rgb(dark ? "#383838" : "#eceef2"),
          toastIcon: rgb(dark ? "#f14c4c" : "#dc2626"),
        });
        assert.deepEqual(page.problems, []);
        if (process.env.KESTRO_E2E_SHOTS && pref === expected) {
          await page.screenshot({ path: `${process.env.KESTRO_E2E_SHOTS}/theme-${expected}.png` });
        }
        await page.close();
      });
    }

    it("follows a change of the operating system's scheme under system only", async () => {
      const other = colorScheme === "dark" ? "light" : "dark";
      const page = await session.newPage({ theme: "system" });
      await page.getByTestId("app-root").waitFor();
      await page.emulateMedia({ colorScheme: other });
      await page.waitForFunction((t) => document.documentElement.getAttribute("data-theme") === t, other);
      assert.equal((await themeLook(page)).bg, other === "dark" ? rgb("#1e1e1e") : rgb("#ececec"));
      // the preference becomes a fixed one (local storage is shared by every window)
      await page.evaluate((t) => localStorage.setItem("kestro_uploader_theme", t), other);
      await page.emulateMedia({ colorScheme });
      await page.waitForFunction(
        (s) => matchMedia("(prefers-color-scheme: dark)").matches === (s === "dark"),
        colorScheme,
      );
      assert.equal((await themeLook(page)).theme, other);
      await page.close();
    });
  });
}

describe("boot", () => {
  let session;
  before(async () => {
    session = await startSession({ colorScheme: "dark" });
  });
  after(async () => {
    await session?.close();
  });

  it("shows the splash, themed before first paint, until the entry module mounts the app", async () => {
    const page = await session.context.newPage();
    const gates = {};
    const holds = {};
    for (const kind of ["css", "js"]) holds[kind] = new Promise((r) => (gates[kind] = r));
    await page.route(/\/assets\/index-[^/]+\.(css|js)$/, async (route) => {
      await holds[route.request().url().endsWith(".css") ? "css" : "js"];
      await route.continue();
    });
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
    await page.goto(session.pageUrl, { waitUntil: "commit" });
    await page.locator("#root > #boot .boot__spinner").waitFor({ state: "attached" });
    const look = () =>
      page.evaluate(() => {
        const icon = document.querySelector("#boot svg");
        return {
          theme: document.documentElement.getAttribute("data-theme"),
          bg: getComputedStyle(document.body).backgroundColor,
          icon: icon?.getAttribute("aria-label"),
          iconBox: [icon.clientWidth, icon.clientHeight],
          spinner: getComputedStyle(document.querySelector("#boot .boot__spinner")).borderTopColor,
        };
      });
    // before the style sheet: the inline splash style alone, in the stored (here: system = dark) theme
    assert.deepEqual(await look(), {
      theme: "dark",
      bg: rgb("#0b0f17"),
      icon: "Kestro Uploader",
      iconBox: [84, 84],
      spinner: rgb("#3b82f6"),
    });

    gates.css();
    await page.waitForFunction(() => getComputedStyle(document.body).fontSize === "14px");
    await page.locator("#boot").waitFor({ state: "visible" });
    // the style sheet's tokens take over the background while the splash still shows
    assert.equal((await look()).bg, rgb("#1e1e1e"));
    if (process.env.KESTRO_E2E_SHOTS)
      await page.screenshot({ path: `${process.env.KESTRO_E2E_SHOTS}/splash-dark.png` });

    gates.js();
    await page.getByTestId("app-root").waitFor();
    assert.equal(await page.locator("#boot").count(), 0);
    assert.equal(await page.locator(".toast-stack").count(), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("the page logo loads from the built files", async () => {
    const page = await session.newPage();
    const logo = page.locator(".login__logo");
    await logo.waitFor();
    const size = await logo.evaluate((img) => [img.complete, img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [true, 512, 469]);
    await page.close();
  });

  it("an empty view parameter mounts the main window; an unknown view shows the fixed message", async () => {
    const main = await session.newPage({ query: "?view=" });
    await main.getByTestId("app-root").waitFor();
    await main.close();
    const child = await session.newPage({ query: "index.html?view=tela-que-nao-existe" });
    const msg = child.getByText("Tela desconhecida.");
    await msg.waitFor();
    assert.equal(await msg.getAttribute("class"), "win-center win-msg");
    assert.equal(await child.getByTestId("app-root").count(), 0);
    assert.deepEqual(child.problems, []);
    await child.close();
  });

  it("cancels the context menu except on text fields", async () => {
    const page = await session.newPage();
    await page.getByTestId("app-root").waitFor();
    const prevented = await page.evaluate(() => {
      const input = document.createElement("input");
      document.body.appendChild(input);
      const fire = (el) => {
        const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      return { title: fire(document.querySelector(".login__title")), input: fire(input) };
    });
    assert.deepEqual(prevented, { title: true, input: false });
    await page.close();
  });
});
