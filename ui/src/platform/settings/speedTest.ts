// The upload speed test against the speed-test service and the image benchmark of the gallery
// preparation, with the pure figures the pane shows (classes, gauge scale, stability, 1 GB time,
// the combined estimate).
import { shellFetch } from "../api";
import { speedTestBase } from "../config";
import { prepareGalleryUpload } from "../uploads/prepare";

export const MIB = 1_048_576;
export const LATENCY_PROBES = 4;
export const UPLOAD_STREAMS = 6;
export const WARMUP_BYTES = MIB;
export const TEST_BYTES = 8 * MIB;
export const RAMP_MS = 1200;
export const TEST_MS = 10_200;
export const SAMPLE_MS = 400;
export const FAILURE_PAUSE_MS = 200;

export interface SpeedProgress {
  ratio: number;
  instant?: number;
  avg?: number;
  samples?: number[];
  phase: "latency" | "warmup" | "upload";
}

export interface SpeedResult {
  mbps: number;
  peakMbps: number;
  latencyMs: number | null;
  samples: number[];
}

/** Megabits per second of `bytes` sent in `ms`. */
export function mbpsOf(bytes: number, ms: number): number {
  if (!(ms > 0)) return 0;
  return (bytes * 8) / (ms / 1000) / 1_000_000;
}

/** What the speed test runs on: injectable so tests drive it on their own clock. */
export interface SpeedTestEnv {
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  random: (bytes: Uint8Array) => void;
  base: string;
}

const defaultEnv = (): SpeedTestEnv => ({
  fetch: shellFetch,
  now: () => performance.now(),
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  random: (bytes) => {
    for (let i = 0; i < bytes.length; i += 65_536)
      crypto.getRandomValues(bytes.subarray(i, Math.min(bytes.length, i + 65_536)));
  },
  base: speedTestBase,
});

export function randomPayload(size: number, random: (b: Uint8Array) => void): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(new ArrayBuffer(size));
  random(bytes);
  return bytes;
}

/** Reads and drops an answer's body, so its connection is free again. */
async function drain(res: Response): Promise<void> {
  try {
    await res.arrayBuffer();
  } catch {
    // the body is gone either way
  }
}

function isAbort(signal: AbortSignal | undefined): boolean {
  return Boolean(signal?.aborted);
}

