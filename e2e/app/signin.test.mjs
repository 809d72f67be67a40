// Signing in inside the real window: the main window grows to the workspace and shrinks back on
// sign-out; a child window finds the kept session in the credential store and closes.
// The page's build settings point the API at the fakes' default ports, so the fakes start there.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, startFakesOnDefaultPorts } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A gnome-keyring daemon on this test's session bus, its secrets in the in-memory collection. */
async function startKeyring() {
  const home = mkdtempSync(path.join(os.tmpdir(), "kestro-keyring-"));
  for (const d of ["data", "config", "cache", "run"]) mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
  };
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], { env, stdio: ["pipe", "ignore", "ignore"] });
  daemon.stdin.end("\n");
  const dbus = (...args) => execFileSync("dbus-send", ["--session", "--print-reply", ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  for (let i = 0; i < 200; i++) {
    try {
      if (dbus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets").includes("boolean true")) break;
    } catch {
      /* not yet */
    }
    await sleep(50);
  }
  for (let i = 0; i < 100; i++) {
    try {
      dbus("--dest=org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SetAlias", "string:default", "objpath:/org/freedesktop/secrets/collection/session");
      break;
    } catch {
      await sleep(50);
    }
  }
  return {
    stop() {
      daemon.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
}

describe("sign-in in the application window", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs a session bus (scripts/run-e2e app)" }, () => {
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
