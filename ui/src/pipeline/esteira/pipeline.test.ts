// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { defaultAdjustments, type AutoParams } from "../pixels/adjustments";
import type { EditOutput, EditRequest } from "./editJob";
import { builtinPresets, EsteiraPipeline, exportQualities, type EditRunner } from "./pipeline";
import { applyBaseChange, effectiveBase, photosToProcess, presetFor, reviewSummary, skinOf } from "./review";
import type { EsteiraFoto } from "./state";

const foto = (id: number, extra: Partial<EsteiraFoto> = {}): EsteiraFoto => ({
  selecaoFotoId: id,
  nomeArquivo: `F${id}.jpg`,
  urlThumbnail: null,
  urlOriginal: null,
  fonte: { tipo: "jpeg-local", localPath: `/f/F${id}.jpg` },
  adj: null,
  decisao: "editar",
  ...extra,
});

/** A pool whose jobs the test answers one by one. */
class FakePool implements EditRunner {
  jobs: { req: EditRequest; resolve: (o: EditOutput) => void; reject: (e: Error) => void }[] = [];
  cancelled = 0;
  running = 0;
  maxRunning = 0;
  run(req: EditRequest) {
    this.running++;
    this.maxRunning = Math.max(this.maxRunning, this.running);
    return new Promise<EditOutput>((resolve, reject) => {
      const done = () => this.running--;
      this.jobs.push({
        req,
        resolve: (o) => (done(), resolve(o)),
        reject: (e) => (done(), reject(e)),
      });
    });
  }
  cancelAll() {
    this.cancelled++;
    const open = this.jobs.splice(0);
    for (const j of open) j.reject(new Error("Processamento cancelado."));
  }
  answer(i = 0, auto: AutoParams | null = { gainR: 1, gainG: 1, gainB: 1, black: 0.1, white: 0.9 }) {
    const j = this.jobs.splice(i, 1)[0];
    j.resolve({
      id: 1,
      after: new Blob(["after"]),
      before: j.req.wantBefore ? new Blob(["before"]) : null,
      auto,
      width: 1,
      height: 1,
    });
  }
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const pool = new FakePool();
  let n = 0;
  const revoked: string[] = [];
  const pipeline = new EsteiraPipeline({
    pool,
    loadSource: async () => new Blob(["src"]),
    createUrl: () => `blob:${++n}`,
    revokeUrl: (u) => revoked.push(u),
  });
  return { pool, pipeline, revoked };
}

describe("EsteiraPipeline", () => {
  it("processes two at a time, cancel leaves the rest pending, a second run takes exactly those", async () => {
    const { pool, pipeline } = setup();
    const fotos = [1, 2, 3, 4, 5].map((i) => foto(i));
    const progress: [number, number][] = [];
    const run = pipeline.processAll(
      fotos,
      () => defaultAdjustments,
      () => {},
      (d, t) => progress.push([d, t]),
    );
    await tick();
    expect(pool.jobs).toHaveLength(2);
    expect(pool.jobs.map((j) => j.req)).toMatchObject([
      { maxEdge: 1600, quality: 0.85, wantBefore: true, auto: null },
      { maxEdge: 1600 },
    ]);
    pool.answer(0);
    await tick();
    await tick();
    expect(pool.maxRunning).toBe(2);
    expect(pipeline.get(1).status).toBe("ok");
    pipeline.cancel();
    await run;
    expect(pool.cancelled).toBe(1);
    expect([2, 3, 4, 5].map((i) => pipeline.get(i).status)).toEqual(["pendente", "pendente", "pendente", "pendente"]);
    expect(progress).toEqual([
      [0, 5],
      [1, 5],
    ]);

    const review = [foto(1), foto(2), foto(3, { decisao: "original" }), foto(4, { decisao: "excluir" }), foto(5)];
    expect(photosToProcess(review, pipeline).map((f) => f.selecaoFotoId)).toEqual([2, 5]);
    const again = pipeline.processAll(
      photosToProcess(review, pipeline),
      () => defaultAdjustments,
      () => {},
      () => {},
    );
    await tick();
    expect(pool.jobs).toHaveLength(2);
    pool.answer(0);
    pool.answer(0);
    await again;
    expect(pipeline.get(2).status).toBe("ok");
    expect(pipeline.get(5).status).toBe("ok");
  });

  it("keeps the unedited preview, replaces and revokes the edited one, and errors keep the before image", async () => {
    const { pool, pipeline, revoked } = setup();
    const changes: string[] = [];
    const f = foto(1);
    let p = pipeline.processOne(f, defaultAdjustments, (_id, pv) => changes.push(pv.status));
    await tick();
    pool.answer();
    await p;
    expect(pipeline.get(1)).toEqual({ status: "ok", beforeUrl: "blob:1", afterUrl: "blob:2" });
    p = pipeline.processOne(f, { ...defaultAdjustments, exposure: 10 }, (_id, pv) => changes.push(pv.status));
    await tick();
    expect(pool.jobs[0].req.wantBefore).toBe(false);
    expect(pool.jobs[0].req.auto).toMatchObject({ black: 0.1 });
    pool.answer();
    await p;
    expect(revoked).toEqual(["blob:2"]);
    expect(pipeline.get(1)).toEqual({ status: "ok", beforeUrl: "blob:1", afterUrl: "blob:3" });
    p = pipeline.processOne(f, defaultAdjustments, () => {});
    await tick();
    pool.jobs.shift()!.reject(new Error("Imagem inválida"));
    await p;
    expect(pipeline.get(1)).toEqual({ status: "erro", beforeUrl: "blob:1", error: "Imagem inválida" });
    expect(changes).toEqual(["processando", "ok", "processando", "ok"]);
    pipeline.dispose();
    expect(revoked).toEqual(["blob:2", "blob:3", "blob:1"]);
    expect(pipeline.previews.size).toBe(0);
  });

  it("exports at full size with the analysis of the preview", async () => {
    const { pool, pipeline } = setup();
    const f = foto(1);
    const p = pipeline.processOne(f, defaultAdjustments, () => {});
    await tick();
    pool.answer(0, { gainR: 1.2, gainG: 1, gainB: 0.9, black: 0.02, white: 0.97 });
    await p;
    const alta = pipeline.renderAlta(f, defaultAdjustments, 0.95);
    await tick();
    expect(pool.jobs[0].req).toMatchObject({
      maxEdge: 0,
      quality: 0.95,
      wantBefore: false,
      auto: { gainR: 1.2, white: 0.97 },
    });
    pool.answer();
    expect(await (await alta).text()).toBe("after");
    pipeline.invalidate(1);
    expect(pipeline.autoFor(1)).toBeUndefined();
  });
});

