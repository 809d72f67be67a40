// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { EngineItem, HandoffEngine } from "./handoff";
import {
  galleryRecord,
  INVALID_DELIVERY_ANSWER,
  NOTIFY_FAILED,
  sendToDelivery,
  sendToGallery,
  type DeliveryApi,
  type FlowDeps,
} from "./flows";
import { newEsteiraState, type EsteiraFoto, type EsteiraState } from "./state";

const foto = (id: number, decisao: EsteiraFoto["decisao"] = "editar"): EsteiraFoto => ({
  selecaoFotoId: id,
  nomeArquivo: `IMG_${id}.CR3`,
  urlThumbnail: null,
  urlOriginal: null,
  fonte: { tipo: "raw-local", localPath: `/f/IMG_${id}.CR3` },
  adj: null,
  decisao,
});

/** An engine that finishes every queued file at the next poll. */
function engine() {
  const list: EngineItem[] = [];
  const added: { kind: string; id: number; name: string }[] = [];
  const e: HandoffEngine = {
    items: () => list,
    activeCount: () => list.filter((i) => i.status === "pending").length,
    addFiles: (t, files) => {
      for (const f of files) {
        added.push({ kind: t.kind, id: t.id, name: f.name });
        list.push({ id: list.length + 1, target: t, status: "pending", meta: f.meta });
      }
    },
    retryItem: () => {},
    removeItem: () => {},
  };
  return { e, list, added };
}

function deps(state: EsteiraState) {
  const { e, list, added } = engine();
  const phases: string[] = [];
  const toasts: string[] = [];
  const d: FlowDeps = {
    engine: () => e,
    alive: () => true,
    render: async () => new Blob(["jpeg"]),
    onProgress: () => {},
    onRetry: () => {},
    warnTag: "[esteira]",
    sleep: async () => list.forEach((i) => (i.status = "done")),
    onPhase: (p, err) => phases.push(err ? `${p}:${err}` : p),
    update: (p) => Object.assign(state, p),
    toast: (m) => toasts.push(m),
  };
  return { d, phases, toasts, added };
}

function api(over: Partial<DeliveryApi> = {}) {
  return {
    createDelivery: vi.fn(async () => ({ Id: 31 })),
    updateDelivery: vi.fn(async () => ({})),
    notifyDelivery: vi.fn(async () => ({})),
    listDeliveryPhotos: vi.fn(async () => []),
    emitSelectionChanged: vi.fn(),
    ...over,
  };
}

const estudio = (extra: Partial<EsteiraState> = {}): EsteiraState => ({
  ...newEsteiraState(),
  mode: "estudio",
  selecaoId: 7,
  fotos: [foto(1), foto(2, "original"), foto(3, "excluir")],
  ...extra,
});

