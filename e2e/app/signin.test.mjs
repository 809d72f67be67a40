// Signing in inside the real window: the main window grows to the workspace and shrinks back on
// sign-out; a child window finds the kept session in the credential store and closes.
// The page's build settings point the API at the fakes' default ports, so the fakes start there.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { AppSession, needsSessionBus, startFakesOnDefaultPorts, startKeyring } from "./harness.mjs";

describe("sign-in in the application window", { skip: needsSessionBus }, () => {
  let app;
  let fakes;
  let keyring;
  before(async () => {
    keyring = await startKeyring();
    fakes = await startFakesOnDefaultPorts();
    app = await new AppSession().start();
  });
  after(async () => {
    await app?.stop();
    await fakes?.close();
    keyring?.stop();
  });

  const find = async (css) => {
    const el = await app.waitFor(async () => {
      const r = await app.cmd("POST", "/element", { using: "css selector", value: css });
      return r && Object.values(r)[0];
    });
    return el;
  };
  const type = async (css, text) => {
    const el = await find(css);
    await app.cmd("POST", `/element/${el}/clear`, {});
    await app.cmd("POST", `/element/${el}/value`, { text });
  };
  const click = async (css) => app.cmd("POST", `/element/${await find(css)}/click`, {});
  const rectIs = (width, height) => app.waitFor(async () => {
    const r = await app.windowRect();
    return r.width === width && r.height === height ? r : null;
  });
  const windows = () => app.invoke("plugin:window|get_all_windows");

  it("grows to the workspace on sign-in and shrinks back on sign-out", async () => {
    await find(".login__card");
    await rectIs(460, 640);
    await app.waitFor(() => app.execute("return !document.querySelector('[data-testid=splash]')"));
    await type(".login__form input[autocomplete=username]", "mariana@aurora.test");
    await type(".login__form input[autocomplete=current-password]", "senha123");
    await click(".login__form button[type=submit]");
    await find(".usermenu__name");
    await rectIs(1280, 840);
    await click(".usermenu__button");
    await click(".usermenu__item--danger");
    await find(".login__card");
    await rectIs(460, 640);
  });

  it("a child window restores the kept session and closes", async () => {
    await type(".login__form input[autocomplete=username]", "mariana@aurora.test");
    await type(".login__form input[autocomplete=current-password]", "senha123");
    await click(".login__form button[type=submit]");
    await find(".usermenu__name");
    fakes.clearRequests();
    await click(".usermenu__button");
    await click(".usermenu__item:not(.usermenu__item--danger)");
    await app.waitFor(async () => {
      const r = await windows();
      return r.ok && r.value.includes("child-settings");
    });
    // the child window's page found the session in the credential store and refreshed its user
    await app.waitFor(() => fakes.requests({ path: "/api/membership/auth/me" }).length > 0, 20000);
    // the main window shows no inline settings: the window opened
    assert.equal(await app.execute("return document.querySelectorAll('.modal').length"), 0);
    // opening it again focuses the same window
    await click(".usermenu__button");
    await click(".usermenu__item:not(.usermenu__item--danger)");
    const all = await windows();
    assert.equal(all.value.filter((l) => l === "child-settings").length, 1);
    const closed = await app.invoke("plugin:window|close", { label: "child-settings" });
    assert.equal(closed.ok, true, JSON.stringify(closed));
    await app.waitFor(async () => {
      const r = await windows();
      return r.ok && !r.value.includes("child-settings");
    });
  });
});
