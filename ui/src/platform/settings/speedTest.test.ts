// The speed test on a virtual clock with a scripted fetch, the benchmark with an injected
// preparation, and the figures the pane shows.
import { describe, expect, it } from "vitest";
import {
  CHART,
  chartPoints,
  combinedEstimate,
  formatMbps,
  formatPhotosPerMin,
  formatStability,
  gaugePoint,
  gaugeScaleMax,
  MIB,
  mbpsOf,
  oneGbTime,
  runImageBenchmark,
  runUploadSpeedTest,
  speedClassOf,
  stabilityOf,
  TEST_BYTES,
  type BenchmarkResult,
  type SpeedProgress,
  type SpeedTestEnv,
} from "./speedTest";

/** Timers on a clock of its own: the run advances it from one due timer to the next. */
class VirtualClock {
  t = 0;
  private timers: Array<{ at: number; seq: number; fire: () => void }> = [];
  private seq = 0;
  now = () => this.t;
  sleep = (ms: number) => new Promise<void>((fire) => this.timers.push({ at: this.t + ms, seq: this.seq++, fire }));
  async run<T>(work: Promise<T>): Promise<T> {
    let settled = false;
    work.then(
      () => (settled = true),
      () => (settled = true),
    );
    while (!settled) {
      await new Promise((r) => setTimeout(r, 0));
      if (settled) break;
      this.timers.sort((a, b) => a.at - b.at || a.seq - b.seq);
      const next = this.timers.shift();
      if (!next) throw new Error("nothing left to run, and the work has not ended");
      this.t = Math.max(this.t, next.at);
      next.fire();
    }
    return work;
  }
}

interface Request {
  method: string;
  url: string;
  at: number;
  bytes: number;
}