describe("delivery", () => {
  it("creates the delivery once, sends the photos not excluded, makes it available and notifies", async () => {
    const state = estudio();
    const a = api();
    const { d, phases, added } = deps(state);
    expect(await sendToDelivery(state, a, d)).toEqual({ entregaId: 31, notified: true });
    expect(a.createDelivery).toHaveBeenCalledWith({ selecao_id: 7 });
    expect(state.entregaId).toBe(31);
    expect(added).toEqual([
      { kind: "entrega", id: 31, name: "IMG_1.jpg" },
      { kind: "entrega", id: 31, name: "IMG_2.jpg" },
    ]);
    expect(a.updateDelivery).toHaveBeenCalledWith(31, { status: "Disponível" });
    expect(a.emitSelectionChanged).toHaveBeenCalledWith(7, false);
    expect(phases).toEqual(["finalize", "render", "upload", "finalize", "done"]);
  });

  it("reuses an existing delivery, skips photos it holds and does not notify when asked not to", async () => {
    const state = estudio({ entregaId: 12, notificar: false });
    const a = api({ listDeliveryPhotos: vi.fn(async () => [{ nome: "img_1.JPG" }]) });
    const { d, added } = deps(state);
    expect(await sendToDelivery(state, a, d)).toEqual({ entregaId: 12, notified: false });
    expect(a.createDelivery).not.toHaveBeenCalled();
    expect(a.listDeliveryPhotos).toHaveBeenCalledWith(12);
    expect(added.map((x) => x.name)).toEqual(["IMG_2.jpg"]);
    expect(a.notifyDelivery).not.toHaveBeenCalled();
  });

  it.each([
    ["no id in the answer", { createDelivery: vi.fn(async () => ({ ok: true })) }, INVALID_DELIVERY_ANSWER],
    [
      "a failed creation",
      { createDelivery: vi.fn(async () => Promise.reject(new Error("Seleção não encontrada."))) },
      "Seleção não encontrada.",
    ],
    [
      "a failed status change",
      { updateDelivery: vi.fn(async () => Promise.reject(new Error(""))) },
      "Falha no envio para a Entrega.",
    ],
  ])("%s ends in erro", async (_n, over, message) => {
    const state = estudio();
    const { d, phases } = deps(state);
    await expect(sendToDelivery(state, api(over as Partial<DeliveryApi>), d)).rejects.toThrow(message);
    expect(phases[phases.length - 1]).toBe(`erro:${message}`);
  });

  it("a failed notification keeps the delivery available and only says so", async () => {
    const state = estudio();
    const a = api({ notifyDelivery: vi.fn(async () => Promise.reject(new Error("x"))) });
    const { d, phases, toasts } = deps(state);
    expect(await sendToDelivery(state, a, d)).toEqual({ entregaId: 31, notified: false });
    expect(toasts).toEqual([NOTIFY_FAILED]);
    expect(phases[phases.length - 1]).toBe("done");
  });
});

describe("gallery", () => {
  const galeria = (
    extra: Partial<EsteiraState["galeriaDraft"]> = {},
    more: Partial<EsteiraState> = {},
  ): EsteiraState => ({
    ...newEsteiraState(),
    mode: "galeria",
    fotos: [foto(1), { ...foto(2), nomeArquivo: "IMG_1.JPG" }],
    galeriaDraft: { ...newEsteiraState().galeriaDraft, nome: "  Formatura  ", turmaId: 3, ...extra },
    ...more,
  });

  it("creates the gallery from the form and sends both photos of one stem under distinct names", async () => {
    const state = galeria({ descricao: " ", restricaoAtiva: false, planos: [4] });
    const createGallery = vi.fn(async () => ({ id: 70 }));
    const { d, added } = deps(state);
    expect(await sendToGallery(state, { createGallery, getGalleryPhotoIndex: async () => [] }, d)).toBe(70);
    expect(createGallery).toHaveBeenCalledWith({
      nome: "Formatura",
      descricao: null,
      tipo: "photoshoot",
      categoria: "fotos",
      codigo_turma_id: 3,
      is_publica: true,
      reconhecimento_facial_ativo: true,
      restricao_plano_ativa: false,
      planos: [],
    });
    expect(state.galeriaId).toBe(70);
    expect(added).toEqual([
      { kind: "gallery", id: 70, name: "IMG_1.jpg" },
      { kind: "gallery", id: 70, name: "IMG_1 (1).jpg" },
    ]);
    expect(galleryRecord({ ...state.galeriaDraft, restricaoAtiva: true, planos: [4] }).planos).toEqual([4]);
  });

  it.each([
    ["no name", { nome: " " }, "Informe o nome da galeria."],
    ["no class", { turmaId: null }, "Selecione a turma."],
  ])("%s fails before creating", async (_n, extra, message) => {
    const state = galeria(extra);
    const createGallery = vi.fn();
    const { d } = deps(state);
    await expect(sendToGallery(state, { createGallery, getGalleryPhotoIndex: async () => [] }, d)).rejects.toThrow(
      message,
    );
    expect(createGallery).not.toHaveBeenCalled();
  });

  it("an existing gallery is reused and the photos it holds are skipped", async () => {
    const state = galeria({}, { galeriaId: 70 });
    const createGallery = vi.fn();
    const { d, added } = deps(state);
    await sendToGallery(state, { createGallery, getGalleryPhotoIndex: async () => [{ nome_arquivo: "IMG_1.jpg" }] }, d);
    expect(createGallery).not.toHaveBeenCalled();
    expect(added.map((x) => x.name)).toEqual(["IMG_1 (1).jpg"]);
  });
});
