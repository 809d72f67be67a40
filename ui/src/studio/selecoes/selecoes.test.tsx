import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { ToastProvider } from "../../platform/ui/Toast";
import { idleUploadsApi, UploadsContext } from "../../platform/uploads/UploadProvider";
import * as api from "../api";
import { AgendamentoPicker } from "./AgendamentoPicker";
import { defaultDeadline, NovaSelecaoModal, prefillTeam, selectionBody } from "./NovaSelecaoModal";
import { periodRange } from "./picker";
import { searchSelections } from "./SelecoesSidebar";
import { SelecoesSection } from "./SelecoesSection";
import { selectionStatusClass, selectionStatusLabel } from "./status";

vi.mock("../api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api")>()),
  listAppointments: vi.fn(),
  countAppointmentsByPeriod: vi.fn(),
  listActivePhotographers: vi.fn(),
  listActiveSellers: vi.fn(),
  createSelection: vi.fn(),
  listSelections: vi.fn(),
  getSelection: vi.fn(),
}));
const m = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  m.countAppointmentsByPeriod.mockResolvedValue({ hoje: 3, amanha: 1, semana: 5, mes: 9, todos: 20 });
  m.listActivePhotographers.mockResolvedValue([
    { id: 31, nome: "Rafael", ativo: 1 },
    { id: 33, nome: "Paulo", ativo: 0 },
  ]);
  m.listActiveSellers.mockResolvedValue([{ id: 41, nome: "Beatriz", ativo: true }]);
});

describe("selection statuses", () => {
  it.each([
    ["pendente", "Aguardando", "status--warn"],
    ["Aguardando", "Aguardando", "status--warn"],
    ["em_selecao", "Em seleção", "status--info"],
    ["EmSelecao", "Em seleção", "status--info"],
    ["Concluida", "Concluída", "status--ok"],
    ["Cancelada", "Cancelada", "status--muted"],
    ["concluida", "concluida", "status--muted"],
    ["", " ", "status--muted"],
    [null, " ", "status--muted"],
  ])("%j", (status, label, cls) => {
    expect([selectionStatusLabel(status), selectionStatusClass(status)]).toEqual([label, cls]);
  });

  it("a search for 12 finds the selection with id 123", () => {
    expect(
      searchSelections(
        [
          { id: 123, formando_nome: "Ana" },
          { id: 45, formando_nome: "Bia" },
        ],
        "12",
      ).map((s) => s.id),
    ).toEqual([123]);
  });
});

describe("picker periods", () => {
  const at = (y: number, mo: number, d: number) => new Date(y, mo - 1, d, 9);
  it.each([
    ["semana", "", at(2024, 3, 3), ["2024-03-03", "2024-03-09"]], // a Sunday
    ["semana", "", at(2024, 3, 9), ["2024-03-03", "2024-03-09"]], // a Saturday
    ["semana", "", at(2024, 12, 31), ["2024-12-29", "2025-01-04"]],
    ["amanha", "", at(2024, 12, 31), ["2025-01-01", "2025-01-01"]],
    ["mes", "", at(2024, 2, 10), ["2024-02-01", "2024-02-29"]],
    ["mes", "", at(2025, 2, 28), ["2025-02-01", "2025-02-28"]],
    ["hoje", "", at(2025, 2, 28), ["2025-02-28", "2025-02-28"]],
    ["todos", "", at(2025, 2, 28), null],
    ["todos", "2025-05-01", at(2025, 2, 28), ["2025-05-01", "2025-05-01"]],
  ] as const)("%s %s on %s", (period, date, today, range) => {
    const r = periodRange(period, date, today);
    expect(r ? [r.data_inicio, r.data_fim] : null).toEqual(range);
  });
});

