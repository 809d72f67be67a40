// The print PDF writer on 200 JPEGs of 1252 × 1843 (a 10 × 15 cm invitation with 3 mm bleed at
// 300 dpi): buildConvitePdf one per page and several per A3 sheet, and bytesToBase64 of the
// result, beside img2pdf on the same files in the same run. Both sides are timed the same way: a
// process of their own, started and waited for here, that reads the JPEG files and writes the PDF
// to a file on disk (best of 3, wall time of the whole process); the writer's own phases (read,
// build, write) are printed beside it. Peak RSS of each process; the writer's peak is also
// reported above the JPEGs it holds.
//   node bench/convite_pdf/bench_convite_pdf.mjs
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { reportLoadAverage } from "../load_average.mjs";

const ROOT = resolve(fileURLToPath(import.meta.url), "../../..");
const N = 200;
const W = 1252;
const H = 1843;
const RUNS = 3;

if (process.argv[2] === "--child") {
  await child(process.argv[3], process.argv[4], process.argv[5]);
} else {
  await main();
}

async function main() {
  reportLoadAverage();
  const tmp = mkdtempSync("/dev/shm/kestro-bench-convite-");
  try {
    // the writer as the page has it, bundled from its source
    const { build } = await import("rolldown");
    const lib = join(tmp, "pdf.mjs");
    await build({
      input: join(ROOT, "ui/src/convite/pdf.ts"),
      output: { file: lib, format: "esm" },
      logLevel: "silent",
    });

    // photo-like JPEGs (gradient and noise); 10 distinct images, each written 20 times under its own name
    const dir = join(tmp, "jpegs");
    execFileSync("mkdir", ["-p", dir]);
    const distinct = [];
    for (let i = 0; i < 10; i++) {
      const f = join(tmp, `src-${i}.jpg`);
      execFileSync("convert", [
        "-size",
        `${W}x${H}`,
        `gradient:#${(0x203050 + i * 0x101008).toString(16)}-#f0d0b0`,
        "-seed",
        String(i + 1),
        "-attenuate",
        "0.3",
        "+noise",
        "Gaussian",
        "-quality",
        "90",
        f,
      ]);
      distinct.push(f);
    }
    for (let i = 0; i < N; i++)
      copyFileSync(distinct[i % distinct.length], join(dir, `convite-${String(i + 1).padStart(3, "0")}.jpg`));
    const files = readdirSync(dir)
      .sort()
      .map((n) => join(dir, n));
    const jpegBytes = files.reduce((s, f) => s + statSync(f).size, 0);
    const list = join(tmp, "files.txt");
    writeFileSync(list, files.join("\n"));

    // Each side in its own process, timed from its start to its exit.
    const measure = (cmd, args) => {
      let best = null;
      for (let r = 0; r < RUNS; r++) {
        const t0 = performance.now();
        const res = spawnSync("/usr/bin/time", ["-f", "%M", cmd, ...args], { encoding: "utf8", maxBuffer: 1 << 26 });
        const ms = performance.now() - t0;
        if (res.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${res.stderr}`);
        const peakKb = Number(res.stderr.trim().split("\n").pop());
        const out = res.stdout.trim() ? JSON.parse(res.stdout.trim().split("\n").pop()) : {};
        if (!best || ms < best.ms) best = { ...out, innerMs: out.ms, ms, peakKb };
      }
      return best;
    };

    // the PDFs go to a folder on disk (not memory), like any file the user saves
    const outDir = mkdtempSync(join(tmpdir(), "kestro-bench-convite-out-"));
    const self = fileURLToPath(import.meta.url);
    const node = [process.execPath, "--expose-gc", self, "--child", lib];
    const paginaPdf = join(outDir, "pagina.pdf");
    let pagina, folha, b64, imgPagina, imgFolha;
    try {
      pagina = measure(node[0], [...node.slice(1), list, "pagina", paginaPdf]);
      b64 = measure(node[0], [...node.slice(1), paginaPdf, "base64"]);
      folha = measure(node[0], [...node.slice(1), list, "folha", join(outDir, "folha.pdf")]);
      // img2pdf: one page per image at the image's own size (its default) and on A3 sheets
      imgPagina = measure("img2pdf", ["-o", join(outDir, "ref-pagina.pdf"), ...files]);
      imgFolha = measure("img2pdf", ["--pagesize", "A3", "-o", join(outDir, "ref-a3.pdf"), ...files]);
    } finally {
      rmSync(outDir, { recursive: true, force: true });
    }

    const mb = (b) => (b / 1048576).toFixed(1);
    console.log(
      `convite_pdf: ${N} JPEGs of ${W} × ${H}, ${mb(jpegBytes)} MiB in all; best of ${RUNS}; each side a process of its own, files in, a PDF file on disk out, timed start to exit`,
    );
    const row = (name, r, ref) =>
      console.log(
        `${name.padEnd(28)} ${r.ms.toFixed(0).padStart(6)} ms   peak RSS ${mb(r.peakKb * 1024).padStart(6)} MiB` +
          (r.buildMs !== undefined
            ? `   (read ${r.readMs.toFixed(0)}, build ${r.buildMs.toFixed(0)}, write ${r.writeMs.toFixed(0)} ms)`
            : "") +
          (r.writerPeak !== undefined
            ? `   writer above the JPEGs ${mb(r.writerPeak)} MiB = ${(r.writerPeak / jpegBytes).toFixed(2)} × JPEG bytes`
            : "") +
          (ref
            ? `   (img2pdf ${ref.ms.toFixed(0)} ms, peak ${mb(ref.peakKb * 1024)} MiB; time ratio ${(r.ms / ref.ms).toFixed(2)})`
            : ""),
      );
    row("buildConvitePdf pagina", pagina, imgPagina);
    row("buildConvitePdf folha A3", folha, imgFolha);
    console.log(
      `${"bytesToBase64 (pagina PDF)".padEnd(28)} ${b64.innerMs.toFixed(0).padStart(6)} ms   ${mb(b64.pdfBytes)} MiB PDF -> ${(b64.chars / 1e6).toFixed(1)} M chars   peak above the loaded PDF ${mb(b64.peak)} MiB (${(b64.peak / b64.pdfBytes).toFixed(2)} × PDF bytes)`,
    );
    console.log(`goals: time <= img2pdf's; writer peak <= 2.5 x the JPEG bytes (${mb(2.5 * jpegBytes)} MiB)`);
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

async function child(lib, list, modo) {
  const { readFileSync } = await import("node:fs");
  if (modo === "base64") {
    const { bytesToBase64 } = await import(lib);
    const pdf = new Uint8Array(readFileSync(list));
    globalThis.gc();
    const before = process.memoryUsage().rss;
    const t0 = performance.now();
    const chars = bytesToBase64(pdf).length;
    const ms = performance.now() - t0;
    console.log(
      JSON.stringify({ ms, pdfBytes: pdf.length, chars, peak: process.resourceUsage().maxRSS * 1024 - before }),
    );
    return;
  }
  const { buildConvitePdf, computeSheetGrid, conviteSheet, jpegSize } = await import(lib);
  globalThis.gc();
  const before = process.memoryUsage().rss;
  const t0 = performance.now();
  const images = readFileSync(list, "utf8")
    .split("\n")
    .map((f) => {
      const jpeg = new Uint8Array(readFileSync(f));
      const { largura, altura } = jpegSize(jpeg);
      return { jpeg, larguraPx: largura, alturaPx: altura };
    });
  const t1 = performance.now();
  const conv = { conviteLargura: 106, conviteAltura: 156 };
  let options = { modo: "pagina", ...conv, titulo: "Convites Medicina UFMG 2024" };
  if (modo === "folha") {
    const sheet = conviteSheet("A3 retrato");
    const grid = computeSheetGrid({ ...sheet, margem: 8, espacamento: 4 }, conv.conviteLargura, conv.conviteAltura);
    options = {
      ...options,
      modo: "folha",
      folha: {
        largura: sheet.largura,
        altura: sheet.altura,
        margem: 8,
        espacamento: 4,
        colunas: grid.colunas,
        linhas: grid.linhas,
        marcasCorte: true,
      },
    };
  }
  const pdf = buildConvitePdf(images, options);
  const t2 = performance.now();
  writeFileSync(process.argv[6], pdf);
  const t3 = performance.now();
  const jpegBytes = images.reduce((s, i) => s + i.jpeg.length, 0);
  const writerPeak = process.resourceUsage().maxRSS * 1024 - before - jpegBytes;
  console.log(
    JSON.stringify({ readMs: t1 - t0, buildMs: t2 - t1, writeMs: t3 - t2, writerPeak, pdfBytes: pdf.length }),
  );
}
