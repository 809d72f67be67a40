// Browser end-to-end harness: the built page (ui/dist) served the way the desktop shell serves
// it (content-security policy with the inline script's hash, a fresh style nonce per answer,
// unknown paths answered with the page), the loopback fakes on free ports, and headless
// Chromium driven by playwright-core with a fresh profile.
//
// The page is built against the fakes' default addresses (the fixed ports of config/ports.json); every test routes
// those addresses to the ports its own fakes got, so test files can run side by side.
import { spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { DEFAULT_PORTS, startFakes } from "../fakes/server.mjs";

export const ROOT = process.env.KESTRO_ROOT ?? resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// The page as the native build embeds it (the test command builds it there); ui/dist otherwise.
const BUILT_PAGE = join(process.env.KESTRO_BUILD_DIR ?? join(ROOT, "build"), "page", "dist");
export const DIST = existsSync(join(BUILT_PAGE, "index.html")) ? BUILT_PAGE : join(ROOT, "ui", "dist");
export const CHROMIUM = process.env.KESTRO_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];
const STYLE_NONCE_PLACEHOLDER = "__KESTRO_STYLE_NONCE__";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

/** Builds the page into ui/dist when no built page exists. */
export function ensurePageBuilt() {
  if (existsSync(join(DIST, "index.html"))) return;
  const r = spawnSync("npm", ["run", "build:ui"], { cwd: ROOT, stdio: "inherit" });
  if (r.status !== 0) throw new Error("page build failed");
}

/** The hashes of the page's inline scripts, as the shell adds them to script-src. */
export function inlineScriptHashes(html) {
  return [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)]
    .filter((m) => m[1].length > 0)
    .map((m) => `'sha256-${createHash("sha256").update(m[1], "utf8").digest("base64")}'`);
}

/** Serves ui/dist like the shell serves the embedded files. */
export async function startPageServer({ dist = DIST, connectSrc = "http://127.0.0.1:*" } = {}) {
  const page = readFileSync(join(dist, "index.html"), "utf8");
  const scriptHashes = inlineScriptHashes(page).join(" ");
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://page.invalid").pathname);
    let file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist + sep) || !existsSync(file) || !extname(file)) file = join(dist, "index.html");
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    if (file.endsWith(".html")) {
      const nonce = randomBytes(16).toString("hex");
      const body = readFileSync(file, "utf8").replaceAll(STYLE_NONCE_PLACEHOLDER, nonce);
      res.writeHead(200, {
        "Content-Type": type,
        "Cache-Control": "no-store",
        "Content-Security-Policy": [
          "default-src 'self'",
          `script-src 'self' ${scriptHashes}`,
          `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
          `connect-src 'self' ${connectSrc}`,
          "img-src 'self' data: blob: http://127.0.0.1:*",
          "media-src 'self' blob: http://127.0.0.1:*",
          "worker-src 'self' blob:",
        ].join("; "),
      });
      res.end(body);
      return;
    }
    res.writeHead(200, { "Content-Type": type });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, close: () => new Promise((r) => server.close(() => r())) };
}

/** Maps the default fake ports the page was built with onto the ports of these fakes. */
function portMap(fakes) {
  const map = new Map();
  DEFAULT_PORTS.api.forEach((p, i) => map.set(p, fakes.ports.api[i]));
  for (const name of ["storage", "streaming", "speedtest", "cdn", "site"])
    map.set(DEFAULT_PORTS[name], fakes.ports[name]);
  return map;
}

/**
 * Starts fakes, the page server and a browser context with a fresh profile.
 * Returns {fakes, pageUrl, context, newPage, close}.
 */
export async function startSession({ colorScheme = "light", reducedMotion = "no-preference" } = {}) {
  ensurePageBuilt();
  const fakes = await startFakes({ random: true });
  const server = await startPageServer();
  const profile = mkdtempSync(join(tmpdir(), "kestro-chromium-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 1280, height: 840 },
      colorScheme,
      reducedMotion,
      locale: "pt-BR",
    });
  } catch (err) {
    await Promise.all([fakes.close(), server.close()]);
    rmSync(profile, { recursive: true, force: true });
    throw err;
  }
  // waits end as soon as the page shows what they look for; a loaded two-core machine needs room
  context.setDefaultTimeout(60_000);
  const ports = portMap(fakes);
  await context.route(
    (url) => url.hostname === "127.0.0.1" && ports.has(Number(url.port)),
    async (route) => {
      const url = new URL(route.request().url());
      url.port = String(ports.get(Number(url.port)));
      try {
        const response = await route.fetch({ url: url.href, maxRedirects: 0 });
        await route.fulfill({ response });
      } catch {
        await route.abort("connectionrefused");
      }
    },
  );
  return {
    fakes,
    pageUrl: server.url,
    context,
    /** `init`: [script, arg] run in the page before its own scripts (page.addInitScript);
     *  `setup`: called with the page before it loads (e.g. to install Playwright's clock). */
    async newPage({ theme, query = "", init, setup } = {}) {
      const page = await context.newPage();
      if (init) await page.addInitScript(...init);
      if (setup) await setup(page);
      if (theme !== undefined) {
        await page.addInitScript((pref) => {
          if (!sessionStorage.getItem("__theme_set")) {
            localStorage.setItem("kestro_uploader_theme", pref);
            sessionStorage.setItem("__theme_set", "1");
          }
        }, theme);
      }
      const problems = [];
      page.on("pageerror", (err) => problems.push(`pageerror: ${err.message}`));
      page.on("console", (msg) => {
        if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
      });
      page.problems = problems;
      try {
        await page.goto(server.url + query);
      } catch (e) {
        // A load that stalls once on a busy machine gets one more try; a second stall fails.
        if (e?.name !== "TimeoutError") throw e;
        await page.goto(server.url + query);
      }
      return page;
    },
    async close() {
      await context.close().catch(() => {});
      await Promise.all([fakes.close(), server.close()]);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Resolves with the first truthy value `check` returns, polling until `timeoutMs` passes. */
export async function eventually(check, what = "condition", timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/**
 * A page of this session signed in through the sign-in screen as a sample user (the workspace
 * shown, the splash gone). Returns the page.
 */
export async function signedInPage(
  session,
  { email = "mariana@aurora.test", password = "senha123", query = "", init, setup } = {},
) {
  const page = await session.newPage({ query, init, setup });
  await page.locator(".login__card, .topbar").first().waitFor();
  // On a busy machine the sign-in screen can still be settling (a stored session being checked
  // re-renders the form) when it is first filled: fill and press again while the form is still
  // shown with its button free, until the workspace is there.
  const name = page.locator(".usermenu__name");
  const deadline = Date.now() + 90_000;
  while (!(await name.isVisible())) {
    if (Date.now() > deadline) throw new Error("sign-in did not reach the workspace within 90 s");
    const button = page.getByRole("button", { name: "Entrar" });
    if ((await page.locator(".topbar").count()) === 0 && (await button.isVisible()) && (await button.isEnabled())) {
      await page.getByRole("textbox", { name: "E-mail" }).fill(email);
      await page.getByLabel("Senha", { exact: true }).fill(password);
      await button.click().catch(() => {});
    }
    await name.waitFor({ timeout: 15_000 }).catch(() => {});
  }
  await page.getByTestId("splash").waitFor({ state: "detached" });
  return page;
}
