import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { AppSession, xprop } from "./harness.mjs";

describe("main window and page", () => {
  let app;
  before(async () => {
    app = await new AppSession().start();
  });
  after(async () => {
    await app?.stop();
  });

  it("opens main at 460 x 640 without decorations", async () => {
    const rect = await app.windowRect();
    assert.equal(rect.width, 460);
    assert.equal(rect.height, 640);
    // _MOTIF_WM_HINTS: flags bit 2 set (decorations given), decorations 0
    const hints = xprop("Kestro Uploader", "_MOTIF_WM_HINTS");
    assert.match(hints, /= 0x2, 0x0, 0x0/);
  });

  it("serves the page from the app origin and loads its module from /assets/", async () => {
    const info = await app.execute(`return {
      href: location.href,
      modules: [...document.querySelectorAll("script[type=module]")].map(s => s.src).filter(n => n.includes("/assets/")),
      rendered: document.getElementById("root").childElementCount > 0,
    };`);
    assert.match(info.href, /^app:\/\/localhost\//);
    assert.ok(info.modules.length >= 1, "a module under /assets/ was requested");
    assert.ok(info.rendered, "the entry module rendered into #root");
  });

  it("blocks an inline script without a hash under the page's policy", async () => {
    const ran = await app.executeAsync(`const done = arguments[0];
      window.__inlineRan = false;
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.head.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 200);`);
    assert.equal(ran, false);
    const themeApplied = await app.execute(`return document.documentElement.dataset.theme`);
    assert.ok(["light", "dark"].includes(themeApplied), "the hashed inline theme script ran");
  });

  it("ignores a call that carries a wrong invoke key", async () => {
    const outcome = await app.executeAsync(`const done = arguments[0];
      const msg = JSON.stringify({ key: "wrong-key-0000000000", cmd: "log_line", args: { escopo: "e2e", mensagem: "never" } });
      window.webkit.messageHandlers.kestro_ipc.postMessage(msg).then(() => done("answered"), () => done("rejected"));
      setTimeout(() => done("ignored"), 1000);`);
    assert.equal(outcome, "ignored");
    const good = await app.invoke("log_line", { escopo: "e2e", mensagem: "hello from the page" });
    assert.deepEqual(good, { ok: true, value: null });
    await app.waitFor(() => app.output.includes("[e2e] hello from the page"));
    assert.ok(!app.output.includes("[e2e] never"));
  });
});
