// Saving a print PDF the page built (130 MiB) in the real window: the page hands the bytes to the
// shell raw, in pieces (typed arrays in messages of the call channel), and save_print_file writes
// them by the handle. Printed beside a plain
// write of the same bytes from this process into the same folder, in the same run (sides take
// turns), with the longest gap between the page's frames while the save runs.
//   node bench/convite_pdf/bench_print_save.mjs   (under xvfb-run and dbus-run-session, inside unshare -n)
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { AppSession, appBinary } from "../../e2e/app/harness.mjs";
import { reportLoadAverage } from "../load_average.mjs";

reportLoadAverage();

const MiB = 1024 * 1024;
const SIZE = 130 * MiB;
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pattern = (i) => (i * 131 + (i >> 8) * 7) & 0xff;

// The page's side, as its client does it: the PDF's bytes exist already; the time and the frame
// gaps are those of handing them over and writing the file.
// the page's piece size (BYTES_PIECE of ui/src/platform/shell/bytes.ts); BENCH_PIECE_KIB tries another
const PIECE_SIZE = Number(process.env.BENCH_PIECE_KIB ?? 1024) * 1024;
const PAGE_SAVE = `const [dir, name, size, done] = arguments;
  const ipc = window.__KESTRO_IPC__;
  const PIECE = ${PIECE_SIZE};
  if (!window.__pdf || window.__pdf.length !== size) {
    window.__pdf = new Uint8Array(size);
    for (let i = 0; i < size; i++) window.__pdf[i] = (i * 131 + (i >> 8) * 7) & 0xff;
  }
  const data = window.__pdf;
  let gap = 0, last = performance.now(), watching = true;
  const frame = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (watching) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const post = async (url, body) => {
    const r = await ipc.putBytes(url, body);
    if (r.status !== 200) throw new Error(r.text);
    return r.text;
  };
  (async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    gap = 0; last = performance.now();
    const t0 = performance.now();
    const handle = await post("app://localhost/__kestro/body/new/" + size, data.subarray(0, PIECE));
    // as the page's client: the next piece goes while the shell keeps the previous one
    let previous = null;
    for (let off = PIECE; off < size; off += PIECE) {
      const next = post("app://localhost/__kestro/body/" + handle, data.subarray(off, off + PIECE));
      next.catch(() => {});
      if (previous) await previous;
      previous = next;
    }
    if (previous) await previous;
    await ipc.invoke("save_print_file", { dir, filename: name, dataHandle: handle });
    const ms = performance.now() - t0;
    watching = false;
    return { ms, gap };
  })().then(done, (e) => done({ error: String(e) }));`;

const app = await new AppSession().start({ binary: appBinary });
const dir = path.join(app.home, "impressora");
mkdirSync(dir, { recursive: true });
const ours = [],
  gaps = [],
  plain = [];
try {
  const bytes = Buffer.alloc(SIZE);
  for (let i = 0; i < SIZE; i++) bytes[i] = pattern(i);
  const page = async (i) => {
    const r = await app.executeAsync(PAGE_SAVE, [dir, `convites-${i}.pdf`, SIZE]);
    if (r.error) throw new Error(r.error);
    if (i === "warm") return; // the first run also pays for the engine's first pieces
    ours.push(r.ms);
    gaps.push(r.gap);
  };
  const write = (i) => {
    const t0 = performance.now();
    writeFileSync(path.join(dir, `plain-${i}.pdf`), bytes);
    plain.push(performance.now() - t0);
  };
  await page("warm");
  for (let i = 0; i < RUNS; i++) {
    if (i % 2 === 0) {
      await page(i);
      write(i);
    } else {
      write(i);
      await page(i);
    }
  }
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
const ratio = median(ours) / median(plain);
const gap = Math.max(...gaps);
console.log(
  `bench_print_save: a 130 MiB print PDF from the page to the printer folder (median of ${RUNS}; sides alternate)`,
);
console.log(
  `  page -> shell -> file ${median(ours).toFixed(0)} ms (${ours.map((x) => x.toFixed(0)).join("/")}) | plain write ${median(plain).toFixed(0)} ms (${plain.map((x) => x.toFixed(0)).join("/")}) | ratio ${ratio.toFixed(2)}  goal <= 1.5 -> ${ratio <= 1.5 ? "met" : "not met"}`,
);
console.log(`  longest frame gap while saving ${gap.toFixed(0)} ms  goal <= 100 -> ${gap <= 100 ? "met" : "not met"}`);
