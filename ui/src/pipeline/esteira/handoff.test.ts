// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { defaultAdjustments } from "../pixels/adjustments";
import {
  exportFoto,
  handOff,
  handoffErrorMessage,
  HandoffRefusedError,
  INTERRUPTED,
  jpegName,
  nameKey,
  uniqueJpegNames,
  type EngineItem,
  type HandoffCallbacks,
  type HandoffEngine,
  type HandoffTarget,
} from "./handoff";
import type { EsteiraFoto } from "./state";
import { jpegBytes } from "../../platform/uploads/testImages";
import { ImageFileError, imageMessages } from "../../platform/uploads/imageHeader";

const foto = (id: number, nomeArquivo = `F${id}.CR3`, extra: Partial<EsteiraFoto> = {}): EsteiraFoto => ({
  selecaoFotoId: id,
  nomeArquivo,
  urlThumbnail: null,
  urlOriginal: null,
  fonte: { tipo: "raw-local", localPath: `/f/${nomeArquivo}` },
  adj: null,
  decisao: "editar",
  ...extra,
});

const target: HandoffTarget = { kind: "entrega", id: 5, nome: "Entrega #5" };

/**
 * An upload engine whose queue advances one step per poll: every poll finishes the oldest active
 * item, and items listed in failNames end in "error" the first time they are sent.
 */
class FakeEngine implements HandoffEngine {
  list: (EngineItem & { name: string })[] = [];
  added: string[] = [];
  removed: EngineItem["id"][] = [];
  retried: EngineItem["id"][] = [];
  seq = 1;
  constructor(public failNames = new Set<string>()) {}
  items() {
    return this.list;
  }
  activeCount(kind: string, id: number) {
    return this.list.filter(
      (i) => i.target.kind === kind && i.target.id === id && ["pending", "resizing", "uploading"].includes(i.status),
    ).length;
  }
  addFiles(t: HandoffTarget, files: { file: File; name: string; meta: Record<string, unknown> }[]) {
    for (const f of files) {
      this.added.push(f.name);
      this.list.push({
        id: this.seq++,
        target: { kind: t.kind, id: t.id },
        status: "pending",
        meta: f.meta,
        name: f.name,
      });
    }
  }
  retryItem(id: EngineItem["id"]) {
    this.retried.push(id);
    const it = this.list.find((i) => i.id === id);
    if (it) it.status = "pending";
  }
  removeItem(id: EngineItem["id"]) {
    this.removed.push(id);
    this.list = this.list.filter((i) => i.id !== id);
  }
  step() {
    const it = this.list.find((i) => i.status === "pending");
    if (!it) return;
    if (this.failNames.has(it.name)) {
      this.failNames.delete(it.name);
      it.status = "error";
    } else it.status = "done";
  }
}

function callbacks(engine: FakeEngine, over: Partial<HandoffCallbacks> = {}) {
  const phases: string[] = [];
  const retries: unknown[] = [];
  const activeAtRender: number[] = [];
  const cb: HandoffCallbacks = {
    engine: () => engine,
    alive: () => true,
    existingNames: async () => [],
    render: async (f) => {
      activeAtRender.push(engine.activeCount(target.kind, target.id));
      return new Blob([f.nomeArquivo]);
    },
    onPhase: (p) => phases.push(p),
    onProgress: () => {},
    onRetry: (r) => retries.push(r),
    warnTag: "[esteira]",
    sleep: async () => engine.step(),
    ...over,
  };
  return { cb, phases, retries, activeAtRender };
}

