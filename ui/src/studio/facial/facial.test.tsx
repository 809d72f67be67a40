import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import * as engine from "../galerias/engine";
import { EditarVinculosPanel, linkChangeSummary } from "./EditarVinculosPanel";
import { FacialCard } from "./FacialCard";
import { FormandoFotosPanel } from "./FormandoFotosPanel";
import { SeparacaoCard } from "./SeparacaoCard";
import { coveragePill, graduatePill, separationPill } from "./status";

vi.mock("../api", async (importOriginal) => {
  const real = await importOriginal<typeof import("../api")>();
  const mocked: Record<string, unknown> = { ...real };
  for (const k of [
    "getGalleryFaceStatistics",
    "getGalleryFacesStatus",
    "listFaceIndexFailures",
    "getFacialQueueStatus",
    "enqueueFacial",
    "retryAllFaceIndexFailures",
    "getPreselectionValidation",
    "getPreselectionSummary",
    "getSeparationStatus",
    "getSeparationGraduateProgress",
    "updatePreselection",
    "requestRereadingAll",
    "listGraduatePhotos",
    "requestGraduateRereading",
    "listPhotoLinks",
    "listLinkablePhotos",
    "savePhotoLinks",
  ])
    mocked[k] = vi.fn();
  return mocked;
});
vi.mock("../galerias/engine", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../galerias/engine")>()),
  indexPhotoFaces: vi.fn(),
}));
const m = vi.mocked(api);
const e = vi.mocked(engine);

/** Runs timers and pending promises up to `ms` ahead. */
const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const wrap = (ui: JSX.Element) => render(<ToastProvider>{ui}</ToastProvider>);

