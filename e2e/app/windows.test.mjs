// Windows of the real application: child windows by label, the current window's operations,
// and close requests that the page may cancel. A window manager (openbox) runs for focus,
// minimise and close requests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import {
  AppSession,
  activeWindowId,
  collectEvents,
  collected,
  startWindowManager,
  wmCloseBinary,
  xdotool,
  xwindowIds,
} from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const CHILD = {
  label: "child-e2e",
  url: "index.html?view=e2e-sonda&id=7",
  title: "Janela filha e2e",
  width: 520,
  height: 420,
  minWidth: 300,
  minHeight: 200,
  center: true,
  resizable: true,
  decorations: true,
  focus: true,
};

describe("windows", () => {
  let app;
  let wm;
  before(async () => {
    wm = await startWindowManager();
    app = await new AppSession().start();
  });
  after(async () => {
    await app?.stop();
    wm?.kill();
  });

  const create = (options) => app.invoke("plugin:webview|create_webview_window", { options });
  const labels = async () => (await app.invoke("plugin:window|get_all_windows")).value;
  const call = async (cmd, args = {}) => {
    const r = await app.invoke(`plugin:window|${cmd}`, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
    return r.value;
  };
  const oneWindow = (title) =>
    app.waitFor(() => {
      const ids = xwindowIds(`^${title}$`);
      return ids.length === 1 ? ids[0] : null;
    });
  /** Runs fn with WebDriver switched to the window whose page has this label. */
  const inWindow = async (label, fn) => {
    const main = await app.cmd("GET", "/window");
    const handle = await app.waitFor(async () => {
      for (const h of await app.cmd("GET", "/window/handles")) {
        await app.cmd("POST", "/window", { handle: h });
        const l = await app.execute(
          "return document.readyState === 'complete' && window.__KESTRO_WINDOW__ && window.__KESTRO_WINDOW__.label",
        );
        if (l === label) return h;
      }
      return null;
    });
    try {
      return await fn(handle);
    } finally {
      await app.cmd("POST", "/window", { handle: main });
    }
  };

  // Overlay scrollbars repaint their area while the pointer rests on it; the application turns
  // them off for the window and web processes alike, so a scroll area's bar takes its own room.
  it("gives a scroll area's scrollbar its own room, in the main window and in a child window", async () => {
    const barWidth = () =>
      app.execute(`
        const d = document.body.appendChild(document.createElement("div"));
        d.style.cssText = "width:200px;height:100px;overflow-y:scroll";
        d.appendChild(document.createElement("div")).style.height = "400px";
        const w = d.offsetWidth - d.clientWidth;
        d.remove();
        return w;`);
    assert.ok((await barWidth()) > 0, "main window: the scrollbar takes no room");
    const child = { label: "child-barra", url: "index.html?view=barra", title: "Janela com barra" };
    assert.equal((await create(child)).ok, true);
    await oneWindow(child.title);
    await inWindow(child.label, async () =>
      assert.ok((await barWidth()) > 0, "child window: the scrollbar takes no room"),
    );
    await call("close", { label: child.label, force: true });
    await app.waitFor(async () => !(await labels()).includes(child.label));
  });

  it("opens a child window once per label and focuses it when asked again", async () => {
    assert.deepEqual(await create(CHILD), { ok: true, value: null });
    const childX = await oneWindow(CHILD.title);
    const mainX = await oneWindow("Kestro Uploader");
    await app.waitFor(() => activeWindowId() === childX);

    // a second window under the same label is refused; the page focuses the first one instead
    assert.deepEqual(await create({ ...CHILD, title: "Outra" }), {
      ok: false,
      value: "a window with label `child-e2e` already exists",
    });
    assert.deepEqual(await labels(), ["child-e2e", "main"]);
    assert.deepEqual(xwindowIds("^Outra$"), []);
    await call("set_focus", { label: "main" });
    await app.waitFor(() => activeWindowId() === mainX);
    await call("set_focus", { label: "child-e2e" });
    await app.waitFor(() => activeWindowId() === childX);

    // the child shows the application's page with its query and knows its own label
    const page = await inWindow("child-e2e", () =>
      app.execute("return { href: location.href, title: document.title }"),
    );
    assert.equal(page.href, "app://localhost/index.html?view=e2e-sonda&id=7");
    assert.deepEqual(await call("inner_size", { label: "child-e2e" }), { width: 520, height: 420 });
    assert.equal(await call("is_decorated", { label: "child-e2e" }), true);
    const hints = execFileSync("xprop", ["-id", childX, "WM_NORMAL_HINTS"], { encoding: "utf8" });
    assert.match(hints, /minimum size: 300 by 200/);
  });

  it("refuses window options outside the application's pages and bad labels", async () => {
    const cases = [
      [
        { label: "child-web", url: "https://example.org/" },
        "only the application's own pages can be opened in a window",
      ],
      [{ label: "child-js", url: "javascript:alert(1)" }, "only the application's own pages can be opened in a window"],
      [
        { label: "child bad", url: "index.html" },
        "window labels must contain only alphanumeric characters, `-`, `/`, `:` and `_`",
      ],
      [{ label: "child-size", width: -5 }, "invalid window option `width`: expected a size in pixels"],
    ];
    for (const [options, message] of cases)
      assert.deepEqual(await create(options), { ok: false, value: message }, options.label);
    assert.deepEqual(await labels(), ["child-e2e", "main"]);
  });

  it("sizes, centres, maximises and minimises the current window", async () => {
    // the workspace size, then back to the sign-in card, as the page does
    await call("set_resizable", { value: true });
    await call("set_min_size", { width: 980, height: 660 });
    await call("set_size", { width: 1280, height: 840 });
    await call("center");
    await app.waitFor(async () => {
      const r = await app.windowRect();
      return r.width === 1280 && r.height === 840 && r.x === 320 && r.y === 120;
    });
    assert.equal(await call("is_resizable"), true);
    await call("toggle_maximize");
    await app.waitFor(() => call("is_maximized"));
    await call("unmaximize");
    await app.waitFor(async () => !(await call("is_maximized")));
    await call("set_resizable", { value: false });
    await call("set_min_size", { width: 460, height: 640 });
    await call("set_size", { width: 460, height: 640 });
    await call("center");
    await app.waitFor(async () => {
      const r = await app.windowRect();
      return r.width === 460 && r.height === 640 && r.x === 730 && r.y === 220;
    });
    await call("set_title", { value: "Título novo" });
    assert.equal(await call("title"), "Título novo");
    await call("set_title", { value: "Kestro Uploader" });
    await call("minimize");
    await app.waitFor(() => call("is_minimized"));
    await call("set_focus");
    await app.waitFor(async () => !(await call("is_minimized")));
  });

  it("moves an undecorated window with the pointer once the page starts dragging", async () => {
    const start = await app.windowRect();
    xdotool("mousemove", start.x + 200, start.y + 20);
    xdotool("mousedown", "1");
    try {
      await call("start_dragging");
      for (let i = 1; i <= 10; i++) {
        xdotool("mousemove", start.x + 200 - 15 * i, start.y + 20 + 10 * i);
        await sleep(30);
      }
    } finally {
      xdotool("mouseup", "1");
    }
    await app.waitFor(async () => {
      const r = await app.windowRect();
      return r.x === start.x - 150 && r.y === start.y + 100;
    });
    await call("center");
  });

  it("keeps a window open whose page cancels the close request", async () => {
    assert.equal(
      (await create({ label: "child-fica", url: "index.html?view=fica", title: "Janela que fica" })).ok,
      true,
    );
    const x = await oneWindow("Janela que fica");
    // the page listens to close requests and never lets the window go (it cancels every one)
    await inWindow("child-fica", () => collectEvents(app, ["kestro://close-requested"]));
    execFileSync(wmCloseBinary, [x]);
    const requests = () => inWindow("child-fica", () => collected(app, "kestro://close-requested"));
    await app.waitFor(async () => (await requests()).length === 1);
    // a close asked by a page goes through the same hook
    await call("close", { label: "child-fica" });
    await app.waitFor(async () => (await requests()).length === 2);
    assert.ok((await labels()).includes("child-fica"));
    assert.deepEqual(xwindowIds("^Janela que fica$"), [x]);
    // the page lets it go by closing it without asking
    await call("close", { label: "child-fica", force: true });
    await app.waitFor(async () => !(await labels()).includes("child-fica"));
    assert.deepEqual(xwindowIds("^Janela que fica$"), []);
  });

  it("closes a window without close-request listeners at once", async () => {
    assert.equal((await create({ label: "child-vai", url: "index.html?view=vai", title: "Janela que vai" })).ok, true);
    const x = await oneWindow("Janela que vai");
    // a reloaded page starts without listeners: one registered before the reload no longer holds the window
    await inWindow("child-vai", async () => {
      await collectEvents(app, ["kestro://close-requested"]);
      await app.execute("location.reload()");
    });
    await inWindow("child-vai", () => app.execute("return true"));
    execFileSync(wmCloseBinary, [x]);
    await app.waitFor(async () => !(await labels()).includes("child-vai"));
    assert.deepEqual(await labels(), ["child-e2e", "main"]);
  });
});
