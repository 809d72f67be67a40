// Variants made in workers: what the page gets back, which failures fall back to the page (and
// stop it from starting more workers), reuse of idle workers and their stop after a quiet spell;
// a gallery's JPEG checked in a worker and sent as it is.
import { afterEach, describe, expect, it, vi } from "vitest";
import { canvasUnavailableMessage } from "./canvas";
import { BytesBlob } from "../files/localFile";
import { ImageFileError } from "./imageHeader";
import { VariantWorkers, type VariantJob, type VariantReply, type VariantWorkerLike } from "./variantJobs";

const onPage = vi.hoisted(() => ({ calls: 0, gallery: 0 }));
vi.mock("./prepare", async (actual) => ({
  ...(await actual<typeof import("./prepare")>()),
  prepareGalleryUpload: vi.fn(async (file: File) => {
    onPage.gallery++;
    return { file, resized: false, originalSize: file.size, finalSize: file.size, width: 1, height: 1 };
  }),
  makeSelectionVariants: vi.fn(async (file: File) => {
    onPage.calls++;
    return { original: file, medium: new Blob(["page medium"]), thumb: new Blob(["page thumb"]), width: 1, height: 1 };
  }),
}));

type Behaviour = "answer" | "photo-error" | "refused" | "no-canvas" | "crash";

class FakeWorker implements VariantWorkerLike {
  onmessage: ((event: MessageEvent<VariantReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  jobs: Array<{ job: VariantJob; transfer: Transferable[] }> = [];
  terminated = false;
  constructor(private readonly next: () => Behaviour) {}
  postMessage(job: VariantJob, transfer: Transferable[]) {
    this.jobs.push({ job, transfer });
    const how = this.next();
    queueMicrotask(() => {
      if (how === "crash") this.onerror?.(new Event("error"));
      else if (how === "answer")
        this.onmessage?.({
          data: {
            id: job.id,
            ok: true,
            original: null,
            medium: new TextEncoder().encode("m").buffer,
            thumb: new TextEncoder().encode("t").buffer,
            width: 5400,
            height: 3600,
          },
        } as MessageEvent<VariantReply>);
      else if (how === "refused")
        this.onmessage?.({
          data: { id: job.id, ok: false, error: "Arquivo JPEG incompleto", fault: "incompleto" },
        } as MessageEvent<VariantReply>);
      else
        this.onmessage?.({
          data: { id: job.id, ok: false, error: how === "no-canvas" ? canvasUnavailableMessage : "Imagem inválida" },
        } as MessageEvent<VariantReply>);
    });
  }
  terminate() {
    this.terminated = true;
  }
}

/** Workers that behave as listed, one entry per job posted (answering once the list is used up). */
function workers(behaviours: Behaviour[], idleMs = 1000) {
  const spawned: FakeWorker[] = [];
  const next = () => behaviours.shift() ?? "answer";
  const pool = new VariantWorkers(
    () => {
      const w = new FakeWorker(next);
      spawned.push(w);
      return w;
    },
    true,
    idleMs,
  );
  return { pool, spawned };
}

const photo = (name = "IMG.jpg") => new File([new Uint8Array(64)], name, { type: "image/jpeg" });

afterEach(() => {
  onPage.calls = 0;
  onPage.gallery = 0;
  vi.useRealTimers();
});

describe("variant workers", () => {
  it("answers the worker's variants with the file itself as a JPEG's original, its bytes moved", async () => {
    const { pool, spawned } = workers(["answer"]);
    const file = photo();
    const v = await pool.selection(file);
    expect(v.original).toBe(file);
    expect([await v.medium.text(), await v.thumb.text(), v.width, v.height]).toEqual(["m", "t", 5400, 3600]);
    // JPEGs whose bytes stay in the page: the shell gets them without a read through the engine
    expect([v.medium, v.thumb].map((b) => [b instanceof BytesBlob, b.type])).toEqual([
      [true, "image/jpeg"],
      [true, "image/jpeg"],
    ]);
    const [{ job, transfer }] = spawned[0].jobs;
    expect([job.kind, job.name, job.type, transfer]).toEqual(["selecao", "IMG.jpg", "image/jpeg", [job.bytes]]);
    expect(onPage.calls).toBe(0);
  });

  // [case, behaviours of the jobs posted, outcome of the first job, page runs, workers started for 3 jobs]
  const cases: [string, Behaviour[], "worker" | "page" | "Imagem inválida", number, number][] = [
    ["a bad photo fails as on the page, the worker is kept", ["photo-error"], "Imagem inválida", 0, 1],
    ["a worker failing before any answer: the page makes them all", ["crash"], "page", 3, 1],
    ["no canvas in workers: the page makes them all", ["no-canvas"], "page", 3, 1],
    ["a worker crashing after answering: that job on the page, a new worker next", ["answer", "crash"], "worker", 1, 2],
  ];
  it.each(cases)("%s", async (_case, behaviours, first, pageRuns, started) => {
    const { pool, spawned } = workers(behaviours);
    const one = pool.selection(photo()).then(
      (v) => (v.medium.size === 1 ? "worker" : "page"),
      (e: Error) => e.message,
    );
    expect(await one).toBe(first);
    await pool.selection(photo());
    await pool.selection(photo());
    expect(onPage.calls).toBe(pageRuns);
    expect(spawned.length).toBe(started);
  });

  it("runs two photos in two workers and stops idle workers after a quiet spell", async () => {
    vi.useFakeTimers();
    const { pool, spawned } = workers([], 1000);
    await Promise.all([pool.selection(photo("a.jpg")), pool.selection(photo("b.jpg"))]);
    expect(spawned.length).toBe(2);
    await pool.selection(photo("c.jpg"));
    expect(spawned.length).toBe(2);
    vi.advanceTimersByTime(999);
    expect(spawned.some((w) => w.terminated)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(spawned.every((w) => w.terminated)).toBe(true);
    await pool.delivery(photo("d.jpg"));
    expect(spawned.length).toBe(3);
    expect(spawned[2].jobs[0].job.kind).toBe("entrega");
  });

  it("checks a gallery's JPEG in a worker and sends the file given, with the size the worker read", async () => {
    const { pool, spawned } = workers(["answer"]);
    const file = photo();
    expect(await pool.gallery(file)).toEqual({
      file,
      resized: false,
      originalSize: 64,
      finalSize: 64,
      width: 5400,
      height: 3600,
    });
    expect(spawned[0].jobs[0].job.kind).toBe("galeria");
    expect(onPage.gallery).toBe(0);
  });

  it("refuses a gallery's JPEG the worker finds faulty as the page would, and prepares other images on the page", async () => {
    const { pool, spawned } = workers(["refused", "crash"]);
    const refused = await pool.gallery(photo()).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ImageFileError);
    expect(refused).toMatchObject({ message: "Arquivo JPEG incompleto", fault: "incompleto" });
    // a worker failing: the page prepares the file itself
    expect((await pool.gallery(photo())).width).toBe(1);
    const png = new File([new Uint8Array(8)], "a.png", { type: "image/png" });
    expect((await pool.gallery(png)).file).toBe(png);
    expect(onPage.gallery).toBe(2);
    expect(spawned.flatMap((w) => w.jobs.map((j) => j.job.kind))).toEqual(["galeria", "galeria"]);
  });

  it("makes them on the page where workers cannot run", async () => {
    const pool = new VariantWorkers(() => {
      throw new Error("no workers");
    }, false);
    await pool.selection(photo());
    expect(onPage.calls).toBe(1);
  });
});
