// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  OptimizeRun,
  SAME_OUTPUT_MESSAGE,
  addToQueue,
  collidingRows,
  formatOptimizeSize,
  isJpegPath,
  levelOf,
  optimizeOutputPath,
  optimizeTotals,
  rowsWritingOverInput,
  runnableRows,
  type OptimizeCall,
  type OptimizeResult,
  type OtimItem,
} from "./optimize";

describe("output path", () => {
  it.each([
    // POSIX
    ["/home/ana/fotos/a.jpg", "suffix", null, "/home/ana/fotos/a_otim.jpg"],
    ["/home/ana/fotos/a.b.JPEG", "suffix", null, "/home/ana/fotos/a.b_otim.JPEG"],
    ["/home/ana/fotos/.jpg", "suffix", null, "/home/ana/fotos/.jpg_otim"],
    ["/a.jpg", "suffix", null, "/a_otim.jpg"],
    ["a.jpg", "suffix", null, "a_otim.jpg"],
    ["/home/ana/fotos/a.jpg", "overwrite", "/tmp/x", "/home/ana/fotos/a.jpg"],
    ["/home/ana/fotos/a.jpg", "folder", "/mnt/saida", "/mnt/saida/a.jpg"],
    ["/home/ana/fotos/a.jpg", "folder", "/mnt/saida/", "/mnt/saida/a.jpg"],
    ["/home/ana/fotos/a.jpg", "folder", "/mnt/saida//", "/mnt/saida/a.jpg"],
    ["/home/ana/fotos/a.jpg", "folder", "/", "/a.jpg"],
    ["/home/ana/fotos/a.jpg", "folder", null, "/home/ana/fotos/a.jpg"],
    // Windows
    ["C:\\fotos\\a.JPG", "suffix", null, "C:\\fotos\\a_otim.JPG"],
    ["C:\\fotos\\.jpg", "suffix", null, "C:\\fotos\\.jpg_otim"],
    ["C:\\f\\x.jpeg", "folder", "D:\\saida\\", "D:\\saida\\x.jpeg"],
    ["C:\\f\\x.jpeg", "folder", "D:\\saida", "D:\\saida\\x.jpeg"],
    ["C:\\f\\x.jpeg", "folder", "", "C:\\f\\x.jpeg"],
  ] as const)("%s (%s, %s) → %s", (input, mode, dest, out) => {
    expect(optimizeOutputPath(input, mode, dest)).toBe(out);
  });

  it("knows JPEG paths by their last extension", () => {
    expect(["a.jpg", "B.JPEG", "/x/y.Jpg"].every(isJpegPath)).toBe(true);
    expect(["a.png", "a.jpg.png", "jpg", "/x.jpg/y"].some(isJpegPath)).toBe(false);
  });
});

describe("sizes and levels", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 400000, "5.4 MB"],
  ])("%i bytes → %s", (n, text) => {
    expect(formatOptimizeSize(n)).toBe(text);
  });

  it("counts any unknown level as alta", () => {
    expect(levelOf("xyz")).toMatchObject({ key: "alta", ssimTarget: 0.99, minQuality: 50, maxQuality: 92 });
    expect(levelOf("maxima").hint).toBe("Praticamente sem perda visível — menor economia");
  });
});

