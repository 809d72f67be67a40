// Signing in inside the real window: the main window grows to the workspace and shrinks back on
// sign-out; a child window finds the kept session in the credential store and closes.
// The page's build settings point the API at the fakes' default ports, so the fakes start there.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession, needsSessionBus, startFakesOnDefaultPorts, startKeyring } from "./harness.mjs";
import { signOut } from "./uploadDrop.mjs";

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

  const rectIs = (width, height) =>
    app.waitFor(async () => {
      const r = await app.windowRect();
      return r.width === width && r.height === height ? r : null;
    });
  const windows = () => app.invoke("plugin:window|get_all_windows");
  const form = ".login__form";
  const username = `${form} input[autocomplete=username]`;
  const password = `${form} input[autocomplete=current-password]`;

  // The state every test starts from: signed out, the sign-in form shown and ready, the window
  // at its sign-in size. A test that ended signed in (or a session kept by an earlier file) is
  // signed out here first, pressing again where a busy machine dropped a press.
  const signedOut = async () => {
    if (await app.findNow(".usermenu__name")) await signOut(app);
    await app.waitForPage(
      `return !document.querySelector('[data-testid=splash]') && !document.querySelector('.usermenu__name') &&
        [...document.querySelectorAll(arguments[0])].some((e) => !e.disabled)`,
      [`${username}, ${password}`],
    );
    await rectIs(460, 640);
  };
  // the harness's sign-in presses again when a press was lost (the form back to idle)
  const signIn = () => app.signIn();
  beforeEach(signedOut);

  it("grows to the workspace on sign-in and shrinks back on sign-out", async () => {
    await signIn();
    await rectIs(1280, 840);
    await signOut(app);
    await rectIs(460, 640);
  });

  it("a child window restores the kept session and closes", async () => {
    await signIn();
    fakes.clearRequests();
    await app.openSettingsWindow();
    // the child window's page found the session in the credential store and refreshed its user
    await app.waitFor(() => fakes.requests({ path: "/api/membership/auth/me" }).length > 0);
    // the main window shows no inline settings: the window opened
    assert.equal(await app.execute("return document.querySelectorAll('.modal').length"), 0);
    // opening it again focuses the same window
    await app.clickUntil(
      ".usermenu__button",
      "return !!document.querySelector('.usermenu__item:not(.usermenu__item--danger)')",
    );
    await app.click(".usermenu__item:not(.usermenu__item--danger)");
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