export async function runUploadSpeedTest(
  onProgress: (p: SpeedProgress) => void,
  signal?: AbortSignal,
  env: SpeedTestEnv = defaultEnv(),
): Promise<SpeedResult> {
  const upUrl = `${env.base}/__up`;
  const post = async (body: Uint8Array<ArrayBuffer>): Promise<void> => {
    const res = await env.fetch(upUrl, {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream" },
      body,
      signal,
    });
    const ok = res.status >= 200 && res.status <= 299;
    await drain(res);
    if (!ok) throw new Error(`HTTP ${res.status}`);
  };

  onProgress({ ratio: 0, phase: "latency" });
  let latencyMs: number | null = null;
  for (let i = 0; i < LATENCY_PROBES && !isAbort(signal); i++) {
    const t0 = env.now();
    try {
      const res = await env.fetch(`${env.base}/__down?bytes=0`, { method: "GET", signal });
      const ok = res.status >= 200 && res.status <= 299;
      await drain(res);
      if (!ok) continue;
      const d = env.now() - t0;
      latencyMs = latencyMs === null ? d : Math.min(latencyMs, d);
    } catch {
      // a failed probe is skipped
    }
  }
  const warmup = randomPayload(WARMUP_BYTES, env.random);
  const payload = randomPayload(TEST_BYTES, env.random);

  onProgress({ ratio: 0.04, phase: "warmup" });
  if (!isAbort(signal)) {
    await Promise.all(Array.from({ length: UPLOAD_STREAMS }, () => post(warmup).catch(() => {})));
  }

  const start = env.now();
  const end = start + TEST_MS;
  let sent = 0;
  let windowBytes = 0;
  let windowStart: number | null = null;
  let lastError: unknown = null;
  let running = true;
  const samples: number[] = [];

  const worker = async () => {
    while (running && !isAbort(signal) && env.now() < end) {
      try {
        await post(payload);
      } catch (err) {
        if (isAbort(signal)) return;
        lastError = err;
        await env.sleep(FAILURE_PAUSE_MS);
        continue;
      }
      sent += TEST_BYTES;
      const t = env.now();
      if (t - start >= RAMP_MS) {
        if (windowStart === null) windowStart = t;
        else windowBytes += TEST_BYTES;
      }
    }
  };

  const sampler = async () => {
    let prevBytes = 0;
    let prevTime = start;
    while (running) {
      await env.sleep(SAMPLE_MS);
      if (!running) break;
      const t = env.now();
      const instant = mbpsOf(sent - prevBytes, t - prevTime);
      prevBytes = sent;
      prevTime = t;
      if (instant > 0) samples.push(instant);
      const avg = windowStart !== null && windowBytes > 0 ? mbpsOf(windowBytes, t - windowStart) : instant;
      onProgress({
        ratio: 0.08 + Math.min(0.92, ((t - start) / TEST_MS) * 0.92),
        instant,
        avg,
        samples: [...samples],
        phase: "upload",
      });
    }
  };

  const sampling = sampler();
  await Promise.all(Array.from({ length: UPLOAD_STREAMS }, worker));
  // the window closes when the last stream ends, not when the sampler's pause does
  const finished = env.now();
  running = false;
  await sampling;

  const elapsed = windowStart !== null ? finished - windowStart : 0;
  const peakSample = samples.length ? Math.max(...samples) : 0;
  const mbps = windowBytes > 0 && elapsed > 0 ? mbpsOf(windowBytes, elapsed) : peakSample;
  if (isAbort(signal)) throw new DOMException("Teste cancelado.", "AbortError");
  if (!(mbps > 0)) {
    const message = lastError instanceof Error ? lastError.message : lastError !== null ? String(lastError) : "";
    throw new Error(
      message
        ? `Não foi possível medir a velocidade: ${message}`
        : "Não foi possível medir a velocidade. Verifique a conexão.",
    );
  }
  const peakMbps = samples.length ? peakSample : mbps;
  onProgress({
    ratio: 1,
    instant: samples.length ? samples[samples.length - 1] : mbps,
    avg: mbps,
    samples: [...samples],
    phase: "upload",
  });
  return { mbps, peakMbps, latencyMs, samples };
}

// ---- image benchmark ----------------------------------------------------------------------------

export const BENCH_WIDTH = 6000;
export const BENCH_HEIGHT = 4000;
export const BENCH_RUNS = 4;
export const BENCH_WORKERS = 2;

export interface BenchmarkProgress {
  ratio: number;
  phase: "preparando" | "aquecendo" | "medindo";
  feitas: number;
  total: number;
}

export interface BenchmarkResult {
  msPorFoto: number;
  fotosPorMin: number;
  megapixelsPorSeg: number;
  tamanhoMedioMb: number;
  nucleos: number | null;
}

const CANCELLED = "Teste cancelado.";

/** A 24-megapixel JPEG: a diagonal gradient under a tile of random colour noise. */
export async function makeBenchmarkImage(): Promise<File> {
  const tileCanvas = document.createElement("canvas");
  tileCanvas.width = 512;
  tileCanvas.height = 512;
  const canvas = document.createElement("canvas");
  canvas.width = BENCH_WIDTH;
  canvas.height = BENCH_HEIGHT;
  try {
    const tctx = tileCanvas.getContext("2d");
    const ctx = canvas.getContext("2d");
    if (!tctx || !ctx) throw new Error("Canvas indisponível");
    const noise = new Uint8Array(65_536);
    crypto.getRandomValues(noise);
    const tile = tctx.createImageData(512, 512);
    for (let i = 0; i < tile.data.length; i++) tile.data[i] = (i & 3) === 3 ? 255 : noise[i % noise.length];
    tctx.putImageData(tile, 0, 0);
    const gradient = ctx.createLinearGradient(0, 0, BENCH_WIDTH, BENCH_HEIGHT);
    gradient.addColorStop(0, "#1d4ed8");
    gradient.addColorStop(0.5, "#f59e0b");
    gradient.addColorStop(1, "#0f172a");
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, BENCH_WIDTH, BENCH_HEIGHT);
    ctx.globalAlpha = 0.55;
    for (let y = 0; y < BENCH_HEIGHT; y += 512)
      for (let x = 0; x < BENCH_WIDTH; x += 512) ctx.drawImage(tileCanvas, x, y);
    ctx.globalAlpha = 1;
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.95));
    if (!blob) throw new Error("Não foi possível gerar a imagem de teste");
    return new File([blob], "benchmark.jpg", { type: "image/jpeg" });
  } finally {
    // release the pixel memory at once
    canvas.width = 0;
    canvas.height = 0;
    tileCanvas.width = 0;
    tileCanvas.height = 0;
  }
}

