// The update dialog in the real application (its end-to-end build, whose updater reads the fakes'
// feed, a key made here and an install folder of this test): the silent check at start opens the
// dialog; a tampered package ends in the error state and changes nothing; a package of unknown size
// shows the indeterminate bar; another window's install is refused while one runs; the good package
// is swapped in, the new copy starts with the same arguments and the old one ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, appBinary, startFakesOnDefaultPorts } from "./harness.mjs";

const binary = path.join(path.dirname(appBinary), "kestro-uploader-services-e2e");
const PKG_PATH = "/uploader-updates/kestro-uploader-0.2.21.tar.gz";

describe("update dialog", { skip: !existsSync(binary) && "the services test build is missing" }, () => {
  let root;
  let fakes;
  let app;
  let good;
  let tampered;
  const exe = "kestro-uploader";
  const installed = () => path.join(root, "opt", "app");

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), "kestro-upd-dialog-"));
    execFileSync("minisign", ["-G", "-W", "-p", path.join(root, "k.pub"), "-s", path.join(root, "k.sec")]);
    mkdirSync(installed(), { recursive: true });
    writeFileSync(path.join(installed(), exe), "old");
    const src = path.join(root, "src");
    mkdirSync(src);
    writeFileSync(path.join(src, exe), `#!/bin/sh\necho "$@" > "${path.join(root, "started")}"\n`);
    chmodSync(path.join(src, exe), 0o755);
    writeFileSync(path.join(src, "VERSION"), "0.2.21");
    // big enough that a trickled download shows its progress for a while
    writeFileSync(path.join(src, "payload.bin"), randomBytes(640 * 1024));
    const pkg = path.join(root, "pkg.tar.gz");
    execFileSync("tar", ["-czf", pkg, "-C", src, "."]);
    execFileSync("minisign", ["-S", "-s", path.join(root, "k.sec"), "-m", pkg]);
    good = readFileSync(pkg);
    tampered = Buffer.from(good);
    tampered[Math.floor(tampered.length / 2)] ^= 0x40;

    fakes = await startFakesOnDefaultPorts();
    const cdn = fakes.urls().cdn;
    fakes.putCdnFile(PKG_PATH, tampered, "application/gzip");
    fakes.putCdnFile(
      "/uploader-updates/latest.json",
      JSON.stringify({
        version: "0.2.21",
        notes: "Correções do envio.",
        pub_date: "2026-01-01T00:00:00Z",
        platforms: {
          "linux-x86_64": { signature: readFileSync(`${pkg}.minisig`).toString("base64"), url: `${cdn}${PKG_PATH}` },
        },
      }),
      "application/json",
    );
    // the tampered download comes with its length, the good one without; both slowly
    fakes.addRule({ service: "cdn", method: "GET", path: PKG_PATH, trickle: { bytes: 16384, everyMs: 100 }, times: 1 });
    fakes.addRule({
      service: "cdn",
      method: "GET",
      path: PKG_PATH,
      trickle: { bytes: 8192, everyMs: 100 },
      noLength: true,
      times: 1,
    });
    app = await new AppSession().start({
      binary,
      env: {
        KESTRO_E2E_UPDATER_FEED: `${cdn}/uploader-updates/latest.json`,
        KESTRO_E2E_UPDATER_PUBKEY: readFileSync(path.join(root, "k.pub"), "utf8"),
        KESTRO_E2E_INSTALL_DIR: installed(),
        KESTRO_E2E_EXE_NAME: exe,
      },
    });
  });
  after(async () => {
    await app?.stop();
    await fakes?.close();
    rmSync(root, { recursive: true, force: true });
  });

  const dialogText = () =>
    app.execute("const d = document.querySelector('.update-dialog'); return d ? d.textContent : null;");
  const press = (label) =>
    app.waitFor(() =>
      app.execute(
        "const b = [...document.querySelectorAll('.update-dialog button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled); if (b) b.click(); return !!b;",
        [label],
      ),
    );

  it("the silent check at start offers the update; a tampered package ends in the error and changes nothing", async () => {
    const text = await app.waitFor(dialogText);
    assert.match(text, /Atualização disponível/);
    assert.match(text, /Nova versão 0\.2\.21 · você tem 0\.2\.20/);
    assert.match(text, /Correções do envio\./);
    await press("Atualizar agora");
    const pct = await app.waitFor(async () => /Baixando… (\d+)%/.exec((await dialogText()) ?? "")?.[1]);
    assert.ok(Number(pct) < 100, pct);
    await app.waitFor(async () =>
      (await dialogText())?.includes("Não foi possível baixar a atualização. Tente novamente mais tarde."),
    );
    assert.equal(readFileSync(path.join(installed(), exe), "utf8"), "old");
    assert.deepEqual(execFileSync("ls", ["-A", path.join(root, "opt")], { encoding: "utf8" }).trim(), "app");
    assert.equal(existsSync(path.join(root, "started")), false);
  });

  it("again with an unsized package: the indeterminate bar, another window refused, then the new copy starts and the old one ends", async () => {
    fakes.putCdnFile(PKG_PATH, good, "application/gzip");
    const pid = app.appProcess().pid;
    // a second window that will ask for the same install while this one runs
    const created = await app.invoke("plugin:webview|create_webview_window", {
      options: { label: "child-e2e", url: "index.html?view=tela-de-teste", title: "Outra" },
    });
    assert.equal(created.ok, true, JSON.stringify(created));
    await app.inWindow("child-e2e", async () => true);

    await press("Tentar novamente");
    await app.waitFor(async () => (await dialogText())?.includes("Baixando atualização…"));
    assert.equal(
      await app.execute("return document.querySelector('.update-dialog .update-bar__fill').dataset.indeterminate"),
      "true",
    );
    const refusal = await app.inWindow("child-e2e", () =>
      app.executeAsync(
        `const [done] = arguments;
         const ipc = window.__KESTRO_IPC__;
         ipc.invoke("plugin:updater|check", {})
           .then((u) => ipc.invoke("plugin:updater|download_and_install", { rid: u.rid, onEvent: "__CHANNEL__:91" }))
           .then(() => done("installed"), (e) => done(String(e)));`,
      ),
    );
    assert.equal(refusal, "A atualização já está sendo instalada em outra janela.");

    // the swap: the new copy in place, started with this one's arguments, and this one gone
    await app.waitFor(() => existsSync(path.join(root, "started")), 120000);
    assert.equal(readFileSync(path.join(root, "started"), "utf8").trim(), "--automation");
    assert.equal(readFileSync(path.join(installed(), "VERSION"), "utf8"), "0.2.21");
    assert.deepEqual(execFileSync("ls", ["-A", path.join(root, "opt")], { encoding: "utf8" }).trim(), "app");
    await app.waitFor(() => {
      try {
        const state = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0];
        return state === "Z"; // ended, not yet reaped by the driver
      } catch {
        return true;
      }
    });
  });
});
