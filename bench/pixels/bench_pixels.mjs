// The pixel pipeline on a 24 MP image (ms per megapixel) and the edit pool on 20 photos of 24 MP
// (photos per minute, two workers against one at a time), in Chromium and in the application
// window, beside single-thread vips (linear + recomb), an ImageMagick chain and vipsthumbnail.
// Decoding and encoding stay outside the pipeline timings.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { AppSession } from "../../e2e/app/harness.mjs";
import { CHROMIUM, CHROMIUM_FLAGS, startPageServer } from "../../e2e/browser/harness.mjs";

const W = 6000;
const H = 4000;
const MP = (W * H) / 1e6;
const PHOTOS = 20;
const MAX_EDGE = 1600;

const auto = { gainR: 1.05, gainG: 1, gainB: 0.95, black: 0.02, white: 0.98 };
const sets = {
  "(a) linear": { adj: { autoLevels: true, autoColor: true, exposure: 10, temperature: 10, tint: 5, contrast: 15, saturation: 10 }, auto },
  "(b) every tone and colour field": {
    adj: {
      autoLevels: true, autoColor: true, temperature: 8, tint: -4, exposure: 6, contrast: 12, highlights: -10, shadows: 12,
      whites: 6, blacks: -6, clarity: 10, vibrance: 14, saturation: 6, vignette: -15,
    },
    auto,
  },
  "(c) Retoque avançado": { adj: {}, auto, look: "Retoque avançado" },
};

// ---- references ------------------------------------------------------------------------------

const tmp = mkdtempSync("/dev/shm/kestro-bench-pixels-");
function run(cmd, args, env = {}) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { env: { ...process.env, ...env }, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${r.stderr}`);
  return performance.now() - t0;
}
const best = (n, fn) => Math.min(...Array.from({ length: n }, fn));

function references() {
  const ppm = join(tmp, "in.ppm");
  const header = Buffer.from(`P6\n${W} ${H}\n255\n`);
  const px = Buffer.alloc(W * H * 3);
  let seed = 7;
  for (let i = 0; i < px.length; i += 3) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const n = ((seed >>> 16) & 31) - 16;
    const v = ((i / 3) % W) / W * 60;
    px[i] = 170 + v + n;
    px[i + 1] = 120 + v * 0.8 + n;
    px[i + 2] = 95 + v * 0.6 + n;
  }
  writeFileSync(ppm, Buffer.concat([header, px]));
  const v = join(tmp, "in.v");
  run("vips", ["copy", ppm, v]);
  // saturation 10 % as a colour matrix around Rec. 601 luma
  const s = 1.1;
  const l = [0.299, 0.587, 0.114];
  const rows = [0, 1, 2].map((r) => l.map((c, k) => ((1 - s) * c + (k === r ? s : 0)).toFixed(6)).join(" "));
  writeFileSync(join(tmp, "sat.mat"), `3 3\n${rows.join("\n")}\n`);
  const one = { VIPS_CONCURRENCY: "1" };
  const vipsMs = best(3, () =>
    run("vips", ["linear", "--uchar", "--", v, join(tmp, "l.v"), "1.16 1.10 1.05", "-8 0 8"], one) +
    run("vips", ["recomb", join(tmp, "l.v"), join(tmp, "out.v"), join(tmp, "sat.mat")], one),
  );
  const im = { MAGICK_THREAD_LIMIT: "1", OMP_NUM_THREADS: "1" };
  const imTone = best(2, () =>
    run("convert", [ppm, "-level", "2%,98%", "-brightness-contrast", "5x12", "-modulate", "100,110", "-sigmoidal-contrast", "2x50%", join(tmp, "b.ppm")], im),
  );
  // smoothing blended back over the original, then the fine detail sharpened (a selective blur
  // takes minutes here)
  const imRetouch = best(1, () =>
    run("convert", [ppm, "(", "+clone", "-blur", "0x3", ")", "-compose", "blend", "-define", "compose:args=60", "-composite", "-unsharp", "0x1+0.5", join(tmp, "c.ppm")], im),
  );
  const jpeg = join(tmp, "photo.jpg");
  run("vips", ["copy", v, `${jpeg}[Q=90]`]);
  const thumbs = run("sh", ["-c", `for i in $(seq ${PHOTOS}); do vipsthumbnail ${jpeg} --size ${MAX_EDGE} -o ${tmp}/t%s.jpg || exit 1; done`]);
  return { vipsMs, imTone, imRetouch, thumbsPerMin: (PHOTOS * 60000) / thumbs };
}

// ---- the engines -------------------------------------------------------------------------------

const PROBE_IMPORT = "/assets/edit-probe.js";

async function inChromium() {
  const server = await startPageServer();
  const profile = mkdtempSync("/tmp/kestro-bench-chromium-");
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  try {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.evaluate((p) => import(p), PROBE_IMPORT);
    const out = {};
    for (const [name, s] of Object.entries(sets)) {
      out[name] = await page.evaluate(([w, h, set]) => window.__kestroEditProbe.timeAdjustments(w, h, set.adj, set.auto, 3, set.look ?? ""), [W, H, s]);
    }
    out.pool = await page.evaluate(([n, w, h, m]) => window.__kestroEditProbe.benchPool(n, w, h, m), [PHOTOS, W, H, MAX_EDGE]);
    return out;
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function inWindow() {
  const app = await new AppSession().start();
  try {
    await app.cmd("POST", "/timeouts", { script: 900000 });
    const call = async (name, args) => {
      // straight to the driver: a 24 MP run takes longer than the harness's request limit
      const res = await fetch(`http://127.0.0.1:${app.port}/session/${app.id}/execute/async`, {
        method: "POST",
        signal: AbortSignal.timeout(900000),
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          script: `const [p, name, args, done] = arguments;
            import(p).then(() => window.__kestroEditProbe[name](...args)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, v: String(e) }));`,
          args: [PROBE_IMPORT, name, args],
        }),
      });
      const r = (await res.json()).value;
      if (!r.ok) throw new Error(r.v);
      return r.v;
    };
    const out = {};
    for (const [name, s] of Object.entries(sets)) out[name] = await call("timeAdjustments", [W, H, s.adj, s.auto, 3, s.look ?? ""]);
    out.pool = await call("benchPool", [PHOTOS, W, H, MAX_EDGE]);
    return out;
  } finally {
    await app.stop();
  }
}