export interface BenchmarkEnv {
  makeImage: () => Promise<File>;
  prepare: (file: File) => Promise<{ finalSize: number }>;
  now: () => number;
  cores: () => number | null;
}

const defaultBenchEnv = (): BenchmarkEnv => ({
  makeImage: makeBenchmarkImage,
  prepare: prepareGalleryUpload,
  now: () => performance.now(),
  cores: () =>
    typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : null,
});

export async function runImageBenchmark(
  onProgress: (p: BenchmarkProgress) => void,
  signal?: AbortSignal,
  env: BenchmarkEnv = defaultBenchEnv(),
): Promise<BenchmarkResult> {
  const total = BENCH_RUNS;
  onProgress({ ratio: 0, phase: "preparando", feitas: 0, total });
  const image = await env.makeImage();
  if (isAbort(signal)) throw new Error(CANCELLED);
  onProgress({ ratio: 0.15, phase: "aquecendo", feitas: 0, total });
  await env.prepare(image);
  if (isAbort(signal)) throw new Error(CANCELLED);

  const start = env.now();
  let started = 0;
  let done = 0;
  let bytes = 0;
  const worker = async () => {
    while (started < total) {
      if (isAbort(signal)) return;
      started++;
      const prepared = await env.prepare(image);
      bytes += prepared.finalSize;
      done++;
      onProgress({ ratio: 0.15 + (done / total) * 0.85, phase: "medindo", feitas: done, total });
    }
  };
  await Promise.all(Array.from({ length: BENCH_WORKERS }, worker));
  const elapsed = env.now() - start;
  if (isAbort(signal)) throw new Error(CANCELLED);
  if (done === 0 || !(elapsed > 0)) throw new Error("Não foi possível medir o processamento das imagens.");
  const msPorFoto = elapsed / done;
  return {
    msPorFoto,
    fotosPorMin: 60_000 / msPorFoto,
    megapixelsPorSeg: (24 * done) / (elapsed / 1000),
    tamanhoMedioMb: bytes / done / MIB,
    nucleos: env.cores(),
  };
}

// ---- figures ------------------------------------------------------------------------------------

export type SpeedClass = "excellent" | "great" | "good" | "limited" | "idle";

export function speedClassOf(mbps: number): { key: SpeedClass; label: string } {
  if (mbps >= 100) return { key: "excellent", label: "Excelente" };
  if (mbps >= 40) return { key: "great", label: "Muito boa" };
  if (mbps >= 15) return { key: "good", label: "Boa" };
  if (mbps > 0) return { key: "limited", label: "Limitada" };
  return { key: "idle", label: "Aguardando" };
}

export const GAUGE_STEPS: readonly number[] = [25, 50, 100, 150, 200, 300, 500, 750, 1000];

/** Top of the gauge for the peak and current values. */
export function gaugeScaleMax(peak: number, current: number): number {
  const need = Math.max(1.15 * Math.max(peak, current, 25), 10);
  const step = GAUGE_STEPS.find((s) => s >= need);
  if (step !== undefined) return step;
  return (Math.floor(need / 500) + 1) * 500;
}

const brInt = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });
const brOne = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** Whole numbers from 100 up, one decimal below, Brazilian format. */
export function formatMbps(v: number): string {
  return v >= 100 ? brInt.format(Math.round(v)) : brOne.format(v);
}

export const UNKNOWN = "•••";

