import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import { idleUploadsApi, UploadsContext } from "../../platform/uploads/UploadProvider";
import * as api from "../api";
import { offersEsteira, SelecaoView } from "./SelecaoView";
import { TogaPreviewModal } from "./TogaPreviewModal";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  getSelection: vi.fn(),
  deleteSelectionPhoto: vi.fn(),
  previewToga: vi.fn(),
  confirmToga: vi.fn(),
  discardToga: vi.fn(),
}));
const m = vi.mocked(api);

beforeEach(() => vi.resetAllMocks());

describe("the Esteira button", () => {
  it.each([
    ["Concluida", 0, false],
    ["concluida", 3, true],
    ["Concluída", "2", true],
    ["EmSelecao", 5, false],
    [null, 5, false],
  ])("status %j with %j chosen: %j", (status, chosen, shown) => {
    expect(offersEsteira(status, chosen)).toBe(shown);
  });

  it("shows in the workspace only for a concluded selection with chosen photos", async () => {
    m.getSelection.mockResolvedValue({
      id: 5,
      formando_nome: "Ana",
      status: "concluida",
      fotos_selecionadas: 3,
      fotos: [],
    });
    const onAbrirEsteira = vi.fn();
    render(
      <ToastProvider>
        <UploadsContext.Provider value={idleUploadsApi}>
          <SelecaoView selecaoId={5} onAbrirEsteira={onAbrirEsteira} />
        </UploadsContext.Provider>
      </ToastProvider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Enviar para a Esteira" }));
    expect(onAbrirEsteira).toHaveBeenCalledWith(5);
    expect(screen.getByText("Nenhuma foto enviada")).toBeTruthy();
  });

  it("removes a photo after asking, without reloading", async () => {
    m.getSelection.mockResolvedValue({
      id: 5,
      status: "Concluida",
      fotos: [
        { id: 1, nome_arquivo: "A.jpg", selecionada: 1 },
        { id: 2, nome_arquivo: "B.jpg" },
      ],
    });
    m.deleteSelectionPhoto.mockResolvedValue({});
    const onChanged = vi.fn();
    render(
      <ToastProvider>
        <UploadsContext.Provider value={idleUploadsApi}>
          <SelecaoView selecaoId={5} onChanged={onChanged} />
        </UploadsContext.Provider>
      </ToastProvider>,
    );
    await screen.findByText("A.jpg");
    expect(screen.getByTestId("seld-selecionadas").textContent).toBe("1");
    fireEvent.click(screen.getAllByTitle("Remover foto")[0]);
    fireEvent.click(screen.getByRole("button", { name: "Sim" }));
    await screen.findByText("Foto removida");
    expect(screen.queryByText("A.jpg")).toBeNull();
    expect(m.deleteSelectionPhoto).toHaveBeenCalledWith(5, 1);
    expect(m.getSelection).toHaveBeenCalledTimes(1);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });
});

describe("gown preview", () => {
  it("discards the preview once when the close button and an outside click follow each other", async () => {
    m.previewToga.mockResolvedValue({ preview_url: "https://x/sem-fundo.png", s3_key: "toga/5/1.png" });
    m.discardToga.mockResolvedValue({});
    const onClose = vi.fn();
    render(
      <ToastProvider>
        <TogaPreviewModal
          selecaoId={5}
          foto={{ id: 1, url_original: "https://x/1.jpg" }}
          formandoNome="Ana"
          onClose={onClose}
        />
      </ToastProvider>,
    );
    await screen.findByAltText("Foto sem fundo");
    const dialog = screen.getByRole("dialog");
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    fireEvent.click(dialog.parentElement!);
    expect(m.discardToga.mock.calls).toEqual([[5, "toga/5/1.png"]]);
    expect(onClose.mock.calls).toEqual([[false]]);
  });

  it("cannot be closed while the preview is being made, and a failed preview leaves nothing to discard", async () => {
    let fail!: (e: Error) => void;
    m.previewToga.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    const onClose = vi.fn();
    render(
      <ToastProvider>
        <TogaPreviewModal selecaoId={5} foto={{ id: 1 }} onClose={onClose} />
      </ToastProvider>,
    );
    expect(screen.queryByRole("button", { name: "Fechar" })).toBeNull();
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fail(new Error("Serviço de recorte indisponível"));
    await screen.findByText("Serviço de recorte indisponível");
    fireEvent.click(screen.getAllByRole("button", { name: "Fechar" })[1]);
    expect(m.discardToga).not.toHaveBeenCalled();
    expect(onClose.mock.calls).toEqual([[false]]);
  });

  it("approves and sends the stored key", async () => {
    m.previewToga.mockResolvedValue({ url: "https://x/sf.png", s3_key: "k1" });
    m.confirmToga.mockResolvedValue({});
    const onClose = vi.fn();
    render(
      <ToastProvider>
        <TogaPreviewModal selecaoId={5} foto={{ id: 1 }} onClose={onClose} />
      </ToastProvider>,
    );
    await screen.findByAltText("Foto sem fundo");
    fireEvent.click(screen.getByRole("button", { name: "Aprovar e enviar" }));
    await waitFor(() => expect(onClose.mock.calls).toEqual([[true]]));
    expect(m.confirmToga).toHaveBeenCalledWith(5, "k1");
    expect(m.discardToga).not.toHaveBeenCalled();
  });
});