try {
  const ref = references();
  const chrome = await inChromium();
  const webkit = await inWindow();
  const vipsPerMp = ref.vipsMs / MP;
  const line = (label, c, w, refLabel, refValue) =>
    console.log(`${label.padEnd(34)} Chromium ${c.toFixed(1).padStart(7)}   WebKitGTK ${w.toFixed(1).padStart(7)}   ${refLabel} ${refValue.toFixed(1).padStart(7)}   ratio ${(c / refValue).toFixed(2)} / ${(w / refValue).toFixed(2)}`);
  console.log(`applyAdjustments on ${W}×${H} (${MP} MP), ms per megapixel, one thread:`);
  line("(a) linear set", chrome["(a) linear"], webkit["(a) linear"], "vips linear+recomb", vipsPerMp);
  line("(b) every tone and colour field", chrome["(b) every tone and colour field"], webkit["(b) every tone and colour field"], "convert chain", ref.imTone / MP);
  line("(c) Retoque avançado", chrome["(c) Retoque avançado"], webkit["(c) Retoque avançado"], "convert chain", ref.imRetouch / MP);
  console.log(`edit pool, ${PHOTOS} JPEGs of ${MP} MP at maxEdge ${MAX_EDGE}, photos per minute:`);
  for (const [label, r] of [["Chromium", chrome.pool], ["WebKitGTK", webkit.pool]]) {
    console.log(`  ${label.padEnd(10)} 2 workers ${r.parallel.toFixed(1).padStart(6)}   one at a time ${r.serial.toFixed(1).padStart(6)}   ratio ${(r.parallel / r.serial).toFixed(2)}   (JPEG ${(r.jpegBytes / 1e6).toFixed(1)} MB)`);
  }
  console.log(`  reference: vipsthumbnail --size ${MAX_EDGE}, one after another: ${ref.thumbsPerMin.toFixed(1)} photos per minute`);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