describe("review rules", () => {
  const previews = (m: Record<number, "ok" | "erro" | "pendente">) => (id: number) =>
    ({ status: m[id] ?? "pendente" }) as const;
  it.each<[string, EsteiraFoto[], Record<number, "ok" | "erro" | "pendente">, boolean, boolean]>([
    ["all edited photos ready", [foto(1), foto(2, { decisao: "original" })], { 1: "ok" }, false, true],
    ["while processing", [foto(1)], { 1: "ok" }, true, false],
    ["an edited photo not ready", [foto(1), foto(2)], { 1: "ok" }, false, false],
    ["an error", [foto(1), foto(2)], { 1: "ok", 2: "erro" }, false, false],
    [
      "an excluded error does not count",
      [foto(1), foto(2, { decisao: "excluir" })],
      { 1: "ok", 2: "erro" },
      false,
      true,
    ],
    ["an original needs no preview", [foto(1, { decisao: "original" })], {}, false, true],
    ["every photo excluded", [foto(1, { decisao: "excluir" })], { 1: "ok" }, false, false],
  ])("approval: %s", (_n, fotos, m, processing, can) => {
    expect(reviewSummary(fotos, previews(m), processing).canApprove).toBe(can);
  });

  it("a new base forgets the previews that follow it and spares exceptions; no change keeps all", () => {
    const invalidate = vi.fn();
    const fotos = [foto(1), foto(2, { adj: { ...defaultAdjustments, exposure: 3 } })];
    expect(applyBaseChange(fotos, defaultAdjustments, { ...defaultAdjustments }, { invalidate })).toBe(false);
    expect(invalidate).not.toHaveBeenCalled();
    expect(applyBaseChange(fotos, defaultAdjustments, { ...defaultAdjustments, contrast: 4 }, { invalidate })).toBe(
      true,
    );
    expect(invalidate.mock.calls).toEqual([[1]]);
  });

  it("presets: a deleted id selects the automatic levels; skin values come from the sliders", () => {
    expect(builtinPresets.map((p) => p.id).slice(0, 3)).toEqual([
      "builtin.original",
      "builtin.niveis",
      "builtin.auto-completo",
    ]);
    expect(builtinPresets).toHaveLength(17);
    expect(builtinPresets[0].adj.autoLevels).toBe(false);
    expect(presetFor("99", builtinPresets).id).toBe("builtin.niveis");
    const retrato = presetFor("builtin.retrato", builtinPresets);
    expect(retrato.adj).toMatchObject({ contrast: 6, skinSmoothing: 28, autoLevels: true, autoColor: false });
    const base = effectiveBase(retrato, false, true, { ...skinOf(retrato.adj), skinSmoothing: 0 });
    expect(base).toMatchObject({
      contrast: 6,
      skinSmoothing: 0,
      blemishRemoval: 24,
      autoLevels: false,
      autoColor: true,
    });
    expect(exportQualities.map((q) => q.value)).toEqual([0.9, 0.95, 1]);
  });
});
