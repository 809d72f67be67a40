// Signing in and out in a plain browser against the fake backend: password, second factor,
// access code, QR code, a wrong password, failover to tier 2, and sign-out.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { eventually, startSession } from "./harness.mjs";

describe("sign-in", () => {
  let session;
  before(async () => {
    session = await startSession();
  });
  after(async () => {
    await session?.close();
  });
  beforeEach(async () => {
    await session.fakes.reset();
    await session.context.clearCookies();
  });

  /** A fresh page on the sign-in screen, with empty storage. */
  async function loginPage() {
    const page = await session.newPage();
    await page.evaluate(() => {
      localStorage.clear();
      sessionStorage.clear();
    });
    await page.reload();
    await page.locator(".login__card").waitFor();
    await page.getByTestId("splash").waitFor({ state: "detached" });
    return page;
  }

  async function signInWithPassword(page, email, password = "senha123") {
    await page.getByRole("textbox", { name: "E-mail" }).fill(email);
    await page.getByLabel("Senha", { exact: true }).fill(password);
    await page.getByRole("button", { name: "Entrar" }).click();
  }

  const userName = (page) => page.locator(".usermenu__name");

  it("signs in with a password and keeps the session across a reload", async () => {
    const page = await loginPage();
    await signInWithPassword(page, "  mariana@aurora.test ");
    await userName(page).waitFor();
    assert.equal(await userName(page).textContent(), "Mariana Costa");
    assert.equal(await page.locator(".topbar__tenant").textContent(), "Estúdio Aurora Formaturas");
    const stored = await page.evaluate(() => ({
      last: localStorage.getItem("uploader.lastEmail"),
      secret: JSON.parse(sessionStorage.getItem("session.current") ?? "null"),
      legacy: localStorage.getItem("kestro_uploader_session"),
    }));
    assert.equal(stored.last, "mariana@aurora.test");
    assert.equal(stored.secret.user.email, "mariana@aurora.test");
    assert.match(stored.secret.token, /^fake-/);
    assert.equal(stored.legacy, null);
    // the sign-in went to tier 1 with no token; the user refresh after a reload carries it
    await page.reload();
    await userName(page).waitFor();
    // the refresh runs after the restored session is shown: wait for it to reach the fake
    await eventually(
      () => session.fakes.requests({ path: "/api/membership/auth/me" }).length >= 1,
      "the user refresh after the reload",
    );
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("a wrong password shows the server's message and stores no e-mail", async () => {
    const page = await loginPage();
    await signInWithPassword(page, "mariana@aurora.test", "errada");
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "E-mail ou senha inválidos.");
    assert.equal(await page.evaluate(() => localStorage.getItem("uploader.lastEmail")), null);
    assert.equal(await page.getByRole("textbox", { name: "E-mail" }).inputValue(), "mariana@aurora.test");
    assert.equal(await page.locator(".topbar").count(), 0);
    await page.close();
  });

  it("signs in with a second factor after a rejected code", async () => {
    const page = await loginPage();
    await signInWithPassword(page, "rafael@aurora.test");
    await page.getByText("Verificação em duas etapas").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("uploader.lastEmail")), "rafael@aurora.test");
    const field = page.getByLabel("Código de autenticação");
    await field.fill("12ab34");
    assert.equal(await field.inputValue(), "1234");
    assert.equal(await page.getByRole("button", { name: "Verificar e entrar" }).isDisabled(), true);
    await field.fill("000000");
    await page.getByRole("button", { name: "Verificar e entrar" }).click();
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), "Código inválido.");
    await field.fill("1234567");
    assert.equal(await field.inputValue(), "123456");
    await page.getByRole("button", { name: "Verificar e entrar" }).click();
    await userName(page).waitFor();
    assert.equal(await userName(page).textContent(), "Rafael Lima");
    await page.close();
  });

  it("signs in with an access code sent by the chosen channel, not kept", async () => {
    const page = await loginPage();
    await page.getByLabel("Manter conectado").uncheck();
    await page.getByRole("tab", { name: "Código" }).click();
    const email = page.getByRole("textbox", { name: "E-mail" });
    await email.fill("beatriz@aurora");
    await page.getByRole("button", { name: "Continuar" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Informe um e-mail válido.");
    await email.fill("beatriz@aurora.test");
    await page.getByRole("button", { name: "Continuar" }).click();
    await page.getByText("Como deseja receber o código?").waitFor();
    const options = await page.locator(".channel-option__label").allTextContents();
    assert.deepEqual(options, ["E-mail", "SMS", "WhatsApp"]);
    await page.locator(".channel-option", { hasText: "SMS" }).click();
    await page.getByLabel("Código de acesso").waitFor();
    assert.equal(
      await page.locator(".login__hint").textContent(),
      "Enviado por SMS ((**) *****-4321). Válido por 10 minutos.",
    );
    await page.getByLabel("Código de acesso").fill("12345");
    await page.getByRole("button", { name: "Entrar" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Digite o código de 9 dígitos.");
    await page.getByLabel("Código de acesso").fill("123-456-789");
    await page.getByRole("button", { name: "Entrar" }).click();
    await userName(page).waitFor();
    // first and last name stand in for the empty name
    assert.equal(await userName(page).textContent(), "Beatriz Alves");
    const stored = await page.evaluate(() => ({
      perWindow: sessionStorage.getItem("kestro_uploader_session"),
      secret: sessionStorage.getItem("session.current"),
    }));
    assert.equal(stored.secret, null, "a session not kept never reaches the secret store");
    assert.equal(JSON.parse(stored.perWindow).user.email, "beatriz@aurora.test");
    await page.close();
  });

  it("signs in with a QR code that the phone approves", async () => {
    const page = await loginPage();
    await page.getByLabel("Manter conectado").uncheck();
    await page.getByRole("tab", { name: "QR Code" }).click();
    await page.getByText("Aguardando leitura no celular…").waitFor();
    const drawn = await page.locator(".qr-login__canvas").evaluate((c) => {
      const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4)
        if (data[i] === 0x0f && data[i + 1] === 0x17 && data[i + 2] === 0x2a) dark++;
      return { width: c.width, dark };
    });
    assert.equal(drawn.width, 196);
    assert.ok(drawn.dark > 1000, "the code is drawn in #0f172a");
    assert.ok(session.fakes.setQrStatus("latest", "scanned"));
    await page.getByText("Lido! Confirme no celular para entrar.").waitFor();
    assert.ok(session.fakes.setQrStatus("latest", "approved"));
    await userName(page).waitFor();
    // the QR sign-in keeps the session even with "Manter conectado" unticked
    const secret = await page.evaluate(() => sessionStorage.getItem("session.current"));
    assert.ok(JSON.parse(secret).token);
    await page.close();
  });

  it("a QR code denied on the phone offers a new one", async () => {
    const page = await loginPage();
    await page.getByRole("tab", { name: "QR Code" }).click();
    await page.getByText("Aguardando leitura no celular…").waitFor();
    session.fakes.setQrStatus("latest", "denied");
    await page.getByText("Login negado no celular.").waitFor();
    await page.getByRole("button", { name: "Gerar novo QR Code" }).click();
    await page.getByText("Aguardando leitura no celular…").waitFor();
    await page.close();
  });

  it("with tier 1 down the sign-in goes to tier 2 and the indicator shows it", async () => {
    const page = await loginPage();
    await session.fakes.setApiBase(1, "refuse");
    await signInWithPassword(page, "mariana@aurora.test");
    await userName(page).waitFor();
    const indicator = page.locator(".api-tier-indicator");
    await page.locator(".api-tier-indicator--2").waitFor();
    assert.equal(await indicator.textContent(), "Tier 2");
    assert.equal(await indicator.getAttribute("aria-label"), "API ativa no Tier 2");
    const logins = session.fakes.requests({ path: "/api/membership/auth/login" });
    assert.deepEqual(
      logins.map((r) => r.tier),
      [2],
      "the write reached tier 2 once",
    );
    const log = await page.evaluate(() => JSON.parse(localStorage.getItem("uploader.diagnostico.v1")));
    const kinds = log.map((e) => e.tipo);
    assert.ok(kinds.includes("tier-queda"));
    const queda = log.find((e) => e.tipo === "tier-queda");
    assert.equal(queda.mensagem, "Tier 1 indisponível, passou para o tier 2.");
    const conexao = log.find((e) => e.tipo === "conexao");
    assert.equal(conexao.mensagem, "Sem resposta do tier 1.");
    assert.equal(conexao.rota, "POST /api/membership/auth/login");
    await page.close();
  });

  it("signs out from the user menu", async () => {
    const page = await loginPage();
    await signInWithPassword(page, "mariana@aurora.test");
    await userName(page).waitFor();
    await page.locator(".usermenu__button").click();
    await page.getByRole("menuitem", { name: "Sair" }).click();
    await page.locator(".login__card").waitFor();
    const stored = await page.evaluate(() => ({
      secret: sessionStorage.getItem("session.current"),
      perWindow: sessionStorage.getItem("kestro_uploader_session"),
    }));
    assert.deepEqual(stored, { secret: null, perWindow: null });
    await page.reload();
    await page.locator(".login__card").waitFor();
    assert.equal(await page.locator(".topbar").count(), 0);
    await page.close();
  });
});