describe("hand-off", () => {
  it("never renders while more than 6 files are active and sends each photo once", async () => {
    const engine = new FakeEngine();
    const { cb, phases, activeAtRender } = callbacks(engine, { sleep: async () => {} });
    // the queue drains only when polled, and at most one item per poll
    let polls = 0;
    cb.sleep = async () => {
      polls++;
      engine.step();
    };
    const fotos = Array.from({ length: 20 }, (_, i) => foto(i + 1));
    expect(await handOff(target, fotos, cb)).toBe(0);
    expect(Math.max(...activeAtRender)).toBeLessThanOrEqual(6);
    expect(engine.added).toHaveLength(20);
    expect(engine.list.every((i) => i.status === "done")).toBe(true);
    expect(phases).toEqual(["render", "upload"]);
    expect(polls).toBeGreaterThan(0);
  });

  it("retries errors and failed renders in rounds, then reports what is left", async () => {
    const engine = new FakeEngine(new Set(["F1.jpg"]));
    let failsLeft = 1;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { cb, phases, retries } = callbacks(engine, {
      render: async (f) => {
        if (f.selecaoFotoId === 2 && failsLeft-- > 0) throw new Error("sem memória");
        return new Blob(["x"]);
      },
    });
    expect(await handOff(target, [foto(1), foto(2), foto(3)], cb)).toBe(0);
    expect(retries).toEqual([{ tentativa: 1, total: 2 }]);
    expect(phases).toEqual(["render", "upload", "reenvio"]);
    expect(engine.retried).toEqual([1]);
    expect(engine.added).toEqual(["F1.jpg", "F3.jpg", "F2.jpg"]);
    expect(warn).toHaveBeenCalledWith("[esteira] falha ao renderizar", "F2.CR3", "sem memória");

    const stubborn = new FakeEngine();
    const s = callbacks(stubborn, { render: async () => Promise.reject(new Error("não")) });
    expect(await handOff(target, [foto(1)], s.cb)).toBe(1);
    expect(s.retries).toEqual([1, 2, 3].map((tentativa) => ({ tentativa, total: 1 })));
    expect(handoffErrorMessage(1)).toBe(
      "1 foto(s) não puderam ser enviadas mesmo após 3 tentativa(s) de reenvio automático. Verifique a conexão e tente novamente.",
    );
    warn.mockRestore();
  });

  it("each round's retry runs even when the engine lists it late: three real retries before giving up", async () => {
    // The window's engine: a retry is written to the queue a while after it is asked for, and the
    // list the hand-off reads is a copy made at each refresh (one per poll). An upload takes two
    // polls. "F1.jpg" always fails, "F2.jpg" fails on its first two sends.
    const failing = new Map([
      ["F1.jpg", Infinity],
      ["F2.jpg", 2],
    ]);
    const rows: (EngineItem & { name: string; polls: number })[] = [];
    let shown: EngineItem[] = [];
    const sends = new Map<string, number>();
    const macrotask = () => new Promise<void>((r) => setTimeout(r, 0));
    const engine: HandoffEngine = {
      items: () => shown,
      activeCount: (kind, id) =>
        shown.filter(
          (i) =>
            i.target.kind === kind &&
            Number(i.target.id) === id &&
            ["pending", "resizing", "uploading"].includes(i.status),
        ).length,
      addFiles: (t, files) => {
        for (const f of files)
          rows.push({
            id: rows.length + 1,
            target: { kind: t.kind, id: t.id },
            status: "pending",
            meta: f.meta,
            name: f.name,
            polls: 0,
          });
      },
      retryItem: async (id) => {
        for (let i = 0; i < 3; i++) await macrotask();
        const row = rows.find((r) => r.id === id);
        if (row) Object.assign(row, { status: "pending", polls: 0 });
      },
      removeItem: async () => {},
    };
    const poll = async () => {
      shown = rows.map((r) => ({ ...r }));
      for (const r of rows) {
        if (r.status === "pending") r.status = "uploading";
        else if (r.status === "uploading" && ++r.polls >= 2) {
          sends.set(r.name, (sends.get(r.name) ?? 0) + 1);
          const left = failing.get(r.name) ?? 0;
          failing.set(r.name, left - 1);
          r.status = left > 0 ? "error" : "done";
        }
      }
      await macrotask();
    };
    const { cb, retries } = callbacks(new FakeEngine(), { engine: () => engine, sleep: poll });
    expect(await handOff(target, [foto(1), foto(2), foto(3)], cb)).toBe(1);
    expect(sends.get("F1.jpg")).toBe(1 + 3);
    expect(sends.get("F2.jpg")).toBe(3);
    expect(sends.get("F3.jpg")).toBe(1);
    expect(rows.find((r) => r.name === "F2.jpg")?.status).toBe("done");
    expect(retries).toEqual([
      { tentativa: 1, total: 2 },
      { tentativa: 2, total: 2 },
      { tentativa: 3, total: 1 },
    ]);
  });

  it("a new attempt removes the target's error items and skips what the target holds or still queues", async () => {
    const engine = new FakeEngine();
    engine.list.push(
      { id: 90, target: { kind: "entrega", id: 5 }, status: "error", meta: { selecaoFotoId: 1 }, name: "F1.jpg" },
      { id: 91, target: { kind: "entrega", id: 5 }, status: "uploading", meta: { selecaoFotoId: 2 }, name: "F2.jpg" },
      { id: 92, target: { kind: "gallery", id: 5 }, status: "error", meta: { selecaoFotoId: 3 }, name: "F3.jpg" },
    );
    const { cb } = callbacks(engine, { existingNames: async () => ["f4.JPG "] });
    cb.sleep = async () => {
      const up = engine.list.find((i) => i.status === "uploading");
      if (up) up.status = "done";
      else engine.step();
    };
    expect(await handOff(target, [foto(1), foto(2), foto(3), foto(4)], cb)).toBe(0);
    expect(engine.removed).toEqual([90]);
    expect(engine.added).toEqual(["F1.jpg", "F3.jpg"]);
  });

  it("fails when the target's files cannot be read, and when the step goes away", async () => {
    const engine = new FakeEngine();
    const a = callbacks(engine, { existingNames: () => Promise.reject(new Error("Erro 500 ao chamar a API")) });
    await expect(handOff(target, [foto(1)], a.cb)).rejects.toThrow("Erro 500");
    expect(engine.added).toEqual([]);

    let alive = true;
    const b = callbacks(engine, { alive: () => alive });
    b.cb.sleep = async () => {
      alive = false;
    };
    await expect(handOff(target, [foto(1)], b.cb)).rejects.toThrow(INTERRUPTED);
  });
});

