// The settings window of the real application: the theme reaching the main window, the NAS
// connection over HTTPS with the NAS's own certificate (kept password, pinned certificate), and the
// speed test through the shell's HTTP service.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { needsSessionBus, startSignedInApp } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startFakeNas() {
  const proc = spawn(process.execPath, [path.join(here, "../fakes/nas/server.js"), "--no-ipv6", "--stdin-lifeline"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let line = "";
  for await (const chunk of proc.stdout) {
    line += chunk;
    if (line.includes("\n")) break;
  }
  const info = JSON.parse(line.split("\n")[0]);
  const base = `http://127.0.0.1:${info.http}`;
  const control = async (what, body) => {
    const r = await fetch(`${base}/__control/${what}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });
    if (!r.ok) throw new Error(`fake NAS control ${what}: ${r.status}`);
  };
  await control("scenario", {
    accounts: [{ account: "estudio", password: "nas12345" }],
    shares: [{ name: "photo", path: "/photo", isdir: true }],
    folders: { "/photo": [] },
  });
  return {
    https: info.https,
    control,
    async requests() {
      return (await fetch(`${base}/__control/requests`)).json();
    },
    async stop() {
      proc.stdin.end();
      proc.kill("SIGTERM");
      await once(proc, "exit").catch(() => {});
    },
  };
}

describe("settings window", { skip: needsSessionBus }, () => {
  let ctx;
  let app;
  let nas;
  let tenantId;
  before(async () => {
    ctx = await startSignedInApp();
    app = ctx.app;
    nas = await startFakeNas();
    tenantId = ctx.fakes.state.tenant.id;
    await app.openSettingsWindow();
  });
  after(async () => {
    await nas?.stop();
    await ctx?.stop();
  });

  const inSettings = (fn) => app.inWindow("child-settings", fn);
  const section = (name) =>
    app.execute(
      `const b = [...document.querySelectorAll('.set-nav__item')].find((x) => x.textContent === arguments[0]); b.click(); return true;`,
      [name],
    );
  const toastShown = (text) =>
    app.waitForPage(
      "return [...document.querySelectorAll('.toast__msg')].some((t) => t.textContent.includes(arguments[0]))",
      [text],
      30000,
    );

  it("'Escuro' chosen in the settings window darkens the main window", async () => {
    await inSettings(async () => {
      await app.waitForPage("return document.querySelectorAll('.set-nav__item').length === 9");
      await section("Aparência");
      await app.click(".set-theme--dark");
      await app.waitForPage("return document.documentElement.dataset.theme === 'dark'");
    });
    await app.waitForPage("return document.documentElement.dataset.theme === 'dark'", [], 15000);
  });

  async function fillNas({ password = "nas12345", selfSigned = true } = {}) {
    await section("Synology (NAS)");
    await app.find("[data-testid=nas-section]");
    await app.type('input[placeholder="192.168.0.10 ou nas.local"]', "127.0.0.1");
    const port = await app.find("input[inputmode=numeric]");
    await app.cmd("POST", `/element/${port}/clear`, {});
    await app.cmd("POST", `/element/${port}/value`, { text: String(nas.https) });
    await app.type('input[placeholder="Usuário do NAS"]', "estudio");
    await app.type('input[placeholder="Senha da conta DSM"]', password);
    const hasFolder = await app.execute("return !!document.querySelector('.nas__chip')");
    if (!hasFolder) {
      await app.type('input[placeholder="/photo/ensaios/2026"]', "/photo");
      await app.execute("[...document.querySelectorAll('.nas__add button')][0].click(); return true;");
    }
    const checked = await app.execute("return document.querySelector('.set-option[title] input').checked");
    if (checked !== selfSigned)
      await app.execute("document.querySelector('.set-option[title] input').click(); return true;");
  }
  const connect = () =>
    app.execute("[...document.querySelectorAll('.nas__foot .btn--primary')][0].click(); return true;");
  const status = () => app.execute("return document.querySelector('[data-testid=nas-status]').textContent");
  // the next message is told apart from the last one by waiting for the last one to go
  const clearToasts = () => app.waitForPage("return !document.querySelector('.toast')", [], 15000);

  it("without 'Certificado autoassinado' the NAS's own certificate is refused", async () => {
    await inSettings(async () => {
      await fillNas({ selfSigned: false });
      await connect();
      await app.waitForPage("return document.querySelector('.toast__msg') !== null", [], 30000);
      assert.equal(await status(), "Desconectado");
      await clearToasts();
    });
  });

  it("a wrong password shows its message", async () => {
    await inSettings(async () => {
      await fillNas({ password: "errada" });
      await connect();
      await toastShown("Conta ou senha");
      assert.equal(await status(), "Desconectado");
      await clearToasts();
    });
  });

  it("connects over HTTPS with the NAS's own certificate; the password lives only in the secret store", async () => {
    await inSettings(async () => {
      await fillNas();
      await connect();
      await toastShown("Synology conectado.");
      assert.equal(await status(), "Conectado");
      const secret = await app.invoke("secret_get", { key: `synology.password.${tenantId}` });
      assert.deepEqual(secret, { ok: true, value: "nas12345" });
      const prefs = await app.execute(
        `return localStorage.getItem('kestro_uploader_esteira_prefs_v1:' + arguments[0])`,
        [String(tenantId)],
      );
      const stored = JSON.parse(prefs).synology;
      assert.equal(stored.password, "");
      assert.equal(stored.allowInvalidCert, true);
      assert.doesNotMatch(prefs, /nas12345/);
      await clearToasts();
    });
  });

  it("a changed certificate is refused with its message until the pin is forgotten", async () => {
    await nas.control("rotate-cert");
    await inSettings(async () => {
      await connect();
      await toastShown("O certificado do Synology mudou");
      await app.find(".nas__cert");
      await app.execute("document.querySelector('.nas__cert button').click(); return true;");
      await app.waitForPage(
        "return !!document.querySelector('.modal-overlay--top, .confirm, [role=dialog] .btn--danger')",
      );
      await app.execute(`
        const b = [...document.querySelectorAll('button')].filter((x) => x.textContent.includes('Esquecer certificado')).pop();
        b.click(); return true;`);
      await app.waitForPage(
        "return !document.querySelector('.nas__cert') && !document.body.classList.contains('has-confirm')",
        [],
        15000,
      );
      await clearToasts();
      await connect();
      await toastShown("Synology conectado.");
      assert.equal(await status(), "Conectado");
      await clearToasts();
    });
  });

  it("disconnecting signs out and deletes the secret", async () => {
    const before = (await nas.requests()).length;
    await inSettings(async () => {
      await app.execute("[...document.querySelectorAll('.nas__foot .btn--ghost')][0].click(); return true;");
      await app.waitFor(async () => (await status()) === "Desconectado");
      const secret = await app.invoke("secret_get", { key: `synology.password.${tenantId}` });
      assert.equal(secret.ok && secret.value, null);
    });
    const later = (await nas.requests()).slice(before);
    assert.ok(
      later.some((r) => JSON.stringify(r).includes("logout")),
      `a logout reached the NAS: ${JSON.stringify(later)}`,
    );
  });
});

// The speed test in a window of its own: the image benchmark holds a few hundred megabytes while
// it runs, so it starts from a fresh application.
describe("speed test in the settings window", { skip: needsSessionBus }, () => {
  let ctx;
  let app;
  before(async () => {
    ctx = await startSignedInApp();
    app = ctx.app;
    await app.openSettingsWindow();
  });
  after(async () => {
    await ctx?.stop();
  });
  const inSettings = (fn) => app.inWindow("child-settings", fn);
  const section = (name) =>
    app.execute(
      `const b = [...document.querySelectorAll('.set-nav__item')].find((x) => x.textContent === arguments[0]); b.click(); return true;`,
      [name],
    );

  it("the speed test goes through the shell's HTTP service, reports a 503 and stops quietly", async () => {
    ctx.fakes.clearRequests();
    ctx.fakes.addRule({ service: "speedtest", path: "/__up", status: 503 });
    await inSettings(async () => {
      await app.waitForPage("return document.querySelectorAll('.set-nav__item').length === 9");
      await section("Teste de Velocidade");
      await app.find("[data-testid=speed-pane]");
      await app.click('button[aria-label="Iniciar teste de velocidade"]');
      await app.waitForPage(
        "return document.querySelector('[data-testid=speed-status]').textContent.startsWith('Não foi possível medir a velocidade: HTTP 503')",
        [],
        120000,
      );
    });
    const requests = ctx.fakes.requests({ service: "speedtest" });
    assert.ok(requests.length > 0);
    assert.ok(
      requests.every((r) => r.origin === null),
      "native requests carry no Origin",
    );

    ctx.fakes.clearRules();
    await inSettings(async () => {
      await app.click('button[aria-label="Iniciar teste de velocidade"]');
      await app.waitForPage(
        "return document.querySelector('[data-testid=speed-state]').textContent === 'Medindo upload'",
        [],
        120000,
      );
      await app.click('button[aria-label="Parar teste de velocidade"]');
      await app.waitForPage(
        "return !!document.querySelector('button[aria-label=\"Iniciar teste de velocidade\"]')",
        [],
        15000,
      );
      const stopped = ctx.fakes.requests({ service: "speedtest" }).length;
      await sleep(1500);
      assert.equal(ctx.fakes.requests({ service: "speedtest" }).length, stopped, "no request after stopping");
      assert.equal(
        await app.execute("return document.querySelector('[data-testid=speed-status]').textContent"),
        "Pronto para medir sua velocidade de upload",
      );
    });
  });
});
