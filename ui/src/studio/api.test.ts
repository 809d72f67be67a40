// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, pathOf, ROUTES, type Route } from "../platform/api";
import { apiTierBases, dashboardBase } from "../platform/config";
import { apiRequest } from "../platform/api/request";
import { listSelectionsForPipeline } from "../pipeline/esteira/api";
import * as api from "./api";

vi.mock("../platform/api/request", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../platform/api/request")>()),
  apiRequest: vi.fn(),
}));

const request = vi.mocked(apiRequest);
beforeEach(() => {
  request.mockReset();
  request.mockResolvedValue({});
});

/** [method, path, body] of the n-th call. */
function sent(n = 0): [string, string, unknown] {
  const [path, opts] = request.mock.calls[n];
  return [opts?.method ?? "GET", path, opts?.body];
}

describe("studio wrappers send the backend's method, path, query and body", () => {
  const R = ROUTES;
  // [name, call, route, the route's values, query, body]
  const cases: Array<[string, () => Promise<unknown>, Route, Record<string, number>, string, unknown?]> = [
    ["getGallery", () => api.getGallery(9), R.gallery, { id: 9 }, ""],
    [
      "createGallery",
      () => api.createGallery({ nome: "A" } as api.GaleriaInput),
      R.createGallery,
      {},
      "",
      { nome: "A" },
    ],
    [
      "updateGallery",
      () => api.updateGallery(9, { nome: "B" } as api.GaleriaInput),
      R.updateGallery,
      { id: 9 },
      "",
      { nome: "B" },
    ],
    ["deleteGallery", () => api.deleteGallery(9), R.deleteGallery, { id: 9 }, ""],
    ["deleteAllGalleryPhotos", () => api.deleteAllGalleryPhotos(9), R.deleteAllGalleryPhotos, { id: 9 }, ""],
    ["listAvailablePlans without class", () => api.listAvailablePlans(), R.availablePlans, {}, ""],
    ["listAvailablePlans of class 12", () => api.listAvailablePlans(12), R.availablePlans, {}, "?codigo_turma_id=12"],
    [
      "listAvailableExtras of class 12",
      () => api.listAvailableExtras(12),
      R.availableExtras,
      {},
      "?codigo_turma_id=12",
    ],
    [
      "listGalleryPhotos defaults",
      () => api.listGalleryPhotos(9),
      R.galleryPhotos,
      { id: 9 },
      "?page=1&limit=40&order=recent",
    ],
    ["getGalleryPhotoIndex", () => api.getGalleryPhotoIndex(9), R.galleryPhotoIndex, { id: 9 }, ""],
    ["findDuplicatePhotos", () => api.findDuplicatePhotos(9), R.duplicatePhotos, { id: 9 }, ""],
    ["deleteGalleryAdminPhoto", () => api.deleteGalleryAdminPhoto(7), R.deleteGalleryAdminPhoto, { id: 7 }, ""],
    ["deleteStoredPhoto", () => api.deleteStoredPhoto(7), R.deleteStoredPhoto, { id: 7 }, ""],
    ["setGalleryCover", () => api.setGalleryCover(9, 7), R.galleryCover, { id: 9, photoId: 7 }, ""],
    ["getStorageStatus", () => api.getStorageStatus(), R.storageStatus, {}, ""],
    ["getFacialQueueStatus", () => api.getFacialQueueStatus(9), R.facialQueueStatus, {}, "?galeriaId=9"],
    ["enqueueFacial", () => api.enqueueFacial(9, [1, 2]), R.enqueueFacial, {}, "", { galeriaId: 9, fotoIds: [1, 2] }],
    [
      "listFaceIndexFailures without gallery",
      () => api.listFaceIndexFailures(),
      R.faceIndexFailures,
      {},
      "?status=pendente",
    ],
    [
      "listFaceIndexFailures of a gallery",
      () => api.listFaceIndexFailures(9, "desistida"),
      R.faceIndexFailures,
      {},
      "?status=desistida&galeriaId=9",
    ],
    [
      "updatePreselection",
      () => api.updatePreselection(9, true),
      R.updatePreselection,
      { id: 9 },
      "",
      { ativar: true },
    ],
    ["listGeneralPhotos", () => api.listGeneralPhotos(9), R.generalPhotos, { id: 9 }, "?page=1&limit=60"],
    [
      "listGraduatePhotos",
      () => api.listGraduatePhotos(9, 5, 2),
      R.graduatePhotos,
      { id: 9, graduateId: 5 },
      "?page=2&limit=40",
    ],
    [
      "requestGraduateRereading",
      () => api.requestGraduateRereading(9, 90),
      R.graduateRereading,
      { id: 9, userId: 90 },
      "",
      {},
    ],
    [
      "listLinkablePhotos semFacial only",
      () => api.listLinkablePhotos(9, 90, { semFacial: true }),
      R.linkablePhotos,
      { id: 9, userId: 90 },
      "?page=1&limit=40&semFacial=1",
    ],
    [
      "listLinkablePhotos empty q",
      () => api.listLinkablePhotos(9, 90, { q: "", page: 3 }),
      R.linkablePhotos,
      { id: 9, userId: 90 },
      "?page=3&limit=40",
    ],
    [
      "listLinkablePhotos q encoded",
      () => api.listLinkablePhotos(9, 90, { q: "ana & jo" }),
      R.linkablePhotos,
      { id: 9, userId: 90 },
      "?page=1&limit=40&q=ana%20%26%20jo",
    ],
    ["startSeparation", () => api.startSeparation(9), R.startSeparation, { id: 9 }, "", {}],
    [
      "assignPhotosManually",
      () => api.assignPhotosManually(9, [1], [90]),
      R.manualAssign,
      { id: 9 },
      "",
      { foto_ids: [1], formando_usuario_ids: [90] },
    ],
    ["listDeliveries defaults", () => api.listDeliveries(), R.deliveries, {}, "?page=1&pageSize=100"],
    [
      "listDeliveries filters",
      () => api.listDeliveries({ status: "pendente", search: "", selecao_id: 4 }),
      R.deliveries,
      {},
      "?page=1&pageSize=100&status=pendente&selecao_id=4",
    ],
    ["notifyDelivery", () => api.notifyDelivery(4), R.notifyDelivery, { id: 4 }, "", {}],
    ["listSelections nothing", () => api.listSelections(), R.selections, {}, ""],
    [
      "listSelections zero flag",
      () => api.listSelections({ em_producao: 0, sem_entrega: 1 }),
      R.selections,
      {},
      "?em_producao=0&sem_entrega=1",
    ],
    [
      "listSelectionsForPipeline",
      () => listSelectionsForPipeline({ search: "ana" }),
      R.pipelineSelections,
      {},
      "?search=ana&page=1&page_size=24",
    ],
    ["previewToga", () => api.previewToga(3, 8), R.previewToga, { id: 3, photoId: 8 }, ""],
    ["confirmToga", () => api.confirmToga(3, "k/1"), R.confirmToga, { id: 3 }, "", { s3_key: "k/1" }],
    ["listAppointments nothing", () => api.listAppointments(), R.appointments, {}, ""],
    [
      "listAppointments end only",
      () => api.listAppointments({ data_fim: "2024-03-31" }),
      R.appointments,
      {},
      "?data_fim=2024-03-31",
    ],
    ["listActivePhotographers", () => api.listActivePhotographers(), R.photographers, {}, "?ativo=1"],
    ["getOrder", () => api.getOrder(801), R.order, { id: 801 }, ""],
    [
      "updateOrderStatus",
      () => api.updateOrderStatus(801, "confirmado"),
      R.orderStatus,
      { id: 801 },
      "",
      { status: "confirmado" },
    ],
  ];
  it.each(cases)("%s", async (_name, call, route, values, query, body) => {
    await call();
    expect(request).toHaveBeenCalledTimes(1);
    expect(sent()).toEqual([route.method, pathOf(route, values) + query, body]);
  });

  it("answers the named key, an empty list when it is missing, and lets ApiError through", async () => {
    request.mockResolvedValueOnce({ galeria: { id: 3 } });
    expect(await api.getGallery(3)).toEqual({ id: 3 });
    request.mockResolvedValueOnce(null);
    expect(await api.listAvailablePlans(1)).toEqual([]);
    request.mockResolvedValueOnce({ pedido: { id: 1 } });
    expect(await api.getOrder(1)).toEqual({ pedido: { id: 1 }, fotos: [] });
    request.mockResolvedValueOnce({ statistics: { a: 1 } });
    expect(await api.getGalleryFaceStatistics(1)).toEqual({ statistics: { a: 1 }, photosSemFacial: [] });
    const err = new ApiError("Galeria não encontrada.", 404, "NOT_FOUND");
    request.mockRejectedValueOnce(err);
    await expect(api.getGallery(4)).rejects.toBe(err);
  });
});

