import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../platform/api";
import { ToastProvider } from "../../platform/ui/Toast";
import { AgendaDetalheModal } from "./AgendaDetalheModal";
import * as model from "./model";

vi.mock("./model", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./model")>()),
  getGraduateSummary: vi.fn(),
  updateAppointmentStatus: vi.fn(),
}));
const m = vi.mocked(model);
const {
  layoutAppointmentLanes,
  minutesOfTime,
  summarizeInstalments,
  initialScrollTop,
  nowLineTop,
  agendaDayTitle,
  toLocalIsoDate,
} = model;

describe("agenda grid", () => {
  it.each([
    ["9:05", 545],
    ["09:05", 545],
    ["14:30:00", 870],
    ["", 0],
    ["x", 0],
    [null, 0],
  ])("minutesOfTime(%j) = %i", (text, minutes) => {
    expect(minutesOfTime(text)).toBe(minutes);
  });

  it("lays overlapping appointments side by side and sizes them", () => {
    const items = [
      { id: 1, hora_inicio: "09:00", hora_fim: "10:00" },
      { id: 2, hora_inicio: "09:30", hora_fim: "10:30" },
      { id: 3, hora_inicio: "10:30", hora_fim: "11:00" },
      { id: 4, hora_inicio: "14:00", hora_fim: null },
      { id: 5, hora_inicio: null, hora_fim: null },
    ];
    const out = layoutAppointmentLanes(
      items,
      (a) => minutesOfTime(a.hora_inicio),
      (a) => minutesOfTime(a.hora_fim || a.hora_inicio),
    );
    const by = Object.fromEntries(out.map((l) => [l.item.id, [l.top, l.height, l.lane, l.lanes]]));
    expect(by).toEqual({
      1: [336, 112, 0, 2],
      2: [392, 112, 1, 2],
      3: [504, 56, 0, 1],
      4: [896, 56, 0, 1],
      // no start: midnight, above the grid
      5: [-672, 56, 0, 1],
    });
  });

  it("a lane freed inside a cluster is taken again", () => {
    const spans: Array<[number, number]> = [
      [540, 660],
      [570, 600],
      [600, 630],
    ];
    const out = layoutAppointmentLanes(
      spans,
      (s) => s[0],
      (s) => s[1],
    );
    expect(out.map((l) => [l.lane, l.lanes])).toEqual([
      [0, 2],
      [1, 2],
      [1, 2],
    ]);
  });

  it.each([
    [true, 5 * 60 + 30, 0, null],
    [true, 15 * 60 + 10, ((14 * 60 - 360) / 30) * 56, ((910 - 360) / 30) * 56],
    [true, 22 * 60, ((21 * 60 - 360) / 30) * 56, null],
    [false, 15 * 60 + 10, ((8 * 60 - 360) / 30) * 56, null],
  ])("today %s at minute %i: scroll %i, now-line %j", (today, minutes, scroll, line) => {
    expect(initialScrollTop(today, minutes)).toBe(scroll);
    expect(nowLineTop(today, minutes)).toBe(line);
  });

  it("names the day in Portuguese and keeps local dates", () => {
    expect(agendaDayTitle(new Date(2024, 2, 5, 12))).toBe("terça, 5 de março");
    expect(agendaDayTitle(new Date(2025, 0, 19, 12))).toBe("domingo, 19 de janeiro");
    expect(toLocalIsoDate(new Date(2024, 1, 9, 23, 59))).toBe("2024-02-09");
  });

  it("statuses have a colour and a slug; unknown ones fall back", () => {
    expect(
      ["Pendente", "Não Compareceu", "Reagendado", "outro", ""].map((s) => [
        model.appointmentStatusColor(s),
        model.appointmentStatusSlug(s),
      ]),
    ).toEqual([
      ["#f59e0b", "pendente"],
      ["#7c3aed", "nao-compareceu"],
      ["#64748b", "reagendado"],
      ["#64748b", "pendente"],
      ["#64748b", "pendente"],
    ]);
  });
});

