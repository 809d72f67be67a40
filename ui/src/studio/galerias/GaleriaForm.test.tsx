import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "../api";
import { EditarGaleriaModal, galleryBody, initialFormState, NovaGaleriaModal } from "./GaleriaForm";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  listClasses: vi.fn(),
  listAvailablePlans: vi.fn(),
  listAvailableExtras: vi.fn(),
  createGallery: vi.fn(),
  updateGallery: vi.fn(),
}));

const m = vi.mocked(api);
const classes = [
  { id: 101, nome: "Medicina", curso: "Medicina", anoFormatura: 2024 },
  { id: 102, nome: "Direito", curso: "", anoFormatura: 2025 },
];
const plansOf: Record<number, api.PlanoOuExtra[]> = {
  101: [
    { id: 1, nome: "Ouro" },
    { id: 2, nome: "Prata" },
  ],
  102: [{ id: 3, nome: "Completo" }],
};

beforeEach(() => {
  vi.resetAllMocks();
  m.listClasses.mockResolvedValue(classes);
  m.listAvailablePlans.mockImplementation(async (id) => plansOf[Number(id)] ?? []);
  m.listAvailableExtras.mockResolvedValue([{ id: 21, nome: "Álbum" }]);
  m.createGallery.mockResolvedValue({ id: 77, nome: "X" });
  m.updateGallery.mockImplementation(async (id, body) => ({ id: Number(id), ...body }) as api.Galeria);
});

const withToasts = (ui: React.ReactNode) => render(<ToastProvider>{ui}</ToastProvider>);

async function chooseClass(label: string) {
  const box = screen.getByRole("combobox", { name: "Turma" });
  await waitFor(() => expect(box).toHaveProperty("disabled", false));
  fireEvent.change(box, { target: { value: label.slice(0, 4) } });
  fireEvent.click(screen.getByRole("option", { name: new RegExp(`^${label}`) }));
}

const planBox = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;

describe("gallery body", () => {
  it("keeps the backend's key order, sends categoria only when creating, and empties lists when not restricting", () => {
    const s = {
      ...initialFormState(),
      nome: "  Baile ",
      descricao: "   ",
      turmaId: 12,
      planos: [3, 1],
      restringirPlano: false,
      extras: [5],
      restringirExtra: true,
    };
    expect(Object.keys(galleryBody(s, true))).toEqual([
      "nome",
      "descricao",
      "tipo",
      "categoria",
      "codigo_turma_id",
      "is_publica",
      "reconhecimento_facial_ativo",
      "restricao_plano_ativa",
      "planos",
      "restricao_extra_ativa",
      "extras",
    ]);
    const edit = galleryBody(s, false);
    expect("categoria" in edit).toBe(false);
    expect(edit).toMatchObject({ nome: "Baile", descricao: null, codigo_turma_id: 12, planos: [], extras: [5] });
  });

  it("an edited gallery's plans given as texts become numbers", () => {
    const s = initialFormState({
      id: 1,
      nome: "G",
      planos: ["1", "2"],
      extras: "x",
      codigo_turma_id: "101",
      is_publica: 0,
      reconhecimento_facial_ativo: "true",
    });
    expect([s.planos, s.extras, s.turmaId, s.publica, s.facial, s.tipo]).toEqual([
      [1, 2],
      [],
      101,
      false,
      true,
      "photoshoot",
    ]);
  });
});