describe("paged lists read every page", () => {
  const items = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: from + i }));
  /** A backend holding `total` galleries, answering `limit` per page (or always page 1). */
  function backend(total: number, ignorePage = false) {
    request.mockImplementation(async (path: string) => {
      const q = new URLSearchParams(path.split("?")[1]);
      const page = ignorePage ? 1 : Number(q.get("page"));
      const limit = Number(q.get("limit"));
      const from = (page - 1) * limit;
      return { galerias: items(from + 1, Math.max(0, Math.min(limit, total - from))) };
    });
  }
  it.each([
    [0, 1],
    [199, 1],
    [200, 2],
    [201, 2],
    [400, 3],
  ])("%i galleries take %i requests", async (total, calls) => {
    backend(total);
    const list = await api.listGalleries();
    expect(list.map((g) => g.id)).toEqual(items(1, total).map((g) => g.id));
    expect(request.mock.calls.map((c) => c[0])).toEqual(
      Array.from({ length: calls }, (_, i) => `/api/galerias-admin/galerias?page=${i + 1}&limit=200`),
    );
  });

  it("stops when a backend ignores the page and answers the first one again", async () => {
    backend(450, true);
    const list = await api.listGalleries();
    expect(list).toHaveLength(200);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it("classes ask 1000 at a time and orders send limit, page, then the filters", async () => {
    request.mockResolvedValue({ data: [{ id: 1 }] });
    expect(await api.listClasses()).toEqual([{ id: 1 }]);
    expect(sent()[1]).toBe("/api/membership/turmas?page=1&limit=1000");
    request.mockReset();
    request.mockResolvedValue({ pedidos: [] });
    await api.listOrders();
    await api.listOrders({ status: "em_producao", search: "" });
    await api.listOrders({ status: "", galeria_id: 202, search: "ana" });
    expect(request.mock.calls.map((c) => c[0])).toEqual([
      "/api/galerias-admin/selecao-pedidos?limit=200&page=1",
      "/api/galerias-admin/selecao-pedidos?limit=200&page=1&status=em_producao",
      "/api/galerias-admin/selecao-pedidos?limit=200&page=1&galeria_id=202&search=ana",
    ]);
  });
});