describe("summarizeInstalments", () => {
  const nb = (s: string | undefined) => (s ?? "").replace(/\u00a0/g, " ");
  it.each([
    [null, "neutro", "Sem parcelas", "Nenhuma parcela cadastrada.", ""],
    [
      { total: 10, pagas: 6, atrasadas: 2, valor_atrasado: 540.5 },
      "atraso",
      "2 em atraso",
      "Total em atraso: ",
      "R$ 540,50",
    ],
    [{ total: 12, pagas: 12, atrasadas: 0 }, "ok", "Quitado", "Plano totalmente quitado.", ""],
    [
      { total: 8, pagas: 4, atrasadas: 0, proximo_vencimento: "2025-03-07T00:00:00Z" },
      "ok",
      "Em dia",
      "Todas as parcelas em dia. Próximo vencimento: ",
      "07/03/2025",
    ],
    [{ total: 8, pagas: "4", atrasadas: "1" }, "ok", "Em dia", "Todas as parcelas em dia.", ""],
  ])("%j", (p, led, badgeText, sub, strong) => {
    const card = summarizeInstalments(p as model.Parcelas);
    expect([card.led, card.badgeText, card.sub, nb(card.subStrong)]).toEqual([led, badgeText, sub, strong]);
  });
});

describe("AgendaDetalheModal", () => {
  const ag: model.Agendamento = {
    id: 601,
    data_agendamento: "2024-03-05",
    hora_inicio: "09:00",
    hora_fim: "10:00",
    status: "Pendente",
    formando_id: 501,
    formando_nome: "Ana Souza",
    formando_telefone: "(31) 99876-5432",
    qtd_participantes: 0,
    qtd_pets: 2,
  };
  beforeEach(() => {
    vi.resetAllMocks();
  });
  const renderModal = (a = ag, onChanged = vi.fn()) =>
    render(
      <ToastProvider>
        <AgendaDetalheModal ag={a} onClose={() => {}} onChanged={onChanged} />
      </ToastProvider>,
    );

  it("shows the graduate's summary and confirms once, leaving only the remaining buttons", async () => {
    m.getGraduateSummary.mockResolvedValue({
      success: true,
      formando: { nome_completo: "Ana Beatriz Souza", turma_nome: "Medicina" },
      parcelas: { total: 12, pagas: 12 },
    });
    let finish: () => void = () => {};
    m.updateAppointmentStatus.mockReturnValue(new Promise<unknown>((r) => (finish = () => r({}))));
    const onChanged = vi.fn();
    renderModal(ag, onChanged);
    expect(screen.getByText("Carregando…")).toBeTruthy();
    await screen.findByText("ANA BEATRIZ SOUZA");
    expect(screen.getByText("Quitado")).toBeTruthy();
    expect(screen.getByText("09:00 - 10:00 · 05/03/2024")).toBeTruthy();
    expect(screen.getByText("1 pessoa")).toBeTruthy();
    expect(screen.getByText("2 pets")).toBeTruthy();
    expect(screen.getByText("(31) 99876-5432").getAttribute("href")).toBe("tel:31998765432");
    fireEvent.click(screen.getByRole("button", { name: "Confirmar" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.getByRole("button", { name: "Não compareceu" })).toHaveProperty("disabled", true);
    finish();
    await screen.findByText('Agendamento marcado como "Confirmado".');
    expect(m.updateAppointmentStatus.mock.calls).toEqual([[601, "Confirmado"]]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("agd-status").textContent).toBe("Confirmado");
    expect(screen.queryByRole("button", { name: "Confirmar" })).toBeNull();
    expect(screen.getByRole("button", { name: "Cancelar" })).toHaveProperty("disabled", false);
  });

  it("a failed summary reads Indisponível; a failed change keeps the status", async () => {
    m.getGraduateSummary.mockResolvedValue({ success: false, message: "sem acesso" });
    m.updateAppointmentStatus.mockRejectedValue(new ApiError("Agendamento bloqueado.", 409));
    renderModal();
    await screen.findByText("Indisponível");
    fireEvent.click(screen.getByRole("button", { name: "Não compareceu" }));
    await screen.findByText("Agendamento bloqueado.");
    expect(screen.getByTestId("agd-status").textContent).toBe("Pendente");
  });

  it("an outside client asks no summary; a final status shows no buttons", () => {
    renderModal({ id: 9, nome_externo: "Família Carvalho", status: "Não Compareceu" });
    expect(screen.getByText("Sem vínculo")).toBeTruthy();
    expect(screen.getByText("FAMÍLIA CARVALHO")).toBeTruthy();
    expect(screen.getByText("--:--")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancelar" })).toBeNull();
    expect(m.getGraduateSummary).not.toHaveBeenCalled();
  });
});