describe("faults of the file", () => {
  /** An engine whose named items fail with the given text, each time they are sent. */
  class FailingEngine extends FakeEngine {
    constructor(private readonly texts: Map<string, string>) {
      super();
    }
    override step() {
      const it = this.list.find((i) => i.status === "pending");
      if (!it) return;
      const text = this.texts.get(it.name);
      it.status = text ? "error" : "done";
      if (text) it.error = text;
      // a failure of the connection passes once sent again
      if (text && !text.startsWith("Formato")) this.texts.delete(it.name);
    }
  }

  it("are neither retried nor told as a connection failure; connection failures still are", async () => {
    const engine = new FailingEngine(
      new Map([
        ["F3.jpg", imageMessages.unsupported("tiff")],
        ["F4.jpg", "Falha de conexão ao enviar arquivo."],
      ]),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const rendered: number[] = [];
    const { cb, retries } = callbacks(engine, {
      render: async (f) => {
        rendered.push(f.selecaoFotoId);
        if (f.selecaoFotoId === 2) throw new ImageFileError(imageMessages.truncated, "incompleto");
        return new Blob(["x"]);
      },
    });
    const fotos = [foto(1), foto(2), foto(3), foto(4)];
    const err = await handOff(target, fotos, cb).then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(HandoffRefusedError);
    expect((err as HandoffRefusedError).refused).toEqual([
      { nome: "F2.CR3", motivo: imageMessages.truncated },
      { nome: "F3.CR3", motivo: imageMessages.unsupported("tiff") },
    ]);
    expect((err as Error).message).toBe(
      "2 foto(s) não puderam ser enviadas por um problema no próprio arquivo, não na conexão: F2.CR3: " +
        `${imageMessages.truncated} (e mais 1)`,
    );
    // only the connection failure went round again; the refused photo was rendered once
    expect(retries).toEqual([{ tentativa: 1, total: 1 }]);
    expect(engine.retried).toEqual([engine.list.find((i) => i.name === "F4.jpg")!.id]);
    expect(rendered).toEqual([1, 2, 3, 4]);
  });
});

describe("delivered files", () => {
  it.each([
    ["IMG_1.CR3", "IMG_1.jpg"],
    ["a.b.tif", "a.b.jpg"],
    ["semext", "semext.jpg"],
  ])("%s → %s", (from, to) => expect(jpegName(from)).toBe(to));

  it("unique names over the list, case ignored, in list order", () => {
    const names = uniqueJpegNames([
      foto(1, "IMG_1.CR3"),
      foto(2, "img_1.JPG"),
      foto(3, "IMG_1.png"),
      foto(4, "IMG_2.jpg"),
    ]);
    expect([...names.values()]).toEqual(["IMG_1.jpg", "img_1 (1).jpg", "IMG_1 (2).jpg", "IMG_2.jpg"]);
    expect(nameKey(" img_1 (1).jpg")).toBe(nameKey("IMG_1 (1).JPG"));
    expect(nameKey(".hidden")).toBe(".HIDDEN");
  });

  it("an original is sent as its bytes; the others rendered with their own or the base adjustments", async () => {
    const renderAlta = vi.fn(async () => new Blob(["r"]));
    const original = new Blob([jpegBytes(30, 20)], { type: "image/jpeg" });
    const load = vi.fn(async () => original);
    const state = { baseAdj: { ...defaultAdjustments, contrast: 9 }, exportQuality: 0.9 };
    expect(await exportFoto(foto(1, "a.cr3", { decisao: "original" }), state, renderAlta, load)).toBe(original);
    await exportFoto(foto(2), state, renderAlta, load);
    const own = { ...defaultAdjustments, exposure: 4 };
    await exportFoto(foto(3, "c.jpg", { adj: own }), state, renderAlta, load);
    expect(renderAlta.mock.calls.map((c) => [(c as unknown[])[1], (c as unknown[])[2]])).toEqual([
      [state.baseAdj, 0.9],
      [own, 0.9],
    ]);
  });
});
