import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import { idleUploadsApi, UploadsContext } from "../../platform/uploads/UploadProvider";
import * as studioApi from "../api";
import * as api from "./api";
import { ProducaoDetalhe } from "./ProducaoDetalhe";
import { PrazosConfigPanel } from "./PrazosConfigPanel";

vi.mock("./api", async (importOriginal) => {
  const real = await importOriginal<typeof import("./api")>();
  return Object.fromEntries(Object.keys(real).map((k) => [k, vi.fn()]));
});
vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  getSelection: vi.fn(),
  listActivePhotographers: vi.fn(),
  listActiveSellers: vi.fn(),
  listDeliveryPhotos: vi.fn(),
  notifyDelivery: vi.fn(),
  updateDelivery: vi.fn(),
}));
const k = vi.mocked(api);
const s = vi.mocked(studioApi);

const foto = (id: number, nome: string, selecionada = 1) => ({
  id,
  nome_arquivo: nome,
  selecionada,
  url_original: `https://x/${nome}`,
});
const selecao = {
  id: 7,
  formando_nome: "Ana Souza",
  status: "Concluida",
  fotos: [foto(1, "A1.CR2"), foto(2, "A2.CR2"), foto(3, "A3.CR2", 0)],
};

beforeEach(() => {
  vi.resetAllMocks();
  k.getProductionDetail.mockResolvedValue({
    selecao,
    historico: [],
    fotografos: [{ id: 31, nome: "Rafael" }],
    vendedores: [],
  });
  k.prepareDelivery.mockResolvedValue({ entrega_id: 40 });
  s.listDeliveryPhotos.mockResolvedValue([{ Id: 1, NomeArquivo: "a1.jpg" }]);
  for (const f of [s.notifyDelivery, s.updateDelivery]) f.mockResolvedValue({});
  k.finishProduction.mockResolvedValue({});
});

function open(props: Partial<Parameters<typeof ProducaoDetalhe>[0]> = {}) {
  const onRemovido = vi.fn();
  render(
    <ToastProvider>
      <UploadsContext.Provider value={idleUploadsApi}>
        <ProducaoDetalhe selecaoId={7} delivery={[]} onClose={() => {}} onRemovido={onRemovido} {...props} />
      </UploadsContext.Provider>
    </ToastProvider>,
  );
  return onRemovido;
}

describe("production detail", () => {
  it.each([
    ["404", new ApiError("Rota não encontrada.", 404)],
    ["a dropped connection", new ApiError("Falha de conexão com o servidor. Verifique sua internet.", 0, "network")],
  ])("loads through the selection, history and team calls after %s", async (_what, err) => {
    k.getProductionDetail.mockRejectedValue(err);
    s.getSelection.mockResolvedValue(selecao);
    k.getCardHistory.mockRejectedValue(new Error("x"));
    s.listActivePhotographers.mockResolvedValue([{ id: 31, nome: "Rafael" }]);
    s.listActiveSellers.mockRejectedValue(new Error("x"));
    open();
    await screen.findByText("Arquivos selecionados (2)");
    expect(screen.getByTestId("pd-arquivos").textContent).toBe("A1\nA2");
    expect(screen.getByRole("option", { name: "Rafael" })).toBeTruthy();
  });

  it("a failure with another status is shown and the detail stays open", async () => {
    k.getProductionDetail.mockRejectedValue(new ApiError("Sem permissão.", 403));
    open({ selecao: { id: 7, formando_nome: "Ana da Board" } });
    await screen.findByText("Sem permissão.");
    expect(s.getSelection).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Ana da Board" })).toBeTruthy();
  });

  it("prepares the delivery once, asks before finishing with a missing photo, then finishes", async () => {
    const onRemovido = open({ initialTab: "entrega" });
    await screen.findByTestId("pd-entrega-titulo");
    fireEvent.click(screen.getByRole("tab", { name: "Detalhes" }));
    fireEvent.click(screen.getByRole("tab", { name: "Entrega" }));
    await screen.findByTestId("pd-entrega-titulo");
    expect(k.prepareDelivery).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("pd-entrega-titulo").textContent).toBe(
      "Entrega #40 (1 foto(s) enviada(s) · 1/2 selecionadas)",
    );
    fireEvent.click(screen.getByRole("button", { name: "Finalizar Entrega" }));
    const dialog = await screen.findByRole("dialog", { name: "" });
    expect(within(document.body).getByText(/Ainda faltam/).textContent).toBe(
      "Ainda faltam 1 foto(s) selecionadas pelo formando serem enviadas (A2.CR2). Deseja finalizar a entrega mesmo assim?",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Finalizar mesmo assim" }));
    await screen.findByText("Entrega finalizada");
    expect(onRemovido).toHaveBeenCalledTimes(1);
    expect(s.notifyDelivery).toHaveBeenCalledWith(40);
  });

  it("reports a failed notification instead of success", async () => {
    s.listDeliveryPhotos.mockResolvedValue([{ NomeArquivo: "A1.jpg" }, { NomeArquivo: "a2.png" }]);
    s.notifyDelivery.mockRejectedValue(new Error("E-mail recusado"));
    k.prepareDelivery.mockResolvedValue({ entrega_id: 41 }); // another delivery: notifications sent are remembered per window
    const onRemovido = open({ initialTab: "entrega" });
    await screen.findByText("Todas as", { exact: false });
    fireEvent.click(screen.getByRole("button", { name: "Finalizar Entrega" }));
    await screen.findByText("Entrega finalizada, mas o formando não foi notificado: E-mail recusado");
    expect(k.finishProduction).toHaveBeenCalledWith(7);
    expect(onRemovido).toHaveBeenCalledTimes(1);
  });
});

describe("deadline editor", () => {
  it("edits a copy of the levels and hands the saved rows back", async () => {
    k.saveDeliveryConfig.mockResolvedValue({});
    const onSaved = vi.fn();
    render(
      <ToastProvider>
        <PrazosConfigPanel display="overlay" config={[]} onClose={() => {}} onSaved={onSaved} />
      </ToastProvider>,
    );
    expect(screen.getAllByTestId("prazo-nivel")).toHaveLength(4);
    expect(screen.getByText("∞")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Dias do nível 1"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Nome do nível 2"), { target: { value: "Atenção!" } });
    fireEvent.click(screen.getByRole("button", { name: "Salvar" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    const saved = k.saveDeliveryConfig.mock.calls[0][0];
    expect(saved.map((l) => [l.label, l.max_dias])).toEqual([
      ["No prazo", null],
      ["Atenção!", 14],
      ["Atrasado", 21],
      ["Crítico", null],
    ]);
    expect(onSaved.mock.calls[0][0]).toEqual(saved);
  });
});
