// The first run as scripts/run makes it: every service of config/ports.json started by
// e2e/fakes/up.mjs with scripts/run's own arguments (the fakes' CA kept in the build folder), the
// application built for the fakes started against them. Every port answers; a second start is
// refused with the port and the process holding it; the application signs in, shows a
// selection's photos with their names and counts, and reaches the fakes' HTTPS store through the
// CA the build for the fakes trusts.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { FAKES_PORTS, SERVICE_PORTS } from "../fakes/ports.mjs";
import { answers } from "../fakes/up.mjs";
import { AppSession, needsSessionBus, startKeyring } from "./harness.mjs";

const root = process.env.KESTRO_ROOT ?? path.resolve(import.meta.dirname, "../..");
const buildDir = process.env.KESTRO_BUILD_DIR ?? path.join(root, "build");
const upScript = path.join(root, "e2e/fakes/up.mjs");

/** Starts up.mjs as scripts/run does; resolves {child, ready (the JSON line or null), errors()}. */
function startServices(nasCertDir) {
  const child = spawn(process.execPath, [upScript, "--ca-dir=build/dev-fakes-ca", `--nas-cert-dir=${nasCertDir}`], {
    cwd: root,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d.toString()));
  const ready = new Promise((resolve) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line)));
    child.once("exit", () => resolve(null));
  });
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  return { child, ready, exited, errors: () => errors };
}

describe("the first run, as scripts/run starts it", { skip: needsSessionBus }, () => {
  const nasCerts = mkdtempSync(path.join(os.tmpdir(), "kestro-startup-nas-"));
  const stageDir = path.join(mkdtempSync(path.join(os.tmpdir(), "kestro-startup-app-")), "app");
  let services;
  let info;
  let keyring;
  let app;

  before(async () => {
    // scripts/run runs from the repository with the build in build/: the same folder here
    assert.equal(path.resolve(buildDir), path.join(root, "build"), "this test needs the build in build/");
    services = startServices(nasCerts);
    info = await services.ready;
    assert.ok(info, `the services did not start:\n${services.errors()}`);
  });
  after(async () => {
    await app?.stop();
    keyring?.stop();
    services?.child.kill("SIGTERM");
    await services?.exited;
    rmSync(nasCerts, { recursive: true, force: true });
    rmSync(path.dirname(stageDir), { recursive: true, force: true });
  });

  it("has every port of the table answering once it says it is ready", async () => {
    const silent = [];
    for (const s of SERVICE_PORTS) if (!(await answers(s.port))) silent.push(`${s.name} ${s.port}`);
    assert.deepEqual(silent, []);
    assert.deepEqual(info.ports.api, [...FAKES_PORTS.api]);
    assert.equal(info.caFile, path.join(root, "build/dev-fakes-ca/ca.pem"));
  });

  it("refuses a second start, naming the port and the process that holds it", async () => {
    const second = startServices(nasCerts);
    assert.equal(await second.ready, null);
    assert.equal(await second.exited, 1);
    const message = second.errors();
    // the holder is the fakes' own process, started by the first launcher
    assert.match(
      message,
      new RegExp(
        `A porta ${FAKES_PORTS.control} \\(controle dos serviços simulados\\) já está em uso por node \\(pid \\d+\\): .*e2e/fakes/server\\.mjs`,
      ),
    );
    assert.match(message, /Os serviços simulados não foram iniciados/);
    // the running services were not disturbed
    for (const s of SERVICE_PORTS) assert.ok(await answers(s.port), `${s.name} stopped answering`);
  });

  it("signs in and shows the selection's photos, names and counts", async () => {
    keyring = await startKeyring();
    // started from a copy staged as scripts/run stages it, with the page's byte path in place
    execFileSync(path.join(root, "scripts", "stage-app"), [stageDir]);
    app = await new AppSession().start({ binary: path.join(stageDir, "kestro-uploader") });
    assert.deepEqual(
      await app.execute("return [typeof window.__KESTRO_IPC__.putBytes, typeof window.__KESTRO_IPC__.readFile]"),
      ["function", "function"],
    );
    await app.signIn();
    // a busy machine can drop a click: each is made again until the page shows its result
    await app.clickUntil(
      '.topbar__section[title="Seleções"]',
      "return [...document.querySelectorAll('.sel-card')].some((e) => e.textContent.includes('Ana Beatriz Souza'))",
      [],
      120_000,
    );
    await app.waitFor(async () => {
      const open = "return document.querySelector('[data-testid=selecao-aberta]')?.textContent === 'Ana Beatriz Souza'";
      if (await app.execute(open)) return true;
      await app.execute(
        "[...document.querySelectorAll('.sel-card')].find((e) => e.textContent.includes('Ana Beatriz Souza'))?.click()",
      );
      return app.waitForPage(open, [], 5_000).catch(() => false);
    }, 120_000);
    // every tile with an address shows its loaded picture, not the placeholder
    const tiles = await app.waitForPage(`
      const tiles = [...document.querySelectorAll('[data-testid=seld-foto]')];
      if (tiles.length !== 2) return null;
      const imgs = tiles.map((t) => t.querySelector('img'));
      if (!imgs.every((i) => i && i.complete && i.naturalWidth > 0)) return null;
      return tiles.map((t) => t.textContent);`);
    assert.match(tiles[0], /ANA_001\.jpg/);
    assert.match(tiles[1], /ANA_002\.jpg/);
    assert.equal(
      await app.execute("return document.querySelector('[data-testid=seld-selecionadas]').textContent"),
      "1",
    );
    assert.equal(
      await app.execute("return document.querySelectorAll('[data-testid=seld-foto] .img-fallback').length"),
      0,
    );
  });

  it("reaches the fakes' HTTPS store through the CA the build for the fakes trusts", async () => {
    const png = readFileSync(path.join(root, "ui/src/assets/logo_uploader.png"));
    const control = `http://127.0.0.1:${FAKES_PORTS.control}`;
    const put = await fetch(`${control}/__control/cdn/startup/amostra.png`, {
      method: "PUT",
      headers: { "Content-Type": "image/png" },
      body: png,
    });
    assert.equal(put.status, 200);
    const got = await app.invoke("download_image", {
      url: `https://127.0.0.1:${FAKES_PORTS.storageTls}/startup/amostra.png`,
      onProgress: "__CHANNEL__:4501",
    });
    assert.equal(got.ok, true, JSON.stringify(got.value));
  });
});