describe("NovaGaleriaModal", () => {
  it("refuses a blank name, then a missing class, sending nothing", async () => {
    withToasts(<NovaGaleriaModal onClose={() => {}} onCreated={() => {}} />);
    await waitFor(() => expect(screen.getByText("Criar galeria").closest("button")).toHaveProperty("disabled", false));
    fireEvent.change(screen.getByPlaceholderText("Ex.: Sessão de Formatura Turma 2025"), { target: { value: "   " } });
    fireEvent.click(screen.getByText("Criar galeria"));
    await screen.findByText("Informe o nome da galeria");
    fireEvent.change(screen.getByPlaceholderText("Ex.: Sessão de Formatura Turma 2025"), {
      target: { value: "Baile" },
    });
    fireEvent.click(screen.getByText("Criar galeria"));
    await screen.findByText("Selecione uma turma");
    expect(m.createGallery).not.toHaveBeenCalled();
  });

  it("creates with plan restriction and no plan ticked; a class change clears ticked plans", async () => {
    const onCreated = vi.fn();
    withToasts(<NovaGaleriaModal onClose={() => {}} onCreated={onCreated} />);
    fireEvent.change(screen.getByPlaceholderText("Ex.: Sessão de Formatura Turma 2025"), {
      target: { value: " Baile " },
    });
    fireEvent.click(screen.getByRole("radio", { name: /Seleção \+ Pedido/ }));
    await chooseClass("Medicina");
    fireEvent.click(screen.getByRole("checkbox", { name: "Restringir por plano" }));
    await screen.findByText("Ouro");
    fireEvent.click(planBox("Prata"));
    await chooseClass("Direito");
    await screen.findByText("Completo");
    expect(planBox("Completo").checked).toBe(false);
    fireEvent.click(screen.getByText("Criar galeria"));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(77));
    expect(m.createGallery.mock.calls[0][0]).toEqual({
      nome: "Baile",
      descricao: null,
      tipo: "photoshoot",
      categoria: "selecao-pedido",
      codigo_turma_id: 102,
      is_publica: true,
      reconhecimento_facial_ativo: true,
      restricao_plano_ativa: true,
      planos: [],
      restricao_extra_ativa: false,
      extras: [],
    });
    expect(screen.getByText("Galeria criada")).toBeTruthy();
  });

  it("drops a plan list that arrives after the class changed again", async () => {
    let late: (v: api.PlanoOuExtra[]) => void = () => {};
    m.listAvailablePlans.mockImplementation((id) =>
      Number(id) === 101 ? new Promise((r) => (late = r)) : Promise.resolve(plansOf[Number(id)] ?? []),
    );
    withToasts(<NovaGaleriaModal onClose={() => {}} onCreated={() => {}} />);
    await chooseClass("Medicina");
    fireEvent.click(screen.getByRole("checkbox", { name: "Restringir por plano" }));
    await chooseClass("Direito");
    await screen.findByText("Completo");
    await act(async () => late(plansOf[101]));
    expect(screen.queryByText("Ouro")).toBeNull();
    expect(screen.getByText("Completo")).toBeTruthy();
  });

  it("shows the create failure's message and can be sent again", async () => {
    m.createGallery.mockRejectedValueOnce(new ApiError("Nome já usado.", 409));
    withToasts(<NovaGaleriaModal onClose={() => {}} onCreated={() => {}} />);
    fireEvent.change(screen.getByPlaceholderText("Ex.: Sessão de Formatura Turma 2025"), {
      target: { value: "Baile" },
    });
    await chooseClass("Medicina");
    fireEvent.click(screen.getByText("Criar galeria"));
    await screen.findByText("Nome já usado.");
    expect(screen.getByText("Criar galeria").closest("button")).toHaveProperty("disabled", false);
  });
});

describe("EditarGaleriaModal", () => {
  const galeria: api.Galeria = {
    id: 9,
    nome: "Colação",
    categoria: "video",
    tipo: "ceremony",
    codigo_turma_id: 101,
    restricao_plano_ativa: true,
    planos: ["1", "2"],
    is_publica: true,
    reconhecimento_facial_ativo: false,
  };

  it("keeps the opening class's ticks, sends no categoria and hands the saved record back", async () => {
    const onSaved = vi.fn();
    withToasts(<EditarGaleriaModal galeria={galeria} onClose={() => {}} onSaved={onSaved} />);
    await screen.findByText("Ouro");
    expect([planBox("Ouro").checked, planBox("Prata").checked]).toEqual([true, true]);
    fireEvent.click(screen.getByText("Salvar alterações"));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    const [id, body] = m.updateGallery.mock.calls[0];
    expect(id).toBe(9);
    expect("categoria" in body).toBe(false);
    expect(body).toMatchObject({
      tipo: "ceremony",
      codigo_turma_id: 101,
      planos: [1, 2],
      reconhecimento_facial_ativo: false,
    });
    expect(onSaved.mock.calls[0][0]).toMatchObject({ id: 9, nome: "Colação" });
    expect(screen.getByText("Galeria atualizada")).toBeTruthy();
  });

  it("after a class change, ticks missing from the new class's lists are dropped (all when a list fails)", async () => {
    plansOf[102] = [
      { id: 2, nome: "Prata" },
      { id: 3, nome: "Completo" },
    ];
    withToasts(
      <EditarGaleriaModal
        galeria={{ ...galeria, restricao_extra_ativa: true, extras: [21] }}
        onClose={() => {}}
        onSaved={() => {}}
      />,
    );
    await screen.findByText("Ouro");
    m.listAvailableExtras.mockRejectedValueOnce(new Error("falhou"));
    await chooseClass("Direito");
    await screen.findByText("Completo");
    await screen.findByText("falhou");
    fireEvent.click(screen.getByText("Salvar alterações"));
    await waitFor(() => expect(m.updateGallery).toHaveBeenCalled());
    expect(m.updateGallery.mock.calls[0][1]).toMatchObject({ codigo_turma_id: 102, planos: [2], extras: [] });
    plansOf[102] = [{ id: 3, nome: "Completo" }];
  });
});