export function formatPhotosPerMin(v: number): string {
  if (!(v > 0)) return UNKNOWN;
  return `${v >= 100 ? brInt.format(Math.round(v)) : brOne.format(v)} fotos/min`;
}

/** Round(100 − 100 × deviation / mean), 0..100; null with fewer than 3 samples. */
export function stabilityOf(samples: readonly number[]): number | null {
  if (samples.length < 3) return null;
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  if (!(mean > 0)) return null;
  const variance = samples.reduce((a, b) => a + (b - mean) ** 2, 0) / samples.length;
  return Math.min(100, Math.max(0, Math.round(100 - (100 * Math.sqrt(variance)) / mean)));
}

export function formatStability(samples: readonly number[]): string {
  const s = stabilityOf(samples);
  return s === null ? UNKNOWN : `${s}%`;
}

/** Time to send 1 GB (1,024 megabytes) at `mbps`. */
export function oneGbTime(mbps: number): string {
  if (!(mbps > 0)) return UNKNOWN;
  const total = Math.round(8192 / mbps);
  if (total < 60) return `${Math.max(1, total)} s`;
  const m = Math.floor(total / 60);
  const s = total % 60;
  return s === 0 ? `${m} min` : `${m} min ${s} s`;
}

export interface UploadEstimate {
  computador: number;
  conexao: number;
  efetivo: number;
  gargalo: "computador" | "conexão";
}

/** Photos per minute the queue can send, and which side limits it; null without a network figure. */
export function combinedEstimate(bench: BenchmarkResult | null, mbps: number): UploadEstimate | null {
  if (!bench) return null;
  const network = bench.tamanhoMedioMb > 0 && mbps > 0 ? 60 / ((bench.tamanhoMedioMb * 8) / mbps) : 0;
  if (!(network > 0)) return null;
  const efetivo = Math.min(bench.fotosPorMin, network);
  return {
    computador: bench.fotosPorMin,
    conexao: network,
    efetivo,
    gargalo: bench.fotosPorMin <= network ? "computador" : "conexão",
  };
}

// ---- drawing geometry ---------------------------------------------------------------------------

export const GAUGE = { cx: 110, cy: 112, r: 95 } as const;

/** The point at fraction f of the gauge scale, at radius r. */
export function gaugePoint(f: number, r: number = GAUGE.r): { x: number; y: number } {
  const a = Math.PI * (1 - Math.min(1, Math.max(0, f)));
  return { x: GAUGE.cx + r * Math.cos(a), y: GAUGE.cy - r * Math.sin(a) };
}

/** SVG arc from the scale's start to fraction f. */
export function gaugeArc(f: number, r: number = GAUGE.r): string {
  const from = gaugePoint(0, r);
  const to = gaugePoint(f, r);
  return `M ${from.x.toFixed(2)} ${from.y.toFixed(2)} A ${r} ${r} 0 0 1 ${to.x.toFixed(2)} ${to.y.toFixed(2)}`;
}

export const CHART = { width: 360, height: 104, left: 8, right: 352, bottom: 96, span: 88 } as const;

export function chartPoints(samples: readonly number[], scale: number): Array<{ x: number; y: number }> {
  const n = samples.length;
  return samples.map((v, i) => ({
    x: n <= 1 ? CHART.left : CHART.left + ((CHART.right - CHART.left) * i) / (n - 1),
    y: CHART.bottom - Math.min(1, Math.max(0, v / scale)) * CHART.span,
  }));
}

/** A smooth curve through the points (Catmull-Rom, tension one sixth). */
export function smoothPath(points: ReadonlyArray<{ x: number; y: number }>): string {
  if (points.length === 0) return "";
  const f = (n: number) => n.toFixed(2);
  let d = `M ${f(points[0].x)} ${f(points[0].y)}`;
  for (let i = 0; i < points.length - 1; i++) {
    const p0 = points[i - 1] ?? points[i];
    const p1 = points[i];
    const p2 = points[i + 1];
    const p3 = points[i + 2] ?? p2;
    const c1 = { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 };
    const c2 = { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 };
    d += ` C ${f(c1.x)} ${f(c1.y)} ${f(c2.x)} ${f(c2.y)} ${f(p2.x)} ${f(p2.y)}`;
  }
  return d;
}
