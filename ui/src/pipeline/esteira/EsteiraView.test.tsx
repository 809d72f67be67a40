import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import { stateKey, newEsteiraState, type EsteiraState } from "./state";

vi.mock("../../platform/auth/AuthProvider", () => ({
  useAuth: () => ({ session: { token: "t", user: {}, tenant: { id: 7 } } }),
}));

const api = vi.hoisted(() => ({
  listSelectionsForPipeline: vi.fn(async () => ({ items: [], total_pages: 1, total: 0 })),
  getSelection: vi.fn(async (id: number) => ({ id, formando_nome: "Outro" })),
  listSelectionPhotos: vi.fn(async () => [
    { id: 1, nome_arquivo: "A.JPG", url_original: "https://x/a.jpg", url_thumbnail: null, selecionada: 1 },
  ]),
  listDeliveries: vi.fn(async () => ({ data: [{ Id: 5, Status: "Cancelada" }] })),
}));
vi.mock("../../platform/api", async (orig) => ({ ...(await orig<object>()), ...api }));
vi.mock("./api", async (orig) => ({ ...(await orig<object>()), ...api }));
// the layouts library reads no server here
vi.mock("../../convite/store", async (orig) => ({
  ...(await orig<object>()),
  syncPendingLayouts: vi.fn(async () => ({ enviados: 0, falhas: 0 })),
  listConviteLayouts: vi.fn(async () => ({ layouts: [], offline: false })),
}));
vi.mock("../../convite/api", async (orig) => ({ ...(await orig<object>()), listConviteTurmas: vi.fn(async () => []) }));

const { EsteiraView } = await import("./EsteiraView");

// the first render loads the whole section, editor panel included
vi.setConfig({ testTimeout: 20_000 });

const key = stateKey("7");
const stored = () => JSON.parse(localStorage.getItem(key) ?? "null") as EsteiraState | null;
const foto = {
  selecaoFotoId: 1,
  nomeArquivo: "A.JPG",
  urlThumbnail: null,
  urlOriginal: null,
  fonte: { tipo: "nao-encontrada" },
  adj: null,
  decisao: "editar",
};

function view(initialSelecaoId: number | null = null) {
  return render(
    <ToastProvider>
      <EsteiraView initialSelecaoId={initialSelecaoId} />
    </ToastProvider>,
  );
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe("EsteiraView", () => {
  it("starts at the mode chooser; a mode opens its first step with only it reachable", async () => {
    view();
    screen.getByRole("heading", { name: "O que você quer editar?" });
    fireEvent.click(screen.getByRole("button", { name: /Esteira de Galeria/ }));
    await screen.findByRole("heading", { name: "Fotos da galeria" });
    const steps = screen.getAllByRole("button", { name: /^\d / });
    expect(steps.map((b) => b.textContent)).toEqual(["1 Fotos", "2 Edição", "3 Revisão", "4 Galeria"]);
    expect(steps.map((b) => (b as HTMLButtonElement).disabled)).toEqual([false, true, true, true]);
    await waitFor(() => expect(stored()).toMatchObject({ mode: "galeria", step: "fotos" }));
    expect((screen.getByRole("button", { name: "Continuar (0 foto(s))" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("leaving the layouts library goes back to the chooser and keeps the rest of the state", async () => {
    localStorage.setItem(
      key,
      JSON.stringify({ ...newEsteiraState(), mode: "layouts", step: "biblioteca", pastas: ["/p"], fotos: [foto] }),
    );
    view();
    await screen.findByRole("heading", { name: "Layouts de Convite" });
    await screen.findByText("Nenhum layout na biblioteca");
    expect(screen.queryByRole("navigation", { name: "Etapas" })).toBeNull();
    screen.getByRole("button", { name: "Sair" });
    fireEvent.click(screen.getByRole("button", { name: /Voltar/ }));
    await screen.findByRole("heading", { name: "O que você quer editar?" });
    await waitFor(() => expect(stored()).toMatchObject({ mode: null, step: "selecao", pastas: ["/p"] }));
    expect(stored()?.fotos).toHaveLength(1);
  });

  it("opening with the held selection keeps the step; another selection goes back to Seleção and loads it", async () => {
    const s = { ...newEsteiraState(), mode: "estudio", step: "fontes", selecaoId: 9, fotos: [foto] };
    localStorage.setItem(key, JSON.stringify(s));
    const first = view(9);
    await screen.findByRole("heading", { name: "Onde estão os originais?" });
    expect(api.getSelection).not.toHaveBeenCalled();
    first.unmount();

    view(10);
    await waitFor(() => expect(api.getSelection).toHaveBeenCalledWith(10));
    await screen.findByRole("heading", { name: "Onde estão os originais?" });
    await waitFor(() => expect(stored()).toMatchObject({ selecaoId: 10, step: "fontes", entregaId: null }));
    expect(stored()?.fotos.map((f) => [f.nomeArquivo, f.fonte.tipo])).toEqual([["A.JPG", "s3"]]);
    expect(screen.getAllByRole("button", { name: /^\d / }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([
      false,
      false,
      true,
      true,
      true,
    ]);
  });

  it("a stored state of another version is ignored; Nova esteira clears the state", async () => {
    localStorage.setItem(key, JSON.stringify({ ...newEsteiraState(), version: 2, mode: "galeria" }));
    view();
    screen.getByRole("heading", { name: "O que você quer editar?" });
    fireEvent.click(screen.getByRole("button", { name: /Esteira do Estúdio/ }));
    await screen.findByRole("heading", { name: "Escolha a seleção" });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Nova esteira" }));
    });
    screen.getByRole("heading", { name: "O que você quer editar?" });
    await waitFor(() => expect(stored()?.mode).toBeNull());
  });
});