describe("AgendamentoPicker", () => {
  it("shows counts, keeps a loaded period, and disables taken rows", async () => {
    m.listAppointments.mockImplementation(async (opts) =>
      opts?.data_inicio
        ? [
            { id: 2, data_agendamento: "2024-03-05", hora_inicio: "10:00", formando_nome: "Bia", selecao_id: 9 },
            {
              id: 1,
              data_agendamento: "2024-03-05",
              hora_inicio: "09:00",
              formando_nome: "Ana",
              servico_nome: "Ensaio",
              fotografo_nome: "Rafael",
            },
          ]
        : [],
    );
    const onSelect = vi.fn();
    render(
      <ToastProvider>
        <AgendamentoPicker
          selectedId={null}
          onSelect={onSelect}
          isTaken={(a) => !!a.selecao_id}
          takenBadge="Seleção criada"
          takenLegend="Já tem seleção"
        />
      </ToastProvider>,
    );
    await screen.findByText("ANA");
    await waitFor(() => expect(screen.getByRole("button", { name: /Hoje/ }).textContent).toBe("Hoje 3"));
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["09:0005/03ANAEnsaio • Rafael", "10:0005/03BIA Seleção criada"]);
    expect(rows[1]).toHaveProperty("disabled", true);
    expect(screen.getByText("2 agendamentos · 1 disponível")).toBeTruthy();
    fireEvent.click(rows[0]);
    expect(onSelect.mock.calls[0][0].id).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: /Todos/ }));
    await screen.findByText('Nenhum agendamento neste período. Tente outro filtro ou "Todos".');
    fireEvent.change(screen.getByLabelText("Data específica"), { target: { value: "2024-03-05" } });
    await screen.findByText("ANA");
    expect(screen.queryAllByRole("button", { pressed: true })).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: /Hoje/ }));
    await screen.findByText("ANA");
    expect(m.listAppointments).toHaveBeenCalledTimes(3);
    expect(m.listAppointments.mock.calls[1][0]).toEqual({});
    expect(m.listAppointments.mock.calls[2][0]).toEqual({ data_inicio: "2024-03-05", data_fim: "2024-03-05" });
    fireEvent.change(screen.getByPlaceholderText("Buscar por formando ou serviço…"), { target: { value: "zzz" } });
    expect(screen.getByText("Nenhum agendamento corresponde à busca.")).toBeTruthy();
  });

  it("names the graduate, else the outside client, else Cliente, and finds the outside client by name", async () => {
    m.listAppointments.mockResolvedValue([
      { id: 1, hora_inicio: "09:00", formando_nome: "Ana", nome_externo: "Loja Sol" },
      { id: 2, hora_inicio: "10:00", formando_nome: "", nome_externo: "Carla Dias" },
      { id: 3, hora_inicio: "11:00", formando_nome: null, nome_externo: null },
    ]);
    render(
      <ToastProvider>
        <AgendamentoPicker selectedId={null} onSelect={() => {}} />
      </ToastProvider>,
    );
    await screen.findByText("ANA");
    const names = () => screen.getAllByRole("listitem").map((r) => r.querySelector(".ns-ag__name")?.textContent);
    expect(names()).toEqual(["ANA", "CARLA DIAS", "CLIENTE"]);
    fireEvent.change(screen.getByPlaceholderText("Buscar por formando ou serviço…"), { target: { value: "carla" } });
    expect(names()).toEqual(["CARLA DIAS"]);
  });

  it("a failed load toasts and is asked again later", async () => {
    m.listAppointments.mockRejectedValueOnce(new Error("Sem rede")).mockResolvedValue([]);
    render(
      <ToastProvider>
        <AgendamentoPicker selectedId={null} onSelect={() => {}} />
      </ToastProvider>,
    );
    await screen.findByText("Sem rede");
    fireEvent.click(screen.getByRole("button", { name: /Amanhã/ }));
    fireEvent.click(screen.getByRole("button", { name: /Hoje/ }));
    await waitFor(() => expect(m.listAppointments).toHaveBeenCalledTimes(3));
  });
});

