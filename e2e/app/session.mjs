// Shared set-up of the end-to-end tests that sign in: a Secret Service for the kept session and
// the fakes on the default ports the page is built for.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakes } from "../fakes/server.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A gnome-keyring daemon on this test's session bus, its secrets in the in-memory collection. */
export async function startKeyring() {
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

// The page is built for the fakes' default ports. A short-lived client connection of another
// process may hold one of them as its ephemeral local port for a moment: try again then.
export async function startFakesOnDefaultPorts() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startFakes();
    } catch (e) {
      if (e?.code !== "EADDRINUSE" || attempt >= 40) throw e;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}
