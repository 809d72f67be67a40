import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as openers from "../../platform/childwindows/openers";
import * as events from "../../platform/events";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import { EditarVinculosWindow, FormandoFotosWindow } from "./windows";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  listGraduatePhotos: vi.fn(),
  requestGraduateRereading: vi.fn(),
  listPhotoLinks: vi.fn(),
  savePhotoLinks: vi.fn(),
}));
vi.mock("../../platform/events", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/events")>()),
  onFacialChanged: vi.fn(),
  emitFacialChanged: vi.fn(),
}));
vi.mock("../../platform/childwindows/openers", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/childwindows/openers")>()),
  openPhotoLinksWindow: vi.fn(),
  closeCurrentWindow: vi.fn(),
}));
const m = vi.mocked(api);
const ev = vi.mocked(events);
const op = vi.mocked(openers);

describe("graduate windows", () => {
  let facialChanged: ((p: { galeriaId: number }) => void) | null;
  beforeEach(() => {
    vi.resetAllMocks();
    facialChanged = null;
    ev.onFacialChanged.mockImplementation(async (cb) => {
      facialChanged = cb;
      return () => {};
    });
    ev.emitFacialChanged.mockResolvedValue();
    op.closeCurrentWindow.mockResolvedValue(undefined as never);
  });

  it("the photos window rebuilds on a change of its gallery, keeps the re-readings left, and opens the links window", async () => {
    let total = 1;
    m.listGraduatePhotos.mockImplementation(async () => ({
      fotos: [],
      pagination: { page: 1, hasNext: false, total },
      formando: {},
    }));
    m.requestGraduateRereading.mockResolvedValue({ leituras_restantes: 1 });
    const params = new URLSearchParams(
      "view=formando-fotos&galeriaId=7&usuarioId=9001&formandoId=501&nome=Ana&leiturasRestantes=2&leiturasLimite=3",
    );
    render(
      <ToastProvider>
        <FormandoFotosWindow params={params} />
      </ToastProvider>,
    );
    await screen.findByText("1 foto encontrada");
    expect(screen.getAllByTestId("leituras-badge")[0].textContent).toBe("2/3");
    fireEvent.click(screen.getAllByRole("button", { name: /Efetuar nova leitura/ })[0]);
    await waitFor(() => expect(ev.emitFacialChanged).toHaveBeenCalledWith(7));
    total = 4;
    act(() => facialChanged!({ galeriaId: 8 }));
    act(() => facialChanged!({ galeriaId: 7 }));
    await screen.findByText("4 fotos encontradas");
    expect(screen.getAllByTestId("leituras-badge")[0].textContent).toBe("1/3");
    fireEvent.click(screen.getAllByRole("button", { name: /Editar vínculos/ })[0]);
    expect(op.openPhotoLinksWindow).toHaveBeenCalledWith({ galeriaId: 7, usuarioId: "9001", nome: "Ana" });
    expect(screen.queryByText("Adicionar fotos")).toBeNull();
  });

  it("the links window tells every window after a save and closes", async () => {
    m.listPhotoLinks.mockResolvedValue({ fotos: [{ id: 3 }], pagination: { page: 1, hasNext: false, total: 1 } });
    m.savePhotoLinks.mockResolvedValue({ adicionadas: 0, removidas: 1, total_vinculos: 0 });
    render(
      <ToastProvider>
        <EditarVinculosWindow params={new URLSearchParams("galeriaId=7&usuarioId=9001")} />
      </ToastProvider>,
    );
    fireEvent.click(await screen.findByTestId("vinculo-foto"));
    fireEvent.click(screen.getByRole("button", { name: "Salvar alterações" }));
    await waitFor(() => expect(op.closeCurrentWindow).toHaveBeenCalled());
    expect(ev.emitFacialChanged).toHaveBeenCalledWith(7);
    expect(screen.getByText("Formando")).toBeTruthy();
  });
});
