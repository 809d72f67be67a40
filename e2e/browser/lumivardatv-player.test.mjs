// The detail's player in Chromium over an HLS package made here with ffmpeg (two renditions) and
// served by the fake object storage: natively where the engine takes the HLS type, through hls.js
// (and its worker, under the page's policy) where it does not, and the network error text when the
// playlist is missing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { contentTypeOf } from "../fakes/lumivardatv.mjs";
import { signedInPage, startSession } from "./harness.mjs";

function walk(dir, base = dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? walk(full, base) : [path.relative(base, full)];
  });
}

describe("video player", () => {
  let session;
  let dir;
  before(async () => {
    session = await startSession();
    dir = mkdtempSync(path.join(os.tmpdir(), "kestro-hls-"));
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=640x360:rate=25:duration=6",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:duration=6",
      "-filter_complex",
      "[0:v]split=2[a][b];[b]scale=320:180[b2]",
      "-map",
      "[a]",
      "-map",
      "[b2]",
      "-map",
      "1:a",
      "-map",
      "1:a",
      "-c:v",
      "libx264",
      "-pix_fmt",
      "yuv420p",
      "-c:a",
      "aac",
      "-g",
      "50",
      "-f",
      "hls",
      "-hls_time",
      "2",
      "-hls_playlist_type",
      "vod",
      "-master_pl_name",
      "master.m3u8",
      "-var_stream_map",
      "v:0,a:0 v:1,a:1",
      "-hls_segment_filename",
      path.join(dir, "v%v/segment_%04d.ts"),
      path.join(dir, "v%v/playlist.m3u8"),
    ]);
  });
  after(async () => {
    await session?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  /** A catalog video whose address is the package stored under `prefix`, its detail open. */
  async function openDetail({ stubHlsType, master = "master.m3u8" }) {
    await session.fakes.reset();
    const prefix = "player/vid-hls";
    for (const f of walk(dir))
      session.fakes.putObject(`${prefix}/${f}`, readFileSync(path.join(dir, f)), contentTypeOf(f));
    const url = `${session.fakes.urls().storage}/objects/${prefix}/${master}`;
    session.fakes.ltv.putCatalogVideo({
      id: 60,
      titulo: "Teste HLS",
      provider: "outro",
      status: "ativo",
      is_publica: 1,
      video_hls_url: url,
    });
    // a stored session of an earlier test is checked first and can redraw the sign-in form:
    // the shared sign-in presses again until the workspace shows
    const page = await signedInPage(session, {
      init: [
        (stub) => {
          window.__csp = [];
          document.addEventListener("securitypolicyviolation", (e) =>
            window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`),
          );
          if (stub) HTMLMediaElement.prototype.canPlayType = () => "";
        },
        stubHlsType,
      ],
    });
    await page.getByRole("button", { name: "LumivardaTv", exact: true }).click();
    await page.locator("[data-video-id='60']").click();
    await page.locator(".ltv-player__video").waitFor();
    return { page, url };
  }

  const playsPastOneSecond = (page) =>
    page.evaluate(async () => {
      const v = document.querySelector(".ltv-player__video");
      v.muted = true;
      await v.play();
      const start = performance.now();
      while (v.currentTime <= 1) {
        if (v.error) return `error ${v.error.code}`;
        if (performance.now() - start > 20000) return `stuck at ${v.currentTime}`;
        await new Promise((r) => setTimeout(r, 100));
      }
      return true;
    });

  it("the engine's answer for the HLS type decides the path; native playback passes 1 s", async (t) => {
    const { page, url } = await openDetail({ stubHlsType: false });
    const native = await page.evaluate(() =>
      document.createElement("video").canPlayType("application/vnd.apple.mpegurl"),
    );
    if (!native) {
      t.skip(`this Chromium does not take the HLS type natively (canPlayType "${native}")`);
      await page.close();
      return;
    }
    assert.equal(await page.locator(".ltv-player__video").getAttribute("src"), url);
    assert.equal(await playsPastOneSecond(page), true);
    assert.equal(await page.locator(".ltv-player__error").count(), 0);
    await page.close();
  });

  it("without native HLS it plays through hls.js and its worker, within the page's policy", async () => {
    const { page } = await openDetail({ stubHlsType: true });
    // Media Source: the element plays a blob address of hls.js, not the playlist itself
    assert.match((await page.locator(".ltv-player__video").getAttribute("src")) ?? "", /^blob:/);
    assert.equal(await playsPastOneSecond(page), true);
    assert.equal(await page.locator(".ltv-player__error").count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__csp), []);
    await page.close();
  });

  it("a missing playlist on the hls.js path shows the network text", async () => {
    const { page } = await openDetail({ stubHlsType: true, master: "nao-existe.m3u8" });
    await page.getByText("Não foi possível baixar o vídeo (rede, CORS do storage ou política do app).").waitFor();
    await page.close();
  });
});