describe("new selection", () => {
  const ag = {
    id: 7,
    fotografo_id: 33,
    vendedor_id: 41,
    formando_nome: "Ana",
    data_agendamento: "2024-03-05",
    hora_inicio: "09:00",
    qtd_participantes: 2,
    possui_pcd: 1,
  };
  const form = {
    agendamento: ag,
    fotografoId: "",
    vendedorId: "",
    dataLimite: "",
    fotosInclusas: "",
    observacoes: "   ",
  };

  it.each([
    [{}, { fotografo_id: null, vendedor_id: null, data_limite: null, observacoes: null, qtd_fotos_inclusas: null }],
    [
      { fotosInclusas: "0", fotografoId: "31", dataLimite: "2024-04-04", observacoes: " nota " },
      { fotografo_id: 31, vendedor_id: null, data_limite: "2024-04-04", observacoes: "nota", qtd_fotos_inclusas: 0 },
    ],
  ])("body %j", (change, expected) => {
    expect(selectionBody({ ...form, ...change })).toEqual({ agendamento_id: 7, status: "Aguardando", ...expected });
  });

  it("the team takes only active members and the deadline is 30 days ahead", () => {
    expect(
      prefillTeam(ag, [{ id: 31, nome: "R" }], [{ id: 41, nome: "B" }], { fotografoId: "", vendedorId: "" }),
    ).toEqual({ fotografoId: "", vendedorId: "41" });
    expect(defaultDeadline(new Date(2024, 11, 15, 10))).toBe("2025-01-14");
  });

  it("picks an appointment, fills the team and creates", async () => {
    m.listAppointments.mockResolvedValue([
      ag,
      { id: 8, formando_nome: "Bia", selecao_id: 3, data_agendamento: "2024-03-05" },
    ]);
    m.createSelection.mockResolvedValue(55);
    const onCreated = vi.fn();
    render(
      <ToastProvider>
        <NovaSelecaoModal onClose={() => {}} onCreated={onCreated} />
      </ToastProvider>,
    );
    await screen.findByText("Rafael");
    expect(screen.getByRole("button", { name: "Criar seleção" })).toHaveProperty("disabled", true);
    fireEvent.click(await screen.findByText("ANA"));
    const [fotografo, vendedor] = screen.getAllByRole("combobox") as HTMLSelectElement[];
    expect([fotografo.value, vendedor.value]).toEqual(["", "41"]);
    expect(fotografo.selectedOptions[0].textContent).toBe("  Nenhum  ");
    const resumo = within(screen.getByTestId("ns-resumo"))
      .getAllByRole("definition")
      .map((d) => d.textContent);
    expect(resumo).toEqual(["ANA", "05/03 · 09:00", "2 pessoas", "Possui PCD"]);
    fireEvent.change(screen.getByPlaceholderText("Padrão do serviço"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "Criar seleção" }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(55));
    expect(m.createSelection.mock.calls[0][0]).toMatchObject({
      agendamento_id: 7,
      fotografo_id: null,
      vendedor_id: 41,
      qtd_fotos_inclusas: 0,
      observacoes: null,
    });
    expect(screen.getByText("Seleção criada com sucesso!")).toBeTruthy();
  });
});

describe("SelecoesSection", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("lists open selections, opens a created one and closes the open one when it is deleted", async () => {
    m.listSelections.mockResolvedValue([{ id: 301, formando_nome: "Ana", status: "EmSelecao" }]);
    m.getSelection.mockImplementation(async (id) => ({
      id: Number(id),
      formando_nome: Number(id) === 302 ? "Bia" : "Ana",
      status: "EmSelecao",
      fotos: [],
    }));
    render(
      <ToastProvider>
        <UploadsContext.Provider value={idleUploadsApi}>
          <SelecoesSection onAbrirEsteira={() => {}} />
        </UploadsContext.Provider>
      </ToastProvider>,
    );
    await screen.findByText("1 seleção");
    expect(m.listSelections.mock.calls[0][0]).toEqual({ status: "", em_producao: 0, sem_entrega: 1 });
    await waitFor(() => expect(shell.listenerCount("uploader:selecao-changed")).toBe(1));
    m.listSelections.mockResolvedValue([
      { id: 301, formando_nome: "Ana", status: "EmSelecao" },
      { id: 302, formando_nome: "Bia", status: "Aguardando" },
    ]);
    act(() => shell.deliver("uploader:selecao-created", { id: 302 }));
    await waitFor(() => expect(screen.getByTestId("selecao-aberta").textContent).toBe("Bia"));
    act(() => shell.deliver("uploader:selecao-changed", { id: 301, deleted: true }));
    await waitFor(() => expect(m.listSelections).toHaveBeenCalledTimes(3));
    expect(screen.getByTestId("selecao-aberta").textContent).toBe("Bia");
    act(() => shell.deliver("uploader:selecao-changed", { id: 302, deleted: true }));
    await screen.findByText("2 seleções");
    expect(screen.queryByTestId("selecao-aberta")).toBeNull();
  });
});