beforeEach(() => {
  vi.resetAllMocks();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("labels", () => {
  it.each([
    ["49.9%", "Iniciado", "warn"],
    ["50%", "Parcial", "info"],
    ["90%", "Completo", "ok"],
    ["0%", "Não indexado", "muted"],
    [undefined, "Não indexado", "muted"],
    ["abc", "Não indexado", "muted"],
  ])("coverage %j → %s", (coverage, label, style) => {
    expect(coveragePill(coverage)).toEqual({ label, style });
  });
  it("separation statuses of the gallery and of one graduate", () => {
    expect(
      [undefined, "pendente", "processando", "concluido", "erro", "outro"].map((s) => separationPill(s).label),
    ).toEqual(["Não iniciada", "Na fila", "Processando", "Concluída", "Com erros", "Não iniciada"]);
    expect(
      ["pendente", "concluido", "erro", "sem_facial", "", "constructor"].map((s) => graduatePill(s).label),
    ).toEqual(["Na fila", "Concluído", "Erro", "Sem facial", " ", " "]);
  });
});

describe("FacialCard", () => {
  const noFace = [1, 2, 3].map((id) => ({ fotoId: id, nomeArquivo: `F${id}.jpg`, urlThumbnail: null }));
  beforeEach(() => {
    m.getGalleryFaceStatistics.mockResolvedValue({
      statistics: { totalFotos: 10, fotosIndexadas: 7, totalFaces: 9, coverage: "70%" },
      photosSemFacial: noFace,
    });
    m.getGalleryFacesStatus.mockResolvedValue({ total: 10 });
    m.listFaceIndexFailures.mockResolvedValue({ totais: { pendente: 0, desistiu: 0 } });
    m.getFacialQueueStatus.mockResolvedValue({ fila: { pendente: 0, processando: 0 } });
    m.enqueueFacial.mockResolvedValue({ success: true });
  });

  it("shows Não indexado without statistics and the faces status total", async () => {
    m.getGalleryFaceStatistics.mockRejectedValue(new Error("x"));
    wrap(<FacialCard galeriaId={7} />);
    await advance();
    expect(screen.getByTestId("facial-cobertura").textContent).toBe("Não indexado");
    expect(screen.getByText("0/10")).toBeTruthy();
  });

  it("without queue support reads each photo itself 150 ms apart, reloads silently every 60 s, and Parar interrupts", async () => {
    let slow: (() => void) | null = null;
    e.indexPhotoFaces
      .mockResolvedValueOnce({ success: true, facesIndexed: 2 })
      .mockImplementationOnce(() => new Promise((r) => (slow = () => r({ faces: [] }))))
      .mockResolvedValue({ success: false });
    wrap(<FacialCard galeriaId={7} />);
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Verificar fotos sem reconhecimento" }));
    await advance();
    expect(e.indexPhotoFaces.mock.calls).toEqual([[1, true]]);
    expect(screen.getByText("Lendo foto 2 de 3")).toBeTruthy();
    await advance(149);
    expect(e.indexPhotoFaces).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(e.indexPhotoFaces).toHaveBeenCalledTimes(2);
    // the second photo takes a minute: the statistics reload silently, the list stays
    const statsCalls = m.getGalleryFaceStatistics.mock.calls.length;
    m.getGalleryFaceStatistics
      .mockResolvedValueOnce({ statistics: { coverage: "95%" }, photosSemFacial: [] })
      .mockResolvedValue({ statistics: { coverage: "95%" }, photosSemFacial: noFace.slice(1) });
    await advance(60_000);
    expect(m.getGalleryFaceStatistics.mock.calls.length).toBe(statsCalls + 1);
    expect(screen.getByTestId("facial-cobertura").textContent).toBe("Completo");
    expect(screen.getByText("F2.jpg", { selector: ".fcard__photo-name" })).toBeTruthy();
    expect(screen.queryByText("F1.jpg", { selector: ".fcard__photo-name" })).toBeNull(); // a face found: it left the list
    fireEvent.click(screen.getByRole("button", { name: "Parar" }));
    await act(async () => slow?.());
    await advance(1000);
    expect(e.indexPhotoFaces).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId("facial-loop").querySelector(".fcard__run-line")?.textContent).toBe(
      "2 de 3 foto(s) verificada(s) (interrompida)",
    );
    expect(
      screen.getByText(/^2 de 3 foto\(s\) verificada\(s\) em \d+s · 1 com rosto, 1 sem rosto, 0 erro\(s\)$/),
    ).toBeTruthy();
  });

  it("with queue support only enqueues; a failed-readings retry includes given-up ones", async () => {
    m.enqueueFacial.mockResolvedValue({ queueSupported: true, enfileiradas: 3 });
    m.listFaceIndexFailures.mockResolvedValue({ totais: { pendente: 0, desistiu: 3 } });
    m.retryAllFaceIndexFailures.mockResolvedValue({ relidas: 2, restantes: 1 });
    wrap(<FacialCard galeriaId={7} />);
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Verificar fotos sem reconhecimento" }));
    await advance();
    expect(m.enqueueFacial).toHaveBeenCalledWith(7, [1, 2, 3]);
    expect(e.indexPhotoFaces).not.toHaveBeenCalled();
    expect(screen.getByText(/^3 foto\(s\) na fila de leitura facial/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reler fotos que falharam" }));
    await advance();
    expect(m.retryAllFaceIndexFailures).toHaveBeenCalledWith(7, true);
    expect(screen.getByText("2 foto(s) relida(s) · 1 continuam com falha")).toBeTruthy();
  });
});

describe("SeparacaoCard", () => {
  const summary = (status: string) => ({
    pre_selecao_facial_ativada: false,
    total_fotos_gerais: 2,
    formandos: [{ usuario_id: 9001, formando_id: 501, nome: "Ana", separacao_status: status, total_fotos: 4 }],
  });
  const setup = (apto: boolean) => {
    m.getPreselectionValidation.mockResolvedValue({ apto, sem_facial: apto ? 0 : 1, total_formandos: 1 });
    m.getSeparationGraduateProgress.mockResolvedValue({ data: [], leituras_massa: { restantes: 0, limite: 3 } });
  };

  it("polls every 4 s while running and stops at the first refresh that finds it done", async () => {
    setup(true);
    m.getSeparationStatus
      .mockResolvedValueOnce({
        separacao_status: "processando",
        separacao_progresso: 50,
        formandos: { total: 1, processando: 1 },
      })
      .mockResolvedValue({
        separacao_status: "concluido",
        separacao_progresso: 100,
        formandos: { total: 1, concluidos: 1 },
      });
    m.getPreselectionSummary.mockResolvedValueOnce(summary("processando")).mockResolvedValue(summary("concluido"));
    wrap(<SeparacaoCard galeriaId={7} />);
    await advance();
    expect(screen.getByTestId("separacao-status").textContent).toBe("Processando");
    await advance(3999);
    expect(m.getSeparationStatus).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(m.getSeparationStatus).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId("separacao-status").textContent).toBe("Concluída");
    await advance(20_000);
    expect(m.getSeparationStatus).toHaveBeenCalledTimes(2);
  });

  it("stops polling when it goes away", async () => {
    setup(true);
    m.getSeparationStatus.mockResolvedValue({ separacao_status: "pendente", formandos: { total: 1, pendentes: 1 } });
    m.getPreselectionSummary.mockResolvedValue(summary("pendente"));
    const view = wrap(<SeparacaoCard galeriaId={7} />);
    await advance(4000);
    expect(m.getSeparationStatus).toHaveBeenCalledTimes(2);
    view.unmount();
    await advance(20_000);
    expect(m.getSeparationStatus).toHaveBeenCalledTimes(2);
  });

  it.each([
    [false, false, true],
    [false, true, false],
    [true, false, false],
  ])("apto=%s, switched on=%s: the switch is disabled=%s; no bulk re-reading is left", async (apto, on, disabled) => {
    setup(apto);
    m.getSeparationStatus.mockResolvedValue({ separacao_status: "concluido", formandos: { total: 1, concluidos: 1 } });
    m.getPreselectionSummary.mockResolvedValue({ ...summary("concluido"), pre_selecao_facial_ativada: on });
    wrap(<SeparacaoCard galeriaId={7} />);
    await advance();
    fireEvent.click(screen.getByText("Expandir"));
    expect((screen.getByRole("checkbox", { name: "Pré-seleção ativada" }) as HTMLInputElement).disabled).toBe(disabled);
    const bulk = screen.getByRole("button", { name: /Nova leitura em todos/ });
    expect([bulk.textContent, (bulk as HTMLButtonElement).disabled, bulk.title]).toEqual([
      "Nova leitura em todos 0/3",
      true,
      "Limite de 3 leituras em massa por dia atingido   tente amanhã",
    ]);
  });

  it("asks before the bulk re-reading and honours a refusal", async () => {
    setup(true);
    m.getSeparationGraduateProgress.mockResolvedValue({ data: [], leituras_massa: { restantes: 2, limite: 3 } });
    m.getSeparationStatus.mockResolvedValue({ separacao_status: "concluido", formandos: { total: 1, concluidos: 1 } });
    m.getPreselectionSummary.mockResolvedValue(summary("concluido"));
    m.requestRereadingAll.mockResolvedValue({ reenfileirados: 1, leituras_restantes: 1 });
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    wrap(<SeparacaoCard galeriaId={7} />);
    await advance();
    fireEvent.click(screen.getByText("Expandir"));
    fireEvent.click(screen.getByRole("button", { name: /Nova leitura em todos/ }));
    expect(m.requestRereadingAll).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: /Nova leitura em todos/ }));
    await advance();
    expect(confirm.mock.calls[0][0]).toBe(
      "Reprocessar a separação facial de TODOS os formandos da turma? Isso consome Rekognition (limite de 3 por dia nesta galeria).",
    );
    expect(m.requestRereadingAll).toHaveBeenCalledTimes(1);
    expect(screen.getByText("1 formando(s) reenfileirado(s). Restam 1 leituras em massa hoje.")).toBeTruthy();
    confirm.mockRestore();
  });
});