describe("queue", () => {
  it("keeps JPEGs once, in order, and counts the others", () => {
    const files = [...Array.from({ length: 10 }, (_, i) => `/f/${i}.jpg`), "/f/a.png", "/f/b.PNG", "/f/3.jpg"].map(
      (path) => ({ path }),
    );
    const { queue, ignored } = addToQueue([], files);
    expect(queue).toHaveLength(10);
    expect(ignored).toBe(2);
    expect(queue[3]).toEqual({ id: "/f/3.jpg", path: "/f/3.jpg", name: "3.jpg", status: "pending" });
    expect(addToQueue(queue, [{ path: "/f/0.jpg" }]).queue).toHaveLength(10);
  });

  it("totals count saved bytes of done rows and skip nothing else", () => {
    const r = (originalSize: number, newSize: number, skipped = false): OptimizeResult => ({
      originalSize,
      newSize,
      skipped,
      qualityUsed: 80,
      savedPct: 0,
      width: 10,
      height: 10,
    });
    const q: OtimItem[] = [
      { id: "a", path: "a", name: "a", status: "done", result: r(1000, 600) },
      { id: "b", path: "b", name: "b", status: "skipped", result: r(500, 500, true) },
      { id: "c", path: "c", name: "c", status: "error", error: "x" },
      { id: "d", path: "d", name: "d", status: "pending" },
    ];
    expect(optimizeTotals(q)).toEqual({
      original: 1500,
      saved: 400,
      pct: (400 / 1500) * 100,
      processed: 3,
      skipped: 1,
      errors: 1,
      rows: 4,
    });
    expect(runnableRows(q).map((x) => x.id)).toEqual(["c", "d"]);
  });

  it("finds rows that would write over their own input or another row's file", () => {
    const rows = addToQueue([], [{ path: "/f/a.jpg" }, { path: "/f/a_otim.jpg" }, { path: "/g/a.jpg" }]).queue;
    // "Ao lado": a.jpg → a_otim.jpg, which is queued as an input
    expect([...collidingRows(rows, rows, "suffix", null)]).toEqual(["/f/a.jpg"]);
    // "Outra pasta" into /out: both a.jpg go to /out/a.jpg; the second collides
    expect([...collidingRows(rows, rows, "folder", "/out")]).toEqual(["/g/a.jpg"]);
    // "Outra pasta" set to the photos' own folder writes over the inputs
    expect(rowsWritingOverInput(rows, "folder", "/f").map((r) => r.id)).toEqual(["/f/a.jpg", "/f/a_otim.jpg"]);
    expect(rowsWritingOverInput(rows, "overwrite", null)).toEqual([]);
    expect(collidingRows(rows, rows, "overwrite", null).size).toBe(0);
  });
});

