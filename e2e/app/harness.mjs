// Drives the real application under Xvfb through WebKitWebDriver (W3C WebDriver over HTTP).
// Each session starts the executable with --automation and a private HOME/XDG folder.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { randomBytes } from "node:crypto";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { startFakes } from "../fakes/server.mjs";

const root = process.env.KESTRO_ROOT ?? path.resolve(import.meta.dirname, "../..");
const buildDir = process.env.KESTRO_BUILD_DIR ?? path.join(root, "build");
export const appBinary = path.join(buildDir, "src/app/kestro-uploader");
// The same application plus commands that exercise the call channel (e2e_emit_records, e2e_async_echo,
// e2e_delayed_echo, e2e_hold_ui).
export const e2eBinary = path.join(buildDir, "src/app/kestro-uploader-e2e");

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class AppSession {
  constructor() {
    this.output = "";
    this.home = mkdtempSync(path.join(os.tmpdir(), "kestro-e2e-"));
  }

  /** Starts the driver and a session; options.env adds variables for the application. */
  async start(options = {}) {
    // The driver's port and the application's inspector port were free a moment before they are
    // bound; on a busy machine another connection can take one in between. The application then
    // runs without its inspector ("Failed to start remote inspector server") and the driver waits
    // for it for ever. Such a start is ended and made again.
    for (let attempt = 1; ; attempt++) {
      const failed = await this.launch(options).then(
        () => null,
        (e) => e,
      );
      if (!failed) break;
      if (!failed.portTaken || attempt >= 3) throw failed;
      process.stderr.write(`harness: ${failed.message}; starting the application again\n`);
      this.end();
    }
    // an async script (a page call that unpacks, converts or sends) can take more than the
    // driver's 30 s default on a loaded machine; the request's own limit stays above it
    await this.cmd("POST", "/timeouts", { script: 120000 });
    await this.waitFor(() => this.execute("return document.readyState === 'complete' && !!window.__KESTRO_IPC__"));
    return this;
  }

  /** One attempt at starting the driver and the application; a lost port is marked portTaken. */
  async launch(options) {
    const portTaken = (message) => Object.assign(new Error(message), { portTaken: true });
    this.port = await freePort();
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, "data"),
      XDG_CACHE_HOME: path.join(this.home, "cache"),
      XDG_CONFIG_HOME: path.join(this.home, "config"),
      ...(options.env ?? {}),
    };
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    const from = this.output.length;
    this.driver.stdout.on("data", (d) => (this.output += d.toString()));
    this.driver.stderr.on("data", (d) => (this.output += d.toString()));
    let up = false;
    for (let i = 0; i < 100 && !up; i++) {
      up = await fetch(`http://127.0.0.1:${this.port}/status`).then(
        (r) => r.ok,
        () => false,
      );
      if (!up) await sleep(100);
    }
    if (!up) throw portTaken(`the driver did not answer on port ${this.port}`);
    const lost = new AbortController();
    const watch = setInterval(() => {
      if (/Failed to start remote inspector server/.test(this.output.slice(from)))
        lost.abort(portTaken("the application could not open its inspector port"));
    }, 200);
    try {
      const res = await this.raw(
        "POST",
        "/session",
        {
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": {
                binary: options.binary ?? appBinary,
                args: ["--automation", ...(options.args ?? [])],
              },
            },
          },
        },
        AbortSignal.any([lost.signal, AbortSignal.timeout(150000)]),
      );
      this.id = res.value.sessionId;
    } catch (e) {
      throw lost.signal.aborted ? lost.signal.reason : e;
    } finally {
      clearInterval(watch);
    }
  }

  /** Kills the application (found now unless given) and the driver. */
  end(app = this.driver ? this.appProcess() : undefined) {
    try {
      if (app) process.kill(app.pid, "SIGKILL");
    } catch {
      /* already gone */
    }
    this.driver?.kill("SIGKILL");
    this.driver = undefined;
  }

  async raw(method, url, body, signal = AbortSignal.timeout(150000)) {
    let r;
    try {
      r = await fetch(`http://127.0.0.1:${this.port}${url}`, {
        method,
        signal,
        headers: { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (e) {
      if (e?.name !== "TimeoutError") throw e;
      // a driver call that never answers: say where the application's threads stand
      throw new Error(`${method} ${url}: no answer from the driver in 150 s\n${this.threadStacks()}`, { cause: e });
    }
    const json = await r.json();
    if (!r.ok) {
      const e = new Error(this.explained(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`));
      e.webdriver = json.value;
      throw e;
    }
    return json;
  }

  /**
   * A driver error that says the page went away under a call ("Could not parse script result": the
   * web process ended before it answered) comes with the application's last output.
   */
  explained(message) {
    if (!/Could not parse script result|page crash or hang/.test(message)) return message;
    return `${message}\n(the application's last output:)\n${this.output.slice(-3000)}`;
  }

  async cmd(method, suffix, body) {
    return (await this.raw(method, `/session/${this.id}${suffix}`, body)).value;
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  /** Runs an async script: the last argument is the callback. */
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  /**
   * As executeAsync, with no time limit on this side: a benchmark's run on a loaded machine takes
   * longer than the request limit and than fetch's five-minute wait for the answer's headers.
   * The session's own script timeout still applies (set it with POST /timeouts).
   */
  executeAsyncLong(script, args = []) {
    return this.cmdLong("/execute/async", { script, args });
  }

  /** A POST of the session with no time limit on this side (a page call may wait behind a long job). */
  cmdLong(suffix, body) {
    const text = JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = http.request(
        {
          host: "127.0.0.1",
          port: this.port,
          method: "POST",
          path: `/session/${this.id}${suffix}`,
          headers: { "content-type": "application/json", "content-length": Buffer.byteLength(text) },
        },
        (res) => {
          let answer = "";
          res.setEncoding("utf8");
          res.on("data", (c) => (answer += c));
          res.on("end", () => {
            try {
              const { value } = JSON.parse(answer);
              if (res.statusCode !== 200) reject(new Error(this.explained(`driver: ${value?.message ?? answer}`)));
              else resolve(value);
            } catch (err) {
              reject(err);
            }
          });
        },
      );
      req.on("error", reject);
      req.end(text);
    });
  }

  /** Calls a native command from the page; resolves with {ok, value}. */
  invoke(name, args = {}) {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.__KESTRO_IPC__.invoke(name, args).then(v => done({ok: true, value: v}), e => done({ok: false, value: e}));`,
      [name, args],
    );
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  /** The element id of the first match of css now, or null. */
  async findNow(css) {
    const r = await this.cmd("POST", "/element", { using: "css selector", value: css }).catch(() => null);
    return (r && Object.values(r)[0]) || null;
  }

  /** The element id of the first match of css, once the page shows one. */
  find(css, timeoutMs) {
    return this.waitFor(() => this.findNow(css), timeoutMs);
  }

  /**
   * Clicks the first match of css once the page shows it. A re-render between finding and
   * clicking (a stale element) is tried again with the new element.
   */
  click(css, timeoutMs) {
    return this.waitFor(async () => {
      const el = await this.findNow(css);
      if (!el) return null;
      await this.cmd("POST", `/element/${el}/click`, {});
      return true;
    }, timeoutMs);
  }

  /** Replaces the text of the input css and waits until the page holds exactly that value. */
  type(css, text, timeoutMs) {
    return this.waitFor(async () => {
      const el = await this.findNow(css);
      if (!el) return null;
      await this.cmd("POST", `/element/${el}/clear`, {});
      await this.cmd("POST", `/element/${el}/value`, { text });
      return (
        (await this.execute("const e = document.querySelector(arguments[0]); return !!e && e.value === arguments[1];", [
          css,
          text,
        ])) || null
      );
    }, timeoutMs);
  }

  /** Waits until the script (a page expression body that returns a value) answers truthy. */
  waitForPage(script, args = [], timeoutMs) {
    return this.waitFor(() => this.execute(script, args), timeoutMs);
  }

  /**
   * Calls fn until it answers truthy; a throw counts as not yet. The generous default is a
   * limit for a state that never comes, not a pause: the wait ends as soon as the state shows.
   */
  async waitFor(fn, timeoutMs = 60000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting (${last instanceof Error ? last.message : JSON.stringify(last)})`);
  }

  /** The labels of the application's windows. */
  async windowLabels() {
    const r = await this.invoke("plugin:window|get_all_windows");
    return r.ok ? r.value : [];
  }

  /** Runs fn with WebDriver switched to the window whose page has this label, then switches back. */
  async inWindow(label, fn) {
    const main = await this.cmd("GET", "/window");
    const handle = await this.waitFor(async () => {
      for (const h of await this.cmd("GET", "/window/handles")) {
        await this.cmd("POST", "/window", { handle: h });
        const l = await this.execute(
          "return document.readyState === 'complete' && window.__KESTRO_WINDOW__ && window.__KESTRO_WINDOW__.label",
        );
        if (l === label) return h;
      }
      return null;
    });
    try {
      return await fn(handle);
    } finally {
      await this.cmd("POST", "/window", { handle: main });
    }
  }

  /**
   * Opens the settings window through the user menu's "Configurações" and waits for it. A busy
   * machine may drop a press: the menu and its item are pressed again until the window exists.
   */
  async openSettingsWindow(timeoutMs = 60000) {
    const open = async () => (await this.windowLabels()).includes("child-settings");
    await this.waitFor(async () => {
      if (await open()) return true;
      const pressed = await this.execute(`
        const item = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.includes('Configurações'));
        if (!item) return false;
        item.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        return true;`);
      if (!pressed) {
        const menu = await this.findNow(".usermenu__button");
        if (menu) await this.cmd("POST", `/element/${menu}/click`, {}).catch(() => null);
        return false;
      }
      return this.waitFor(open, 5000).catch(() => false);
    }, timeoutMs);
  }

  /** Clicks the first enabled match of css once the page has one (a script click, no pointer). */
  clickCss(css, timeoutMs = 60000) {
    return this.waitFor(
      () =>
        this.execute(
          "const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false; e.click(); return true;",
          [css],
        ),
      timeoutMs,
    );
  }

  /**
   * Clicks the first match of css until the page shows the state the script answers (truthy).
   * A busy machine can drop a click (or land it before the page listens); each click gets a few
   * seconds for the state to show before the next one. Only for clicks that may be repeated.
   */
  async clickUntil(css, script, args = [], timeoutMs = 60000) {
    const end = Date.now() + timeoutMs;
    const shown = () => this.execute(script, args).catch(() => null);
    let last = null;
    while (Date.now() < end) {
      last = await shown();
      if (last) return last;
      const el = await this.findNow(css);
      if (el) await this.cmd("POST", `/element/${el}/click`, {}).catch(() => null);
      last = await this.waitFor(shown, Math.max(100, Math.min(5000, end - Date.now()))).catch(() => null);
      if (last) return last;
    }
    throw new Error(`timed out clicking ${css} until the page shows ${script}`);
  }

  /**
   * Signs in through the sign-in screen (the session kept) and waits for the workspace. The
   * submit is pressed again when the form is back to idle without the workspace: a click a busy
   * machine dropped, or an attempt that failed (its message goes into the error if none works).
   */
  async signIn(email = "mariana@aurora.test", password = "senha123", timeoutMs = 120000) {
    await this.find(".login__card", timeoutMs);
    await this.waitFor(() => this.execute("return !document.querySelector('[data-testid=splash]')"), timeoutMs);
    await this.type(".login__form input[autocomplete=username]", email, timeoutMs);
    await this.type(".login__form input[autocomplete=current-password]", password, timeoutMs);
    const STATE = `
      if (document.querySelector('.usermenu__name')) return { at: 'in' };
      const b = document.querySelector('.login__form button[type=submit]');
      if (!b) return { at: 'between' };
      if (b.disabled) return { at: 'busy' };
      const alert = document.querySelector('.login__alert');
      return { at: 'idle', alert: alert ? alert.textContent : null };`;
    const end = Date.now() + timeoutMs;
    const alerts = [];
    let state = null;
    while (Date.now() < end) {
      state = await this.execute(STATE).catch(() => null);
      if (state?.at === "in") return;
      if (state?.at === "idle") {
        if (state.alert && !alerts.includes(state.alert)) alerts.push(state.alert);
        // a failed attempt may have left the fields changed: type them again before the next one
        await this.type(".login__form input[autocomplete=username]", email, 10000).catch(() => null);
        await this.type(".login__form input[autocomplete=current-password]", password, 10000).catch(() => null);
        const el = await this.findNow(".login__form button[type=submit]");
        if (el) await this.cmd("POST", `/element/${el}/click`, {}).catch(() => null);
        // the attempt shows (busy, or the workspace) within a few seconds unless the click was lost
        await this.waitFor(
          async () => {
            const s = await this.execute(STATE).catch(() => null);
            return s && s.at !== "idle";
          },
          Math.max(100, Math.min(5000, end - Date.now())),
        ).catch(() => null);
        continue;
      }
      await sleep(100);
    }
    throw new Error(
      `timed out signing in: the page is ${JSON.stringify(state)}${alerts.length ? `; messages seen: ${alerts.join(" | ")}` : ""}`,
    );
  }

  /** Processes (pid, comm) whose parent is pid. */
  static children(pid) {
    return execFileSync("ps", ["-eo", "pid,ppid,comm"], { encoding: "utf8" })
      .trim()
      .split("\n")
      .slice(1)
      .map((l) => l.trim().split(/\s+/))
      .filter((p) => p[1] === String(pid))
      .map((p) => ({ pid: Number(p[0]), comm: p[2] }));
  }

  /**
   * The stacks of the application's threads and of its web processes (gdb), for a call that hangs;
   * the full text goes to stderr, the answer keeps the frames of each process's main thread.
   */
  threadStacks() {
    const app = this.driver ? this.appProcess() : undefined;
    if (!app) return "(no application process)";
    const procs = [
      { pid: this.driver.pid, comm: "WebKitWebDriver" },
      app,
      ...AppSession.children(app.pid).filter((p) => p.comm.startsWith("WebKit")),
    ];
    const brief = [];
    for (const p of procs) {
      let text;
      try {
        text = execFileSync("gdb", ["-p", String(p.pid), "-batch", "-nx", "-ex", "thread apply all bt 25"], {
          encoding: "utf8",
          timeout: 60_000,
          stdio: ["ignore", "pipe", "pipe"],
        });
      } catch (e) {
        text = `${e.stdout ?? ""}${e.message}`;
      }
      process.stderr.write(`--- thread stacks of ${p.comm} (${p.pid}) ---\n${text}\n`);
      // the main thread is listed last ("Thread 1")
      const main = text.split(/\n(?=Thread \d+ )/).find((t) => /^Thread 1 /.test(t)) ?? "";
      const frames = main.match(/^#\d+ .*$/gm) ?? [];
      brief.push(`${p.comm} ${p.pid} main thread:\n${frames.slice(0, 14).join("\n")}`);
    }
    return brief.join("\n");
  }

  /** The application process the driver started. */
  appProcess() {
    return AppSession.children(this.driver.pid).find((p) => p.comm.startsWith("kestro-uploader"));
  }

  async stop() {
    const appProc = this.driver ? this.appProcess() : undefined;
    try {
      if (this.id) await this.raw("DELETE", `/session/${this.id}`);
    } catch {
      /* the application may be gone already */
    }
    this.end(appProc);
    await sleep(200);
    // The web process may still be writing its caches for a moment after the kill.
    try {
      rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch {
      /* a temporary folder left behind is harmless */
    }
  }
}

/** X11 properties of the first window whose name matches (xprop). */
export function xprop(windowName, property) {
  return execFileSync("xprop", ["-name", windowName, property], { encoding: "utf8" }).trim();
}

/** Helper programs of the end-to-end tests (tests/dragsource). */
export const dragSourceBinary = path.join(buildDir, "tests/dragsource/kestro-dragsource");
export const wmCloseBinary = path.join(buildDir, "tests/dragsource/kestro-wmclose");

/** X window ids of the windows whose name matches the regular expression (xdotool). */
export function xwindowIds(namePattern) {
  try {
    // stderr off: a window that goes away during the search makes X print an error
    return execFileSync("xdotool", ["search", "--name", namePattern], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    })
      .trim()
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Runs xdotool with the given arguments. */
export function xdotool(...args) {
  return execFileSync("xdotool", args.map(String), { encoding: "utf8" });
}

/** The window the window manager reports active (_NET_ACTIVE_WINDOW), as a decimal id. */
export function activeWindowId() {
  const out = execFileSync("xprop", ["-root", "_NET_ACTIVE_WINDOW"], { encoding: "utf8" });
  const m = out.match(/0x[0-9a-f]+/i);
  return m ? String(parseInt(m[0], 16)) : null;
}

/** Starts openbox on the display of the tests (focus, minimise); resolves with its process. */
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  for (let i = 0; i < 50; i++) {
    await sleep(100);
    try {
      const out = execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" });
      if (/window id/.test(out)) break;
    } catch {
      /* not yet */
    }
  }
  return wm;
}

/**
 * Collects, in the current page, the events of these names that reach it through the shell's
 * event service (window.__e2eEvents[name] lists their payloads).
 */
export function collectEvents(app, names) {
  return app.executeAsync(
    `const [names, done] = arguments;
     const ipc = window.__KESTRO_IPC__;
     window.__e2eEvents = window.__e2eEvents || {};
     let id = 90000 + Object.keys(window.__e2eEvents).length * 10;
     Promise.all(names.map((name) => {
       window.__e2eEvents[name] = window.__e2eEvents[name] || [];
       const mine = id++;
       ipc.registerListener(mine, (e) => window.__e2eEvents[e.event].push(e.payload));
       return ipc.invoke("plugin:event|listen", { event: name, handler: mine });
     })).then(() => done(true), (e) => done(String(e)));`,
    [names],
  );
}

/** The payloads collected so far for one event name. */
export function collected(app, name) {
  return app.execute(`return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || [];`, [name]);
}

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
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("\n");
  const dbus = (...args) =>
    execFileSync("dbus-send", ["--session", "--print-reply", ...args], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    });
  // generous bounds: the daemon starts slowly on a loaded machine, and a store that is not ready
  // makes the sign-in fail ("Não foi possível acessar o cofre do sistema")
  for (let i = 0; i < 600; i++) {
    try {
      if (
        dbus(
          "--dest=org.freedesktop.DBus",
          "/org/freedesktop/DBus",
          "org.freedesktop.DBus.NameHasOwner",
          "string:org.freedesktop.secrets",
        ).includes("boolean true")
      )
        break;
    } catch {
      /* not yet */
    }
    await sleep(50);
  }
  for (let i = 0; i < 600; i++) {
    try {
      dbus(
        "--dest=org.freedesktop.secrets",
        "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service.SetAlias",
        "string:default",
        "objpath:/org/freedesktop/secrets/collection/session",
      );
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
// process may hold one of them as its ephemeral local port for a moment, or another checkout's
// suite on the same machine may be using them: wait for them to come free (up to 4 minutes).
export async function startFakesOnDefaultPorts() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startFakes();
    } catch (e) {
      if (e?.code !== "EADDRINUSE" || attempt >= 960) throw e;
      await sleep(250);
    }
  }
}

/** Tests that need the credential store run only on a session bus (scripts/run-e2e app). */
export const needsSessionBus = !process.env.DBUS_SESSION_BUS_ADDRESS && "needs a session bus (scripts/run-e2e app)";

/**
 * The real window signed in as a sample user: a keyring for the kept session, the fakes on the
 * default ports, the application started and signed in. stop() ends all three.
 */
export async function startSignedInApp(options = {}) {
  const keyring = await startKeyring();
  let fakes;
  let app;
  try {
    fakes = await startFakesOnDefaultPorts();
    app = await new AppSession().start(options);
    await app.signIn(options.email, options.password);
  } catch (e) {
    await app?.stop();
    await fakes?.close();
    keyring.stop();
    throw e;
  }
  return {
    app,
    fakes,
    async stop() {
      await app.stop();
      await fakes.close();
      keyring.stop();
    },
  };
}

/**
 * A suite's signed-in window beside a window manager (the GTK file dialogs need one) and a private
 * temporary folder: started by a `before` hook, stopped by an `after` hook registered here. The
 * fields of the returned object (session, app, wm, dir) are set once the suite's hooks have run.
 * The folder's name is unlike its neighbours' from its first characters on: a dialog's location
 * field completes a typed name to any folder that shares its start.
 */
export function signedInSuiteWithDialogs(options = {}) {
  const suite = { session: null, app: null, wm: null, dir: null };
  before(async () => {
    suite.wm = await startWindowManager();
    suite.dir = mkdtempSync(path.join(os.tmpdir(), `${randomBytes(6).toString("hex")}-`));
    suite.session = await startSignedInApp(options);
    suite.app = suite.session.app;
  });
  after(async () => {
    await suite.session?.stop();
    suite.wm?.kill("SIGTERM");
    if (suite.dir) rmSync(suite.dir, { recursive: true, force: true });
  });
  return suite;
}
