// One video from this computer to the streaming service and the catalog, in the real window:
// a clip made here is dropped on the upload window, probed, packaged by ltv_package and sent with
// pre-signed PUTs to the fakes' HTTPS object storage; the catalog record follows the form and
// the main window hears about it. Also the failures a user meets: cancel, a storage that refuses,
// a service that cannot take packages, a video without playback address; and the media tools.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { promisify } from "node:util";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  AppSession,
  collectEvents,
  collected,
  dragSourceBinary,
  e2eBinary,
  startFakesOnDefaultPorts,
  startKeyring,
  wmCloseBinary,
  xdotool,
  xwindowIds,
} from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const LOCAL_STORAGE_MESSAGE =
  "O servidor de streaming está com o storage em disco (STORAGE_DRIVER=local) e não aceita o pacote convertido. Configure o storage em nuvem lá antes de enviar.";

describe(
  "video upload in the application window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs a session bus (scripts/run-e2e app)" },
  () => {
    let app;
    let fakes;
    let keyring;
    let dir;
    let clip;
    let mainHandle;
    let startOptions;

    before(async () => {
      dir = mkdtempSync(path.join(os.tmpdir(), "kestro-ltv-"));
      clip = path.join(dir, "Baile de formatura.mp4");
      execFileSync("ffmpeg", [
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=640x360:rate=25:duration=5",
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:duration=5",
        "-c:v",
        "libx264",
        "-pix_fmt",
        "yuv420p",
        "-c:a",
        "aac",
        "-shortest",
        clip,
      ]);
      keyring = await startKeyring();
      fakes = await startFakesOnDefaultPorts();
      startOptions = {
        binary: e2eBinary,
        env: {
          KESTRO_E2E_CA_FILE: fakes.caFile,
          KESTRO_E2E_TOOLS_MANIFEST: `${fakes.urls().storageTls}/uploader-tools/manifest.json`,
        },
      };
      app = await new AppSession().start(startOptions);
      mainHandle = await app.cmd("GET", "/window");
      await app.signIn();
      assert.equal(await collectEvents(app, ["uploader:ltv-video-created"]), true);
    });
    after(async () => {
      await app?.stop();
      await fakes?.close();
      keyring?.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    // ---- WebDriver helpers ------------------------------------------------------------------------

    const element = (using, value) =>
      app.waitFor(async () => {
        const r = await app.cmd("POST", "/element", { using, value });
        return r && Object.values(r)[0];
      }, 30000);
    const find = (css) => element("css selector", css);
    const byText = (tag, text) => element("xpath", `//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`);
    const type = async (css, text) => {
      const el = await find(css);
      await app.cmd("POST", `/element/${el}/clear`, {});
      await app.cmd("POST", `/element/${el}/value`, { text });
    };
    const click = async (css) => app.cmd("POST", `/element/${await find(css)}/click`, {});
    const clickText = async (tag, text) => app.cmd("POST", `/element/${await byText(tag, text)}/click`, {});
    /** Clicks a button that closes the current window (the driver may see the window go first). */
    const clickClosing = (tag, text) =>
      clickText(tag, text).catch((e) => {
        if (!/no such window/.test(e.message)) throw e;
      });
    const bodyText = () => app.execute("return document.body.innerText");
    const waitText = (text, timeoutMs = 60000) => app.waitFor(async () => (await bodyText()).includes(text), timeoutMs);
    const handles = () => app.cmd("GET", "/window/handles");

    /** Opens the upload window and makes it the driver's current window. */
    async function openUploadWindow() {
      await app.cmd("POST", "/window", { handle: mainHandle });
      if ((await handles()).length > 1) await closeUploadWindow(); // left by a failed test
      const r = await app.invoke("plugin:webview|create_webview_window", {
        options: {
          label: "child-ltv-upload",
          url: "index.html?view=ltv-upload",
          title: "Enviar vídeo",
          width: 1080,
          height: 820,
          decorations: false,
        },
      });
      assert.equal(r.ok, true, JSON.stringify(r));
      const handle = await app.waitFor(async () => {
        const hs = (await handles()).filter((h) => h !== mainHandle);
        return hs.length === 1 ? hs[0] : null;
      });
      await app.cmd("POST", "/window", { handle });
      await app.waitFor(() => app.execute("return document.readyState === 'complete' && !!window.__KESTRO_IPC__"));
      await waitText("Componentes de mídia prontos");
      return handle;
    }

    /** Closes every child window (the upload window, or what a failed test left open). */
    async function closeUploadWindow() {
      await app.cmd("POST", "/window", { handle: mainHandle });
      const all = await app.invoke("plugin:window|get_all_windows");
      for (const label of all.value ?? []) if (label !== "main") await app.invoke("plugin:window|close", { label });
      await app.waitFor(async () => (await handles()).length === 1);
    }

    /** Drags the clip from a small drag source onto the current window. */
    async function dropClip() {
      const source = spawn(dragSourceBinary, ["10", "10", clip], { stdio: ["ignore", "pipe", "inherit"] });
      let out = "";
      source.stdout.on("data", (d) => (out += d.toString()));
      try {
        await app.waitFor(() => out.includes("ready"), 10000);
        await sleep(200); // the source's window maps after it prints
        const rect = await app.windowRect();
        const from = { x: 100, y: 60 };
        const target = { x: rect.x + 260, y: rect.y + 220 };
        xdotool("mousemove", from.x, from.y);
        await sleep(100);
        xdotool("mousedown", "1");
        for (let i = 1; i <= 16; i++) {
          xdotool(
            "mousemove",
            Math.round(from.x + ((target.x - from.x) * i) / 16),
            Math.round(from.y + ((target.y - from.y) * i) / 16),
          );
          await sleep(40);
        }
        await sleep(300);
        xdotool("mouseup", "1");
        await app.waitFor(() => out.includes("drag-end"), 10000);
      } finally {
        source.kill();
      }
    }

    async function chooseClip() {
      await dropClip();
      await waitText("O vídeo está no padrão");
      assert.equal(
        await app.execute("return document.querySelector('input[placeholder=\"Título do vídeo\"]').value"),
        "Baile de formatura",
      );
    }

    const ltvPuts = () =>
      fakes.requests({ service: "storage", method: "PUT" }).filter((r) => r.path.startsWith("/ltv/"));
    const packageRoot = () => path.join(app.home, "data", "app.kestrolumivarda.uploader", "ltv-package");
    const workFolders = () => (existsSync(packageRoot()) ? readdirSync(packageRoot()) : []);

    function reset() {
      fakes.ltv.reset();
      fakes.clearRules();
      fakes.clearRequests();
    }

    // ---- the road of one video --------------------------------------------------------------------

    it("sends a dropped clip to the streaming service and the catalog", async () => {
      reset();
      await openUploadWindow();
      assert.ok((await bodyText()).includes(" · instalado no sistema"));
      await chooseClip();
      await type('input[placeholder="Opcional"]', "Turma 2026");
      await type('input[placeholder="formatura, 2026"]', "baile, gala, ");
      await clickText("button", "Colações");
      await clickText("button", "Bailes");
      await click('[role=radio][aria-label="14 anos"]');
      await type('input[placeholder="Buscar turma…"]', "Direito");
      await clickText("li", "Direito PUC-Rio 2024");
      await click('input[aria-label="Destaque"] + .switch__track');
      await waitText("Pronto para converter e enviar");
      await clickText("button", "Converter e enviar");
      await waitText("Vídeo publicado", 120000);
      await byText("button", "Concluir");

      // the service holds exactly the package: every presigned file stored, with its type
      const [video] = fakes.ltv.videos();
      assert.deepEqual(Object.keys(video.stored), video.presigned);
      const files = video.presigned;
      for (const label of ["360p", "240p"]) {
        assert.ok(files.includes(`${label}/playlist.m3u8`), label);
        assert.ok(
          files.some((f) => new RegExp(`^${label}/segment_\\d{4}\\.ts$`).test(f)),
          label,
        );
      }
      assert.ok(files.includes("thumbs/poster.jpg"));
      assert.deepEqual(
        files.filter((f) => !/^(360p|240p|thumbs)\//.test(f)),
        [],
      );
      const types = { m3u8: "application/vnd.apple.mpegurl", ts: "video/mp2t", jpg: "image/jpeg" };
      const objects = new Map(fakes.objects().map((o) => [o.key, o]));
      for (const f of files) {
        const o = objects.get(`${video.prefix}/${f}`);
        assert.equal(o.contentType, types[f.split(".").pop()], f);
        assert.equal(o.size, video.stored[f], f);
        assert.ok(o.size > 0, f);
      }
      // the sizes the package reported are the sizes that arrived
      for (const r of video.complete.renditions) {
        const sum = files.filter((f) => f.startsWith(`${r.label}/`)).reduce((s, f) => s + video.stored[f], 0);
        assert.equal(r.sizeBytes, sum, r.label);
      }
      assert.deepEqual([video.complete.width, video.complete.height, video.complete.fps], [640, 360, 25]);

      // the catalog record follows the form
      const [body] = fakes.ltv.createdBodies();
      const urls = `http://127.0.0.1:${fakes.ports.storage}/objects/${video.prefix}`;
      assert.deepEqual(body, {
        titulo: "Baile de formatura",
        subtitulo: "Turma 2026",
        descricao: null,
        classificacao_etaria: "14",
        data_evento: null,
        tags: ["baile", "gala"],
        categoria_ids: [2, 1],
        codigo_turma_id: 102,
        turma_nome: "Direito PUC-Rio 2024 · Direito · 2024",
        is_publica: true,
        is_destaque: true,
        provider: "lumivardatv",
        provider_video_id: video.id,
        video_hls_url: `${urls}/master.m3u8`,
        thumbnail_landscape_url: `${urls}/thumbs/poster.jpg`,
        status: "ativo",
      });
      assert.deepEqual(workFolders(), []);

      // "Concluir" tells the main window and closes the upload window
      await clickClosing("button", "Concluir");
      await app.waitFor(async () => (await handles()).length === 1);
      await app.cmd("POST", "/window", { handle: mainHandle });
      await app.waitFor(async () => (await collected(app, "uploader:ltv-video-created")).length === 1);

      // the stored package plays: ffmpeg reads the master playlist and its renditions
      // (asynchronously: the fakes answer from this process)
      await promisify(execFile)("ffmpeg", ["-v", "error", "-i", body.video_hls_url, "-f", "null", "-"], {
        timeout: 60000,
      });
    });

    it("cancelling while the storage is slow starts no further file and removes the work folder", async () => {
      reset();
      fakes.addRule({ service: "storage", method: "PUT", path: "/ltv/", delayMs: 4000 });
      await openUploadWindow();
      await chooseClip();
      await clickText("button", "Converter e enviar");
      await app.waitFor(() => ltvPuts().length === 4, 120000);
      await clickText("button", "Cancelar envio");
      await waitText("Envio cancelado.", 30000);
      await byText("button", "Converter e enviar");
      const [video] = fakes.ltv.videos();
      await app.waitFor(() => Object.keys(fakes.ltv.videos()[0].stored).length === 4, 15000);
      assert.equal(ltvPuts().length, 4);
      assert.ok(video.presigned.length > 4);
      assert.deepEqual(workFolders(), []);
      assert.deepEqual(fakes.ltv.createdBodies(), []);
      await closeUploadWindow();
    });

    it("shows the service's and the storage's refusals", async () => {
      reset();
      fakes.ltv.set({ init400: true });
      await openUploadWindow();
      await chooseClip();
      await clickText("button", "Converter e enviar");
      await waitText(LOCAL_STORAGE_MESSAGE);
      await clickClosing("button", "Fechar");
      await app.waitFor(async () => (await handles()).length === 1);

      reset();
      fakes.addRule({
        service: "storage",
        method: "PUT",
        path: "/ltv/",
        status: 403,
        body: "<Error><Code>AccessDenied</Code></Error>",
        times: 1,
      });
      await openUploadWindow();
      await chooseClip();
      await clickText("button", "Converter e enviar");
      await waitText("O storage recusou o envio (HTTP 403). <Error><Code>AccessDenied</Code></Error>", 120000);
      await byText("button", "Fechar");
      assert.deepEqual(fakes.ltv.createdBodies(), []);
      // the work folder goes once the refused package has wound down: slow on a loaded machine
      await app.waitFor(() => workFolders().length === 0, 180000);
      await closeUploadWindow();
    });

    it("a package without playback address is recorded as processing, followed in the section until published, played and deleted", async () => {
      reset();
      fakes.ltv.set({ noPlaybackUrl: true, processingPolls: 2 });
      await openUploadWindow();
      await chooseClip();
      await clickText("button", "Converter e enviar");
      await waitText("Sem a URL do HLS o player não tem o que abrir", 120000);
      await byText("button", "Concluir");
      const [body] = fakes.ltv.createdBodies();
      assert.equal(body.status, "processando");
      assert.equal(body.video_hls_url, null);
      await closeUploadWindow();

      // the section follows the streaming service: processing with its progress, then published
      await click("button[aria-label='LumivardaTv']");
      const [created] = fakes.ltv.catalog().videos;
      const card = `[data-video-id='${created.id}']`;
      await app.waitFor(
        async () =>
          /Processando \d+%/.test(await app.execute(`return document.querySelector("${card}")?.innerText ?? ""`)),
        30000,
      );
      await app.waitFor(
        async () =>
          (await app.execute(`return document.querySelector("${card}")?.innerText ?? ""`)).includes("Publicado"),
        30000,
      );

      // the card opens the detail window, which plays the package
      await click(card);
      const detail = await app.waitFor(async () => {
        const hs = (await handles()).filter((h) => h !== mainHandle);
        return hs.length === 1 ? hs[0] : null;
      });
      await app.cmd("POST", "/window", { handle: detail });
      await find(".ltv-player__video");
      // (play is asked again while the element stays paused: a request before the media is
      // attached may be dropped)
      const state = () =>
        app.execute(
          `const v = document.querySelector(".ltv-player__video");
         v.muted = true;
         if (v.paused && v.readyState >= 2) v.play().catch((e) => (window.__playError = String(e)));
         const err = document.querySelector(".ltv-player__error");
         return { t: v.currentTime, ready: v.readyState, net: v.networkState, paused: v.paused, src: v.currentSrc, erro: err ? err.textContent : null, play: window.__playError || null };`,
        );
      const played = await app
        .waitFor(async () => {
          const st = await state();
          return st.erro || st.t > 1 ? st : null;
        }, 90000)
        .catch(async (e) => ({ erro: `${e.message} ${JSON.stringify(await state())}` }));
      assert.equal(played.erro, null, played.erro);
      assert.match(played.src, /^blob:/); // hls.js over Media Source: the engine takes no HLS type itself

      // deleting there removes the card in the main window
      await clickText("button", "Excluir");
      await clickClosing("button", "Sim, excluir");
      await app.waitFor(async () => (await handles()).length === 1);
      await app.cmd("POST", "/window", { handle: mainHandle });
      await app.waitFor(async () => await app.execute(`return document.querySelector("${card}") === null`), 15000);
      assert.deepEqual(fakes.ltv.videos(), []);
    });

    it("installs the media tools from a pack and removes them", async () => {
      reset();
      const pack = path.join(dir, "pack.zip");
      execFileSync("zip", ["-j", "-q", pack, "/usr/bin/ffmpeg", "/usr/bin/ffprobe"]);
      const data = readFileSync(pack);
      const tls = fakes.urls().storageTls;
      fakes.putCdnFile("/uploader-tools/pack.zip", data, "application/zip");
      const status = await app.invoke("ltv_media_tools");
      fakes.putCdnFile(
        "/uploader-tools/manifest.json",
        JSON.stringify({
          version: "7.1-teste",
          platforms: {
            [status.value.platform]: {
              url: `${tls}/uploader-tools/pack.zip`,
              sha256: createHash("sha256").update(data).digest("hex"),
              ffmpeg: "ffmpeg",
              ffprobe: "ffprobe",
            },
          },
        }),
        "application/json",
      );
      const installed = await app.executeAsync(
        `const done = arguments[0];
       const ipc = window.__KESTRO_IPC__;
       ipc.registerChannel(4242, () => {});
       ipc.invoke("ltv_tools_install", { onProgress: "__CHANNEL__:4242" }).then(v => done({ ok: true, value: v }), e => done({ ok: false, value: e }));`,
      );
      assert.equal(installed.ok, true, JSON.stringify(installed.value));
      assert.equal(installed.value.managed, true);
      await openUploadWindow();
      await waitText(" · instalado pelo app");
      await closeUploadWindow();
      const removed = await app.invoke("ltv_tools_remove");
      assert.equal(removed.ok, true, JSON.stringify(removed.value));
      assert.equal(removed.value.managed, false);
      await openUploadWindow();
      await waitText(" · instalado no sistema");
      await closeUploadWindow();
    });

    it("closing the window through the window manager mid-upload asks first and leaving cancels; folders of jobs that ended or died go at the next start", async () => {
      reset();
      fakes.addRule({ service: "storage", method: "PUT", path: "/ltv/", delayMs: 4000 });
      await openUploadWindow();
      await chooseClip();
      await clickText("button", "Converter e enviar");
      await app.waitFor(() => ltvPuts().length === 4, 120000);
      const x = await app.waitFor(() => {
        const ids = xwindowIds("^Enviar vídeo$");
        return ids.length === 1 ? ids[0] : null;
      });

      // the close asked by the window manager goes through the page's rule: it asks, staying keeps the run
      execFileSync(wmCloseBinary, [x]);
      await waitText("Fechar durante o envio?", 30000);
      await clickText("button", "Continuar enviando");
      await app.waitFor(async () => !(await bodyText()).includes("Fechar durante o envio?"));
      assert.equal((await handles()).length, 2);
      await byText("button", "Cancelar envio");

      // leaving cancels the run and closes the window; no catalog record is made
      execFileSync(wmCloseBinary, [x]);
      await clickClosing("button", "Cancelar envio e fechar");
      await app.waitFor(async () => (await handles()).length === 1, 60000);
      await app.cmd("POST", "/window", { handle: mainHandle });
      assert.deepEqual(fakes.ltv.createdBodies(), []);

      // a packaging whose process died left its folder: the next start removes it
      mkdirSync(path.join(packageRoot(), "ltv-morto", "360p"), { recursive: true });
      writeFileSync(path.join(packageRoot(), "ltv-morto", "360p", "segment_0000.ts"), "ts");
      app.end();
      await app.start(startOptions);
      await app.waitFor(() => workFolders().length === 0, 60000);
      mainHandle = await app.cmd("GET", "/window");
    });
  },
);