describe("face index retries", () => {
  it("sums re-read photos over passes and asks for given-up failures only in the first", async () => {
    request
      .mockResolvedValueOnce({ total: 120, relidas: 50, restantes: 70 })
      .mockResolvedValueOnce({ total: 70, relidas: 50, restantes: 20 })
      .mockResolvedValueOnce({ total: 20, relidas: 20, restantes: 0 });
    expect(await api.retryAllFaceIndexFailures(9, true)).toEqual({ relidas: 120, restantes: 0 });
    expect(request.mock.calls.map((c) => c[1]?.body)).toEqual([
      { galeriaId: 9, incluirDesistidas: true, limite: 50 },
      { galeriaId: 9, incluirDesistidas: false, limite: 50 },
      { galeriaId: 9, incluirDesistidas: false, limite: 50 },
    ]);
  });

  it("stops at once when a pass re-reads nothing, and never passes 200 times", async () => {
    request.mockResolvedValueOnce({ total: 30, relidas: 0, restantes: 30 });
    expect(await api.retryAllFaceIndexFailures(9)).toEqual({ relidas: 0, restantes: 30 });
    expect(request).toHaveBeenCalledTimes(1);
    request.mockReset();
    request.mockResolvedValue({ total: 99, relidas: 1, restantes: 98 });
    expect(await api.retryAllFaceIndexFailures(9)).toEqual({ relidas: 200, restantes: 98 });
    expect(request).toHaveBeenCalledTimes(200);
  });
});