describe("FormandoFotosPanel", () => {
  const page = (status: string | null) => ({
    fotos: [{ id: 1, url_thumbnail: "http://x/1.png" }],
    pagination: { page: 1, hasNext: false, total: 1 },
    formando: { separacao: { status } },
  });
  const badge = () => screen.getByTestId("leituras-badge").textContent;
  const button = () => screen.getAllByRole("button", { name: /Efetuar nova leitura/ })[0] as HTMLButtonElement;

  it("starts at 3/3 without a limit; 0 left disables it with the daily-limit title", async () => {
    m.listGraduatePhotos.mockResolvedValue(page("concluido"));
    m.requestGraduateRereading.mockResolvedValue({ leituras_restantes: 0 });
    const onChanged = vi.fn();
    wrap(
      <FormandoFotosPanel
        galeriaId={7}
        formandoId={501}
        usuarioId={9001}
        nome="Ana"
        onClose={vi.fn()}
        onChanged={onChanged}
      />,
    );
    await advance();
    expect([badge(), button().disabled, button().title]).toEqual([
      "3/3",
      false,
      "Reprocessa o reconhecimento facial deste formando",
    ]);
    fireEvent.click(button());
    await advance();
    expect(m.requestGraduateRereading).toHaveBeenCalledWith(7, 9001);
    expect([badge(), button().disabled, button().title]).toEqual([
      "0/3",
      true,
      "Limite de 3 leituras por dia atingido",
    ]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Nova leitura enfileirada. Restam 0 hoje para este formando.")).toBeTruthy();
  });

  it("waits while the graduate's reading is queued", async () => {
    m.listGraduatePhotos.mockResolvedValue(page("pendente"));
    wrap(
      <FormandoFotosPanel
        galeriaId={7}
        formandoId={501}
        usuarioId={9001}
        nome="Ana"
        leiturasRestantes={2}
        leiturasLimite={5}
        onClose={vi.fn()}
        onChanged={vi.fn()}
      />,
    );
    await advance();
    expect([badge(), button().disabled, button().title]).toEqual(["2/5", true, "Aguarde a leitura atual concluir"]);
  });
});

describe("EditarVinculosPanel", () => {
  const photos = (ids: number[], origem?: string) => ({
    fotos: ids.map((id) => ({ id, url_thumbnail: null, origem })),
    pagination: { page: 1, hasNext: false, total: ids.length },
  });

  it("summarises the change", () => {
    expect([
      linkChangeSummary(2, 1),
      linkChangeSummary(2, 0),
      linkChangeSummary(0, 1),
      linkChangeSummary(0, 0),
    ]).toEqual(["+2 \u22121", "+2", "\u22121", "Nenhuma alteração"]);
  });

  it("searches once 300 ms after the last of five quick letters; saves {add, remove}", async () => {
    m.listPhotoLinks.mockResolvedValue(photos([10, 11], "manual"));
    m.listLinkablePhotos.mockResolvedValue(photos([20, 21, 22]));
    m.savePhotoLinks.mockResolvedValue({ adicionadas: 2, removidas: 1, total_vinculos: 3 });
    const onSaved = vi.fn();
    const onClose = vi.fn();
    wrap(<EditarVinculosPanel galeriaId={7} usuarioId={9001} nome="Ana" onClose={onClose} onSaved={onSaved} />);
    await advance();
    expect(screen.getAllByText("Manual")).toHaveLength(2);
    fireEvent.click(screen.getAllByTestId("vinculo-foto")[0]);
    fireEvent.click(screen.getByRole("tab", { name: "Adicionar fotos" }));
    await advance(300);
    expect(m.listLinkablePhotos).toHaveBeenCalledTimes(1);
    const field = screen.getByPlaceholderText("Buscar por nome do arquivo…");
    let typed = "";
    for (const ch of "festa") {
      typed += ch;
      fireEvent.change(field, { target: { value: typed } });
      await advance(100);
    }
    expect(m.listLinkablePhotos).toHaveBeenCalledTimes(1);
    await advance(200);
    expect(m.listLinkablePhotos).toHaveBeenCalledTimes(2);
    expect(m.listLinkablePhotos.mock.calls[1]).toEqual([7, 9001, { page: 1, limit: 40, q: "festa", semFacial: false }]);
    const tiles = screen.getAllByTestId("vinculo-foto");
    fireEvent.click(tiles[0]);
    fireEvent.click(tiles[2]);
    expect(screen.getByTestId("vinculos-resumo").textContent).toBe("+2 \u22121");
    fireEvent.click(screen.getByRole("button", { name: "Salvar alterações" }));
    await advance();
    expect(m.savePhotoLinks).toHaveBeenCalledWith(7, 9001, { add: [20, 22], remove: [10] });
    expect(screen.getByText("Vínculos atualizados (+2 / -1). Total: 3.")).toBeTruthy();
    expect([onSaved.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);
  });
});