/** A speed-test service: `answer` gives each POST after the warm-up its duration and status. */
function service(clock: VirtualClock, answer: (n: number, at: number) => { ms: number; status: number }) {
  const requests: Request[] = [];
  let posts = 0;
  const env: SpeedTestEnv = {
    base: "http://speed.test",
    now: clock.now,
    sleep: clock.sleep,
    random: () => {},
    fetch: async (url, init) => {
      const method = init?.method ?? "GET";
      const bytes = init?.body instanceof Uint8Array ? init.body.byteLength : 0;
      requests.push({ method, url, at: clock.t, bytes });
      let ms = 20;
      let status = 200;
      if (method === "POST" && bytes === TEST_BYTES) ({ ms, status } = answer(posts++, clock.t));
      await clock.sleep(ms);
      if (init?.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
      return new Response(status === 204 ? null : "ok", { status });
    },
  };
  return { env, requests };
}

describe("runUploadSpeedTest", () => {
  it("measures from the first completion after the ramp, over the bytes that follow it", async () => {
    const clock = new VirtualClock();
    const { env, requests } = service(clock, () => ({ ms: 1000, status: 200 }));
    const progress: SpeedProgress[] = [];
    const result = await clock.run(runUploadSpeedTest((p) => progress.push(p), undefined, env));
    // latency: four GETs of 20 ms; warm-up: six posts of 1 MiB
    expect(result.latencyMs).toBe(20);
    expect(requests.filter((r) => r.method === "GET").every((r) => r.url === "http://speed.test/__down?bytes=0")).toBe(
      true,
    );
    expect(requests.filter((r) => r.bytes === MIB)).toHaveLength(6);
    // the test starts at 100 ms; every stream completes at 1100 (in the ramp), 2100 (the first of
    // these opens the window) … 11100 (started at 10100, before the end at 10300)
    const start = 100;
    const inWindow = 6 * 10 - 1;
    expect(result.mbps).toBeCloseTo(mbpsOf(inWindow * TEST_BYTES, 11_100 - 2100), 6);
    expect(progress[0]).toEqual({ ratio: 0, phase: "latency" });
    expect(progress[1]).toEqual({ ratio: 0.04, phase: "warmup" });
    const last = progress[progress.length - 1];
    expect(last.ratio).toBe(1);
    expect(last.avg).toBe(result.mbps);
    expect(result.peakMbps).toBe(Math.max(...result.samples));
    // no stream starts a request after the test's end
    expect(requests.filter((r) => r.bytes === TEST_BYTES).every((r) => r.at < start + 10_200)).toBe(true);
  });

  it("a lone completion after the ramp gives the largest sample", async () => {
    const clock = new VirtualClock();
    // only the very first request succeeds, finishing 1.5 s into the test; the rest are refused
    const { env } = service(clock, (n) => (n === 0 ? { ms: 1500, status: 200 } : { ms: 10, status: 503 }));
    const result = await clock.run(runUploadSpeedTest(() => {}, undefined, env));
    expect(result.samples.length).toBe(1);
    expect(result.mbps).toBe(result.samples[0]);
    expect(result.mbps).toBeCloseTo(mbpsOf(TEST_BYTES, 400), 6);
  });

  it("answers other than 2xx count nothing and name the status in the failure", async () => {
    const clock = new VirtualClock();
    const { env, requests } = service(clock, () => ({ ms: 50, status: 503 }));
    await expect(clock.run(runUploadSpeedTest(() => {}, undefined, env))).rejects.toThrow(
      "Não foi possível medir a velocidade: HTTP 503",
    );
    // each failure pauses 200 ms: six streams over 10.2 s make about 6 × 10200 / 250 attempts
    const tests = requests.filter((r) => r.bytes === TEST_BYTES).length;
    expect(tests).toBeGreaterThan(200);
    expect(tests).toBeLessThan(6 * 42);
  });

  it("an unreachable service fails with the connection message", async () => {
    const clock = new VirtualClock();
    const env: SpeedTestEnv = {
      base: "http://speed.test",
      now: clock.now,
      sleep: clock.sleep,
      random: () => {},
      fetch: async () => {
        await clock.sleep(5);
        throw new TypeError("Failed to fetch");
      },
    };
    await expect(clock.run(runUploadSpeedTest(() => {}, undefined, env))).rejects.toThrow(
      "Não foi possível medir a velocidade: Failed to fetch",
    );
  });

  it("stopping ends every stream at once without a failure message", async () => {
    const clock = new VirtualClock();
    const { env, requests } = service(clock, () => ({ ms: 300, status: 200 }));
    const ctl = new AbortController();
    const progress: SpeedProgress[] = [];
    const run = runUploadSpeedTest(
      (p) => {
        progress.push(p);
        if (p.phase === "upload" && p.ratio > 0.3) ctl.abort();
      },
      ctl.signal,
      env,
    );
    const error = await clock.run(run).then(
      () => null,
      (e: unknown) => e,
    );
    expect((error as DOMException).name).toBe("AbortError");
    expect(String((error as Error).message)).not.toContain("Não foi possível medir");
    const abortedAt = clock.t;
    expect(requests.filter((r) => r.at > abortedAt)).toEqual([]);
  });
});

describe("runImageBenchmark", () => {
  it("times four preparations two at a time, after one untimed warm-up", async () => {
    let t = 0;
    let running = 0;
    let most = 0;
    const calls: number[] = [];
    const result = await runImageBenchmark(() => {}, undefined, {
      makeImage: async () => new File([new Uint8Array(4)], "benchmark.jpg", { type: "image/jpeg" }),
      prepare: async () => {
        calls.push(t);
        running++;
        most = Math.max(most, running);
        await Promise.resolve();
        t += 200; // two at a time: 400 ms per photo on the wall clock of this fake
        running--;
        return { finalSize: 12 * MIB };
      },
      now: () => t,
      cores: () => 8,
    });
    expect(calls).toHaveLength(5);
    expect(most).toBe(2);
    expect(result).toEqual({ msPorFoto: 200, fotosPorMin: 300, megapixelsPorSeg: 120, tamanhoMedioMb: 12, nucleos: 8 });
  });

  it("a stopped benchmark fails with the cancel message", async () => {
    const ctl = new AbortController();
    const run = runImageBenchmark(() => ctl.abort(), ctl.signal, {
      makeImage: async () => new File([], "b.jpg"),
      prepare: async () => ({ finalSize: 1 }),
      now: () => 0,
      cores: () => null,
    });
    await expect(run).rejects.toThrow("Teste cancelado.");
  });
});

describe("figures", () => {
  it.each<[number[], string]>([
    [[80, 100, 120], "84%"],
    [[100, 100, 100], "100%"],
    [[1, 100, 1000], "0%"],
    [[80, 100], "•••"],
    [[], "•••"],
  ])("stability of %j is %s", (samples, shown) => expect(formatStability(samples)).toBe(shown));

  it.each<[number, string]>([
    [95, "1 min 26 s"],
    [8192, "1 s"],
    [0.5, "273 min 4 s"],
    [138, "59 s"],
    [137, "1 min"],
    [100_000, "1 s"],
    [0, "•••"],
  ])("1 GB at %d Mbps takes %s", (mbps, shown) => expect(oneGbTime(mbps)).toBe(shown));

  it.each<[number, string]>([
    [100, "Excelente"],
    [99.9, "Muito boa"],
    [95, "Muito boa"],
    [40, "Muito boa"],
    [39.99, "Boa"],
    [15, "Boa"],
    [14.9, "Limitada"],
    [0.01, "Limitada"],
    [0, "Aguardando"],
  ])("%d Mbps is in the class %s", (mbps, label) => expect(speedClassOf(mbps).label).toBe(label));

  it.each<[number, number, number]>([
    [0, 0, 50], // 1.15 × 25 = 28.75
    [95, 95, 150],
    [130, 10, 150],
    [131, 0, 200],
    [869, 0, 1000],
    [900, 0, 1500],
    [2000, 0, 2500],
  ])("peak %d and value %d give a gauge up to %d", (peak, current, top) =>
    expect(gaugeScaleMax(peak, current)).toBe(top),
  );

  it("the gauge's ends and middle", () => {
    const round = (p: { x: number; y: number }) => ({ x: Math.round(p.x), y: Math.round(p.y) });
    expect(round(gaugePoint(0))).toEqual({ x: 15, y: 112 });
    expect(round(gaugePoint(0.5))).toEqual({ x: 110, y: 17 });
    expect(round(gaugePoint(1))).toEqual({ x: 205, y: 112 });
    expect(round(gaugePoint(2))).toEqual({ x: 205, y: 112 });
    expect(round(gaugePoint(0.5, 80))).toEqual({ x: 110, y: 32 });
  });

  it("chart points span the area and clip at the scale", () => {
    const pts = chartPoints([0, 75, 300], 150);
    expect(pts.map((p) => p.x)).toEqual([CHART.left, 180, CHART.right]);
    expect(pts.map((p) => p.y)).toEqual([96, 52, 8]);
  });

  it.each<[number, string]>([
    [95.44, "95,4"],
    [100.4, "100"],
    [1234.6, "1.235"],
    [0, "0,0"],
  ])("%d Mbps reads %s", (v, shown) => expect(formatMbps(v)).toBe(shown));

  it("estimate: 400 ms per photo, 12 MiB per photo and 40 Mbps give 25 photos/min, limited by the connection", () => {
    const bench: BenchmarkResult = {
      msPorFoto: 400,
      fotosPorMin: 150,
      megapixelsPorSeg: 60,
      tamanhoMedioMb: 12,
      nucleos: 4,
    };
    const e = combinedEstimate(bench, 40)!;
    expect(e.conexao).toBeCloseTo(25, 9);
    expect(formatPhotosPerMin(e.efetivo)).toBe("25,0 fotos/min");
    expect(e.gargalo).toBe("conexão");
    expect(formatPhotosPerMin(e.computador)).toBe("150 fotos/min");
    expect(combinedEstimate(bench, 1000)!.gargalo).toBe("computador");
    expect(combinedEstimate(bench, 0)).toBeNull();
    expect(combinedEstimate(null, 40)).toBeNull();
    expect(formatPhotosPerMin(0)).toBe("•••");
  });

  it("stability needs a positive mean", () => {
    expect(stabilityOf([0, 0, 0])).toBeNull();
  });
});