describe("selections", () => {
  it("createSelection answers Id, else id, else fails", async () => {
    request.mockResolvedValueOnce({ Id: 55, id: 1 });
    expect(await api.createSelection({})).toBe(55);
    request.mockResolvedValueOnce({ id: 56 });
    expect(await api.createSelection({})).toBe(56);
    request.mockResolvedValueOnce({});
    const err = await api.createSelection({}).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(ApiError);
    expect((err as Error).message).toBe("Resposta inválida ao criar seleção");
  });

  it("photo addresses of a selection become absolute against the API", async () => {
    const base = apiTierBases[2];
    request.mockResolvedValueOnce({
      id: 3,
      nome: "S",
      fotos: [
        { id: 1, url_thumbnail: "/uploads/t.jpg", url_original: "uploads/o.jpg", x: 1 },
        { id: 2, url_thumbnail: "", url_original: "https://cdn.test/o.jpg" },
      ],
    });
    expect(await api.getSelection(3)).toEqual({
      id: 3,
      nome: "S",
      fotos: [
        { id: 1, url_thumbnail: `${base}/uploads/t.jpg`, url_original: `${base}/uploads/o.jpg`, x: 1 },
        { id: 2, url_thumbnail: "", url_original: "https://cdn.test/o.jpg" },
      ],
    });
  });
});

describe("labels and links", () => {
  it("gallery categories", () => {
    expect(["fotos", "selecao-pedido", "facial-formandos", "", null, "outra"].map(api.galleryCategoryLabel)).toEqual([
      "Fotos",
      "Seleção + Pedido",
      "Separação Facial",
      "Fotos",
      "Fotos",
      "outra",
    ]);
    expect(["video", "Video-Local", "fotos", "", null].map(api.isVideoCategory)).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });

  it.each([
    [
      { activeProvider: "S3", configuration: { s3: { bucket: "fotos", region: "sa-east-1", hasCloudFront: true } } },
      { short: "", detail: "fotos (sa-east-1) • CDN" },
    ],
    [
      { activeProvider: "s3", configuration: {} },
      { short: "", detail: "" },
    ],
    [
      { activeProvider: "s3", configuration: { s3: { region: "us-east-1" } } },
      { short: "", detail: "(us-east-1)" },
    ],
    [{ activeProvider: "local" }, { short: "Local", detail: "Servidor" }],
    [{ activeProvider: "gcs" }, { short: "GCS", detail: "" }],
    [{}, { short: " ", detail: "" }],
    [null, { short: " ", detail: "" }],
  ])("storageProviderLabel %#", (status, label) => {
    expect(api.storageProviderLabel(status as api.StorageStatus)).toEqual(label);
  });

  it("deliveryPublicLink encodes the token on the public site and refuses no token", () => {
    expect(api.deliveryPublicLink("a b/c")).toBe(`${dashboardBase}/entrega/a%20b%2Fc`);
    let err: unknown;
    try {
      api.deliveryPublicLink("");
    } catch (e) {
      err = e;
    }
    expect(err).toBeInstanceOf(ApiError);
    expect([(err as ApiError).message, (err as ApiError).status]).toEqual(["Entrega sem token público.", 0]);
    expect(request).not.toHaveBeenCalled();
  });
});
