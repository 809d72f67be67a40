// The video upload window in Chromium: in a plain browser it refuses to convert with its own
// texts; with a scripted desktop bridge (native commands answered by the test, the shell's HTTP
// service relayed through the test: the streaming service answered by it, the catalog by the
// fakes) the console follows a whole run.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DEFAULT_PORTS } from "../fakes/server.mjs";
import { signedInPage, startSession } from "./harness.mjs";

const MIB = 1_048_576;

describe("video upload window", () => {
  let session;
  let sessionJson;
  before(async () => {
    session = await startSession();
  });
  after(async () => {
    await session?.close();
  });

  async function signedInUploadPage() {
    const page = await signedInPage(session);
    sessionJson = await page.evaluate(() => sessionStorage.getItem("session.current"));
    await page.goto(`${session.pageUrl}index.html?view=ltv-upload`);
    return page;
  }

  it("refuses to convert in a plain browser, with the reasons", async () => {
    const page = await signedInUploadPage();
    await page.getByText("Faltam os componentes de mídia").waitFor();
    await page.getByText("Pelo navegador não é possível instalar nem converter: use o aplicativo instalado.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Instalar agora" }).isDisabled(), true);
    await page.getByText("Pelo navegador não é possível converter: use o aplicativo.").waitFor();
    // the catalog's categories and the classes came from the backend
    await page.getByRole("button", { name: "Colações" }).waitFor();
    await page.getByPlaceholder("Buscar turma…").click();
    await page.getByRole("option", { name: "Medicina UFMG 2024 · Medicina · 2024" }).waitFor();

    await page
      .getByTestId("ltv-file-input")
      .setInputFiles({ name: "Formatura 2026.mp4", mimeType: "video/mp4", buffer: Buffer.alloc(2 * MIB + MIB / 2) });
    await page.getByText("Formatura 2026.mp4").waitFor();
    await page.getByText("2.5 MB").waitFor();
    assert.equal(await page.getByPlaceholder("Título do vídeo").inputValue(), "Formatura 2026");
    await page.getByText("Não é possível preparar o vídeo nesta máquina").waitFor();
    await page.getByText("A conversão local exige o aplicativo instalado (não funciona pelo navegador).").waitFor();
    assert.equal(await page.getByRole("button", { name: "Converter e enviar" }).isDisabled(), true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("the console follows a scripted run to its publication", async () => {
    assert.ok(sessionJson, "the first test signed in");
    const page = await session.context.newPage();
    const problems = [];
    page.on("pageerror", (err) => problems.push(err.message));
    await page.addInitScript((sessionText) => {
      const MB = 1048576;
      const channels = new Map();
      const files = [
        "1080p/playlist.m3u8",
        "1080p/segment_0000.ts",
        "1080p/segment_0001.ts",
        "720p/playlist.m3u8",
        "720p/segment_0000.ts",
        "thumbs/poster.jpg",
      ];
      const sizes = { "1080p": 30 * MB, "720p": 12 * MB };
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      const send = (ch, record) => channels.get(ch.id)?.(record);
      const step = (stage, stepIndex, stagePercent, extra = {}) => ({
        stage,
        stepIndex,
        stepTotal: 3,
        stagePercent,
        percent: ((stagePercent / 100 + Math.min(stepIndex, 2)) / 3) * 100,
        fps: null,
        speed: null,
        bitrateKbps: null,
        bytesWritten: null,
        ...extra,
      });
      window.__putCalls = [];
      const commands = {
        secret_get: ({ key }) => (key === "session.current" ? sessionText : null),
        ltv_media_tools: () => ({
          ffmpeg: "/usr/bin/ffmpeg",
          ffprobe: "/usr/bin/ffprobe",
          managed: false,
          managedVersion: null,
          versionLabel: "ffmpeg version 5.1-teste",
          platform: "linux-x86_64",
        }),
        "plugin:dialog|open": () => "/videos/Baile de gala.mp4",
        ltv_file_size: () => 64 * MB,
        ltv_probe: () => ({
          durationSeconds: 95,
          width: 1920,
          height: 1080,
          fps: 29.97,
          videoCodec: "h264",
          audioCodec: "aac",
          formatName: "mov,mp4,m4a,3gp,3g2,mj2",
          sizeBytes: 64 * MB,
        }),
        async ltv_package({ onProgress }) {
          send(onProgress, step("probe", 0, 0));
          for (let p = 10; p <= 100; p += 30) {
            send(onProgress, step("1080p", 0, p, { fps: 48, speed: 1.6, bitrateKbps: 4800 }));
            await wait(120);
          }
          send(onProgress, step("720p", 1, 40, { fps: 96, speed: 3.2, bitrateKbps: 2400 }));
          while (!window.__releasePackage) await wait(50);
          send(onProgress, step("poster", 2, 0));
          send(onProgress, step("done", 3, 100));
          return {
            dir: "/tmp/ltv-package/vid-1",
            files,
            renditions: [
              { label: "1080p", sizeBytes: sizes["1080p"] },
              { label: "720p", sizeBytes: sizes["720p"] },
            ],
            durationSeconds: 95,
            width: 1920,
            height: 1080,
            fps: 29.97,
            hasPoster: true,
            totalBytes: 43 * MB,
          };
        },
        async ltv_put_file({ url, path, contentType, onProgress }) {
          window.__putCalls.push({ url, path, contentType });
          const label = path.split("/")[4];
          const segments = files.filter((f) => f.startsWith(`${label}/`)).length;
          const size = sizes[label] ? Math.floor(sizes[label] / segments) : MB;
          for (let i = 1; i <= 4; i++) {
            await wait(110);
            send(onProgress, { sent: Math.floor((size * i) / 4), total: size });
          }
          return null;
        },
      };
      // the shell's HTTP service: request, body and answer pass through the test's relay
      const requests = new Map();
      let nextRid = 1;
      const relay = (kind, rid) => `http://127.0.0.1:9/${kind}/${rid}`;
      Object.assign(commands, {
        "plugin:http|fetch": ({ clientConfig }) => {
          const rid = nextRid++;
          requests.set(rid, clientConfig);
          return { rid, bodyUrl: clientConfig.bodySize ? relay("__body", rid) : null };
        },
        async "plugin:http|fetch_send"({ rid }) {
          const c = requests.get(rid);
          const head = await (
            await fetch(relay("__send", rid), {
              method: "POST",
              body: JSON.stringify({ method: c.method, url: c.url, headers: c.headers }),
            })
          ).json();
          return { ...head, rid };
        },
        "plugin:http|fetch_read_body": ({ rid }) => ({ url: relay("__resp", rid) }),
      });
      window.__KESTRO_IPC__ = {
        os: "linux",
        async invoke(cmd, args) {
          const f = commands[cmd];
          return f ? f(args ?? {}) : null;
        },
        registerChannel: (id, fn) => channels.set(id, fn),
        unregisterChannel: (id) => channels.delete(id),
        registerListener: () => {},
        unregisterListener: () => {},
      };
    }, sessionJson);

    // The shell's HTTP service, relayed through this test: the streaming service is answered
    // here, the backend by the fakes.
    const streaming = [];
    const streamingAnswer = (path, body) => {
      if (path === "/api/videos/package/init") {
        return {
          videoId: "vid-1",
          storagePrefix: "ltv/1/vid-1",
          recipe: {
            codec: "h264",
            segmentSeconds: 2,
            renditions: ["1080p", "720p"].map((label) => ({
              label,
              width: 1920,
              height: 1080,
              videoBitrateKbps: 1,
              maxrateKbps: 1,
              bufsizeKbps: 1,
              audioBitrateKbps: 1,
            })),
          },
        };
      }
      if (path === "/api/videos/package/vid-1/presign") {
        return {
          uploads: body.files.map((f) => ({ path: f, uploadUrl: `https://s3.test/vid-1/${f}?X-Amz-Signature=abc` })),
          headers: { "x-amz-acl": "private" },
        };
      }
      if (path === "/api/videos/package/vid-1/complete") {
        return {
          playbackUrl: "https://cdn.test/vid-1/master.m3u8",
          thumbnailUrl: "https://cdn.test/vid-1/thumbs/poster.jpg",
        };
      }
      return null;
    };
    const bodies = new Map();
    const answers = new Map();
    const apiPorts = new Map(DEFAULT_PORTS.api.map((port, i) => [String(port), session.fakes.ports.api[i]]));
    await page.route("http://127.0.0.1:9/**", async (route) => {
      const req = route.request();
      const cors = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*" };
      const [, kind, rid] = new URL(req.url()).pathname.split("/");
      if (kind === "__body") {
        bodies.set(rid, Buffer.concat([bodies.get(rid) ?? Buffer.alloc(0), req.postDataBuffer() ?? Buffer.alloc(0)]));
        return route.fulfill({ status: 200, headers: cors, body: "" });
      }
      if (kind === "__resp") return route.fulfill({ status: 200, headers: cors, body: answers.get(rid) ?? "" });
      const { method, url, headers } = req.postDataJSON();
      const target = new URL(url);
      const text = bodies.get(rid)?.toString("utf8") ?? "";
      let status = 404;
      let answer = "";
      if (target.port === String(DEFAULT_PORTS.streaming)) {
        const h = Object.fromEntries(headers.map(([k, v]) => [k.toLowerCase(), v]));
        streaming.push({
          path: target.pathname,
          body: text ? JSON.parse(text) : null,
          auth: h.authorization,
          tenant: h["x-tenant-id"],
        });
        const a = streamingAnswer(target.pathname, text ? JSON.parse(text) : null);
        if (a) [status, answer] = [200, JSON.stringify(a)];
      } else if (apiPorts.has(target.port)) {
        target.port = String(apiPorts.get(target.port));
        const r = await fetch(target, { method, headers, body: text || undefined });
        [status, answer] = [r.status, await r.text()];
      }
      answers.set(rid, answer);
      return route.fulfill({
        status: 200,
        headers: { ...cors, "Content-Type": "application/json" },
        body: JSON.stringify({ status, statusText: "", url, headers: [["content-type", "application/json"]] }),
      });
    });

    await page.goto(`${session.pageUrl}index.html?view=ltv-upload`);
    await page.getByText(" · instalado no sistema").waitFor();
    await page.getByText("Arraste o vídeo ou clique para escolher").click();
    await page.getByText("O vídeo está no padrão").waitFor();
    await page.getByText("1920×1080 · H264 · AAC · 30 fps · 1:35").waitFor();
    await page.getByRole("button", { name: "Converter e enviar" }).click();

    // while converting: the ladder, the step and an estimate
    await page
      .getByText("Convertendo 720p")
      .waitFor()
      .catch(async (e) => {
        throw new Error(
          `${e.message}\nconsole: ${await page.locator("body").innerText()}\nstreaming: ${JSON.stringify(streaming)}\nproblems: ${problems}`,
        );
      });
    await page.getByText("Escada de qualidades").waitFor();
    await page.getByText(/restam cerca de/).waitFor();
    const value = (label) => page.locator(`.ltv-ladder__row[data-label="${label}"] .ltv-ladder__value`).textContent();
    assert.deepEqual([await value("1080p"), await value("720p")], ["pronta", "40%"]);
    await page.evaluate(() => (window.__releasePackage = true));

    // published
    await page.getByRole("button", { name: "Concluir" }).waitFor({ timeout: 30000 });
    const text = await page.locator(".ltv-console").innerText();
    for (const want of [
      "Publicado",
      "100%",
      "Vídeo publicado",
      "Envio por qualidade",
      "6 de 6 arquivos no bucket.",
      "6/6",
      "1080p a 720p",
      "vid-1",
      "https://cdn.test/vid-1/master.m3u8",
      "https://cdn.test/vid-1/thumbs/poster.jpg",
    ]) {
      assert.ok(text.includes(want), `${want} in:\n${text}`);
    }
    assert.equal(await value("1080p"), "30.0 MB");
    assert.equal(await page.getByRole("button", { name: "Copiar" }).count(), 2);
    assert.ok(!text.includes("Sem a URL do HLS"));

    // the service got the backend's token; uploads went to the presigned addresses with their types
    assert.deepEqual(
      streaming.map((s) => s.path),
      ["/api/videos/package/init", "/api/videos/package/vid-1/presign", "/api/videos/package/vid-1/complete"],
    );
    assert.match(streaming[0].auth, /^Bearer fake-/);
    assert.equal(streaming[0].tenant, "1");
    assert.deepEqual(streaming[0].body, { title: "Baile de gala", sourceHeight: 1080 });
    const puts = await page.evaluate(() => window.__putCalls);
    assert.equal(puts.length, 6);
    assert.deepEqual(
      puts.find((p) => p.path.endsWith("poster.jpg")),
      {
        url: "https://s3.test/vid-1/thumbs/poster.jpg?X-Amz-Signature=abc",
        path: "/tmp/ltv-package/vid-1/thumbs/poster.jpg",
        contentType: "image/jpeg",
      },
    );
    // and the catalog holds the record
    const created = session.fakes.ltv.createdBodies();
    assert.equal(created.length, 1);
    assert.equal(created[0].provider_video_id, "vid-1");
    assert.equal(created[0].status, "ativo");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