describe("the run", () => {
  function delayedOptimizer() {
    const pending: {
      args: Parameters<OptimizeCall>[0];
      resolve: (r: OptimizeResult) => void;
      reject: (e: unknown) => void;
    }[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    const calls: string[] = [];
    const optimize: OptimizeCall = (args) =>
      new Promise((resolve, reject) => {
        calls.push(args.inputPath);
        inFlight++;
        maxInFlight = Math.max(maxInFlight, inFlight);
        pending.push({
          args,
          resolve: (r) => {
            inFlight--;
            resolve(r);
          },
          reject: (e) => {
            inFlight--;
            reject(e);
          },
        });
      });
    return { optimize, pending, calls, max: () => maxInFlight };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));
  const ok = (skipped = false): OptimizeResult => ({
    originalSize: 100,
    newSize: skipped ? 100 : 60,
    qualityUsed: 82,
    savedPct: 40,
    skipped,
    width: 4,
    height: 3,
  });
  const options = { mode: "ssim" as const, ssimTarget: 0.99, minQuality: 50, maxQuality: 92, keepMetadata: true };

  function rowsAndState(n: number) {
    const rows = addToQueue(
      [],
      Array.from({ length: n }, (_, i) => ({ path: `/f/${i}.jpg` })),
    ).queue;
    const state = new Map(rows.map((r) => [r.id, { ...r }]));
    const update = (id: string, patch: Partial<OtimItem>) => state.set(id, { ...state.get(id)!, ...patch });
    return { rows, state, update };
  }

  it("runs at most three at a time and takes no row twice", async () => {
    const o = delayedOptimizer();
    const { rows, state, update } = rowsAndState(8);
    const run = new OptimizeRun({
      rows,
      options,
      mode: "suffix",
      destDir: null,
      update,
      optimize: o.optimize,
      cancel: async () => {},
    });
    while (o.pending.length > 0 || [...state.values()].some((s) => s.status === "pending")) {
      await flush();
      const p = o.pending.shift();
      if (!p) break;
      p.resolve(ok(p.args.inputPath === "/f/5.jpg"));
    }
    await run.done;
    expect(o.max()).toBe(3);
    expect(o.calls.sort()).toEqual(rows.map((r) => r.path).sort());
    expect(new Set(o.calls).size).toBe(8);
    expect(state.get("/f/5.jpg")!.status).toBe("skipped");
    expect([...state.values()].filter((s) => s.status === "done")).toHaveLength(7);
    const first = o.calls[0];
    expect(first).toBe("/f/0.jpg");
  });

  it("sends the fixed options, the output path and a fresh job id", async () => {
    const o = delayedOptimizer();
    const { rows, update } = rowsAndState(1);
    const run = new OptimizeRun({
      rows,
      options,
      mode: "folder",
      destDir: "/saida/",
      update,
      optimize: o.optimize,
      now: () => 1700,
    });
    await flush();
    expect(o.pending[0].args).toMatchObject({ inputPath: "/f/0.jpg", outputPath: "/saida/0.jpg", options });
    expect(o.pending[0].args.jobId).toMatch(/^1700-\/f\/0\.jpg-[0-9a-z]+$/);
    expect("quality" in o.pending[0].args.options).toBe(false);
    o.pending[0].reject("Arquivo não é um JPEG válido");
    await run.done;
  });

  it("cancelling with 3 running and 5 waiting leaves 8 pending and cancels the 3 jobs", async () => {
    const o = delayedOptimizer();
    const { rows, state, update } = rowsAndState(8);
    const cancelled: string[] = [];
    const run = new OptimizeRun({
      rows,
      options,
      mode: "suffix",
      destDir: null,
      update,
      optimize: o.optimize,
      cancel: async (id) => {
        cancelled.push(id);
        const p = o.pending.find((x) => x.args.jobId === id);
        p?.reject("Otimização cancelada");
        throw new Error("ignored");
      },
    });
    await flush();
    expect(o.pending).toHaveLength(3);
    expect([...state.values()].filter((s) => s.status === "processing")).toHaveLength(3);
    run.cancel();
    await run.done;
    expect(cancelled.sort()).toEqual(o.pending.map((p) => p.args.jobId).sort());
    expect(o.calls).toHaveLength(3);
    expect([...state.values()].every((s) => s.status === "pending" && !s.error)).toBe(true);
    expect(run.running.size).toBe(0);
  });

  it("failures become error rows with the native message; colliding rows fail without a call", async () => {
    const o = delayedOptimizer();
    const { rows, state, update } = rowsAndState(3);
    const run = new OptimizeRun({
      rows,
      options,
      mode: "suffix",
      destDir: null,
      update,
      optimize: o.optimize,
      blocked: new Set(["/f/2.jpg"]),
    });
    await flush();
    expect(o.calls).toEqual(["/f/0.jpg", "/f/1.jpg"]);
    o.pending[0].reject("Arquivo não é um JPEG válido");
    o.pending[1].reject(new Error("Disco cheio"));
    await run.done;
    expect(state.get("/f/0.jpg")).toMatchObject({ status: "error", error: "Arquivo não é um JPEG válido" });
    expect(state.get("/f/1.jpg")).toMatchObject({ status: "error", error: "Disco cheio" });
    expect(state.get("/f/2.jpg")).toMatchObject({ status: "error", error: SAME_OUTPUT_MESSAGE });
  });

  it("the decoder's English text reaches the row in Portuguese", async () => {
    const o = delayedOptimizer();
    const { rows, state, update } = rowsAndState(1);
    const run = new OptimizeRun({ rows, options, mode: "suffix", destDir: null, update, optimize: o.optimize });
    await flush();
    o.pending[0].reject("JPEG inválido: Not a JPEG file: starts with 0x89 0x50");
    await run.done;
    expect(state.get("/f/0.jpg")).toMatchObject({ status: "error", error: "JPEG inválido: o arquivo não é um JPEG." });
  });
});
