// bench_speedtest: the settings window's upload speed test in the real window against the fake
// speed-test host limited to 100 and 500 Mbps and unlimited, beside curl sending the same 8 MiB
// payload on 6 connections for the same 10.2 s with the same formula (the first completion after
// the 1.2 s ramp opens the window; later completions count). Then the image benchmark's time per
// photo beside djpeg decoding the same kind of 6000 x 4000 JPEG two at a time, and ImageMagick
// decoding, resizing and encoding it, for context.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startSignedInApp } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const MIB = 1_048_576;
const PAYLOAD = 8 * MIB;
const STREAMS = 6;
const RAMP_MS = 1200;
const TEST_MS = 10_200;
const mbpsOf = (bytes, ms) => (ms > 0 ? (bytes * 8) / (ms / 1000) / 1e6 : 0);
const work = mkdtempSync(path.join(os.tmpdir(), "kestro-bench-speed-"));
const payloadFile = path.join(work, "payload.bin");
writeFileSync(
  payloadFile,
  execFileSync("head", ["-c", String(PAYLOAD), "/dev/urandom"], { maxBuffer: PAYLOAD + 1024 }),
);

function curlOnce(url) {
  return new Promise((resolve) => {
    const p = spawn("curl", [
      "-s",
      "-o",
      "/dev/null",
      "-w",
      "%{http_code}",
      "-H",
      "Expect:",
      "-H",
      "Content-Type: application/octet-stream",
      "--data-binary",
      `@${payloadFile}`,
      url,
    ]);
    let out = "";
    p.stdout.on("data", (d) => (out += d));
    p.on("close", () => resolve(out.trim() === "200"));
  });
}

/** curl on six connections, measured the way the page measures. */
async function curlReference(base) {
  const start = performance.now();
  const end = start + TEST_MS;
  let windowStart = null;
  let windowBytes = 0;
  let last = start;
  const worker = async () => {
    while (performance.now() < end) {
      const ok = await curlOnce(`${base}/__up`);
      if (!ok) continue;
      const t = performance.now();
      last = Math.max(last, t);
      if (t - start >= RAMP_MS) {
        if (windowStart === null) windowStart = t;
        else windowBytes += PAYLOAD;
      }
    }
  };
  await Promise.all(Array.from({ length: STREAMS }, worker));
  return windowStart === null ? 0 : mbpsOf(windowBytes, last - windowStart);
}

const ctx = await startSignedInApp();
const { app, fakes } = ctx;
const control = fakes.urls().control;
const speedBase = fakes.urls().speedtest;
const figures = [];
try {
  // the menu opens on a click a busy machine may drop: open it until its item shows, then choose it
  await app.waitFor(async () => {
    const opened = await app.execute(
      "return [...document.querySelectorAll('[role=menuitem]')].some((b) => b.textContent.includes('Configurações'))",
    );
    if (!opened) await app.click(".usermenu__button");
    return opened;
  });
  await app.execute(`
    const item = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.includes('Configurações'));
    item.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));`);
  await app.waitFor(async () => (await app.windowLabels()).includes("child-settings"));
  let perPhoto = null;
  for (const limit of [100, 500, 0]) {
    await fetch(`${control}/__control/speedtest`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ limitMbps: limit }),
    });
    const page = await app.inWindow("child-settings", async () => {
      await app.waitForPage("return document.querySelectorAll('.set-nav__item').length === 9");
      await app.execute(
        "[...document.querySelectorAll('.set-nav__item')].find((x) => x.textContent === 'Teste de Velocidade').click(); return true;",
      );
      await app.click('button[aria-label="Iniciar teste de velocidade"]');
      await app.waitForPage(
        "return !!document.querySelector('button[aria-label=\"Iniciar teste de velocidade\"]') && !!document.querySelector('[data-testid=speed-status]')",
        [],
        180000,
      );
      await new Promise((r) => setTimeout(r, 800)); // the readout eases to its value
      return app.execute(`return {
        value: document.querySelector('[data-testid=speed-value]').textContent,
        status: document.querySelector('[data-testid=speed-status]').textContent,
        perPhoto: [...document.querySelectorAll('.speed__figures div')].find((d) => d.querySelector('dt').textContent === 'Por foto').querySelector('dd').textContent,
      }`);
    });
    const pageMbps = Number(page.value.replace(/\./g, "").replace(",", "."));
    perPhoto ??= page.perPhoto;
    const curl = await curlReference(speedBase);
    figures.push({ limit: limit || "sem limite", page: pageMbps, curl, status: page.status });
  }
  console.log("\nbench_speedtest: upload speed test (Mbps), page in the real window vs curl, 6 x 8 MiB, 10.2 s");
  console.log(`  load average at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  for (const f of figures) {
    console.log(
      `  limite ${String(f.limit).padStart(10)}: página ${f.page.toFixed(1).padStart(8)}  curl ${f.curl.toFixed(1).padStart(8)}  razão ${(f.curl > 0 ? f.page / f.curl : 0).toFixed(2)}   (${f.status})`,
    );
  }

  // image benchmark beside djpeg and ImageMagick on a 6000 x 4000 JPEG of the same make
  const jpeg = path.join(work, "bench.jpg");
  execFileSync("convert", [
    "-size",
    "6000x4000",
    "gradient:#1d4ed8-#0f172a",
    "-attenuate",
    "0.55",
    "+noise",
    "Uniform",
    "-quality",
    "95",
    jpeg,
  ]);
  const pair = async (cmd) => {
    const t0 = performance.now();
    for (let i = 0; i < 2; i++) {
      await Promise.all([0, 1].map(() => new Promise((r) => spawn("sh", ["-c", cmd]).on("close", r))));
    }
    return (performance.now() - t0) / 4;
  };
  const djpeg = await pair(`djpeg ${jpeg} > /dev/null`);
  const magick = await pair(`convert ${jpeg} -resize 2000x2000 -quality 90 ${path.join(work, "out-$$.jpg")}`);
  console.log("\nbench_speedtest: image benchmark, ms per photo (4 runs, 2 at a time)");
  console.log(`  página (prepareGalleryUpload): ${perPhoto}`);
  console.log(
    `  djpeg (só decodificar):        ${Math.round(djpeg)} ms   razão página/djpeg ${(Number.parseFloat(perPhoto) / djpeg).toFixed(2)}`,
  );
  console.log(
    `  ImageMagick (dec+resize+enc):  ${Math.round(magick)} ms   razão página/ImageMagick ${(Number.parseFloat(perPhoto) / magick).toFixed(2)}`,
  );
} finally {
  await ctx.stop();
  rmSync(work, { recursive: true, force: true });
}
