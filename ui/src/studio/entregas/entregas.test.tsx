import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiRequest } from "../../platform/api";
import { idleUploadsApi, UploadsContext, type UploadsApi } from "../../platform/uploads/UploadProvider";
import { ToastProvider } from "../../platform/ui/Toast";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { EntregasSection } from "./EntregasSection";
import { EntregaView } from "./EntregaView";
import { deliveryBody, deliverySummary, NovaEntregaModal } from "./NovaEntregaModal";
import { deliveryStatusClass } from "./status";

vi.mock("../../platform/api/request", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/api/request")>()),
  apiRequest: vi.fn(),
}));

const request = vi.mocked(apiRequest);
type Route = (path: string, opts?: { method?: string; body?: unknown }) => unknown;
let route: Route;

beforeEach(() => {
  request.mockReset();
  route = () => ({});
  request.mockImplementation(async (path, opts) => route(path, opts as { method?: string; body?: unknown }));
});

const calls = (pred: (path: string, method: string) => boolean) =>
  request.mock.calls
    .filter(([path, opts]) => pred(path, (opts as { method?: string } | undefined)?.method ?? "GET"))
    .map(([path, opts]) => [path, (opts as { body?: unknown } | undefined)?.body]);
const listCalls = () => calls((p, m) => m === "GET" && p.startsWith("/api/admin/estudio/entregas?")).map(([p]) => p);

function Providers({ uploads = idleUploadsApi, children }: { uploads?: UploadsApi; children: ReactNode }) {
  return (
    <ToastProvider>
      <UploadsContext.Provider value={uploads}>{children}</UploadsContext.Provider>
    </ToastProvider>
  );
}

describe("delivery statuses", () => {
  it.each([
    ["Disponível", "status--ok"],
    ["Entregue", "status--info"],
    ["Pendente", "status--warn"],
    ["Expirada", "status--muted"],
    ["Cancelada", "status--muted"],
    ["pendente", "status--muted"],
    [null, "status--muted"],
  ])("%j → %s", (status, cls) => {
    expect(deliveryStatusClass(status)).toBe(cls);
  });
});

describe("EntregasSection", () => {
  let shell: FakeShell;
  const ES = "/api/admin/estudio/entregas";
  const page = (n: number, search = "") => ({
    items: [
      { Id: 400 + n, Status: "Pendente", formando_nome: search ? `Achado ${search}` : `Formando ${n}`, qtd_fotos: 2 },
    ],
    total: 30,
    totalPages: 2,
    metrics: { pendentes: 5, disponiveis: 4, entregues: 3, expiradas: 1 },
  });
  beforeEach(() => {
    shell = installFakeShell();
    route = (path) => {
      if (path.startsWith(`${ES}?`)) {
        const q = new URLSearchParams(path.split("?")[1]);
        return page(Number(q.get("page")), q.get("search") ?? "");
      }
      const m = /\/entregas\/(\d+)$/.exec(path);
      if (m) return { Id: Number(m[1]), Status: "Pendente", formando_nome: `Aberta ${m[1]}`, fotos: [] };
      return {};
    };
  });
  afterEach(() => {
    vi.useRealTimers();
    shell.uninstall();
  });

  it("typing ana then anab within 300 ms asks once, for anab from the first page", async () => {
    render(
      <Providers>
        <EntregasSection />
      </Providers>,
    );
    await screen.findByText("30 entregas");
    expect(
      within(screen.getByTestId("ent-metrics"))
        .getAllByText(/\d/)
        .map((b) => b.parentElement?.textContent),
    ).toEqual(["5 pendentes", "4 disponíveis", "3 entregues", "1 expiradas"]);
    fireEvent.click(screen.getByRole("button", { name: "2" }));
    await screen.findAllByText("Formando 2");
    const field = screen.getAllByPlaceholderText("Buscar formando…")[1];
    vi.useFakeTimers();
    fireEvent.change(field, { target: { value: "ana" } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.change(field, { target: { value: "anab " } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(listCalls()).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    vi.useRealTimers();
    await screen.findAllByText("Achado anab");
    expect(listCalls()).toEqual([
      `${ES}?page=1&pageSize=24`,
      `${ES}?page=2&pageSize=24`,
      `${ES}?page=1&pageSize=24&search=anab`,
    ]);
  });

  it("the status chip asks from the first page; a finished upload to any delivery and a created delivery reload", async () => {
    let uploads: UploadsApi = idleUploadsApi;
    const { rerender } = render(
      <Providers uploads={uploads}>
        <EntregasSection />
      </Providers>,
    );
    await screen.findByText("30 entregas");
    await waitFor(() => expect(shell.listenerCount("uploader:entrega-created")).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: "2" }));
    await screen.findAllByText("Formando 2");
    fireEvent.click(screen.getByRole("button", { name: "Entregues" }));
    await waitFor(() => expect(listCalls()).toHaveLength(3));
    expect(listCalls()[2]).toBe(`${ES}?page=1&pageSize=24&status=Entregue`);

    uploads = { ...idleUploadsApi, lastUploaded: { kind: "entrega", id: 999, ts: 5 } };
    rerender(
      <Providers uploads={uploads}>
        <EntregasSection />
      </Providers>,
    );
    await waitFor(() => expect(listCalls()).toHaveLength(4));
    uploads = { ...idleUploadsApi, lastUploaded: { kind: "selecao", id: 999, ts: 6 } };
    rerender(
      <Providers uploads={uploads}>
        <EntregasSection />
      </Providers>,
    );
    act(() => shell.deliver("uploader:entrega-created", { id: 777 }));
    await waitFor(() => expect(screen.getByTestId("entrega-aberta").textContent).toBe("Aberta 777"));
    expect(listCalls()).toHaveLength(5);
    // back home without asking again
    fireEvent.click(screen.getByTitle("Página inicial"));
    await screen.findByText("30 entregas");
    expect(listCalls()).toHaveLength(5);
  });

  it("a failed list keeps what was shown", async () => {
    render(
      <Providers>
        <EntregasSection />
      </Providers>,
    );
    await screen.findAllByText("Formando 1");
    route = () => {
      throw new ApiError("Falhou", 500);
    };
    fireEvent.click(screen.getByRole("button", { name: "Pendentes" }));
    await waitFor(() => expect(listCalls()).toHaveLength(2));
    await waitFor(() => expect(screen.getByText("30 entregas")).toBeTruthy());
    expect(screen.getAllByText("Formando 1").length).toBeGreaterThan(0);
  });
});

describe("EntregaView", () => {
  const base = {
    Id: 50,
    Status: "Disponível",
    PermiteDownload: true,
    formando_nome: "Ana",
    fotos: [{ Id: 1, NomeArquivo: "IMG_0001.jpg", TamanhoBytes: 2048, QtdDownloads: 3 }],
  };

  it("a failed download switch flips back and says why; a failed status change keeps the old one", async () => {
    route = (_path, opts) => {
      if (opts?.method === "PUT") throw new ApiError("Erro interno do servidor", 500);
      return base;
    };
    render(
      <Providers>
        <EntregaView entregaId={50} />
      </Providers>,
    );
    await screen.findByText("Download liberado");
    fireEvent.click(screen.getByRole("button", { name: "Bloquear download" }));
    // flipped at once, before the answer
    expect(screen.getByText("Download bloqueado")).toBeTruthy();
    await screen.findByText("Erro interno do servidor");
    expect(screen.getByRole("button", { name: "Bloquear download" })).toBeTruthy();
    expect(screen.getByText("Download liberado")).toBeTruthy();
    expect(calls((_, m) => m === "PUT")).toEqual([["/api/admin/estudio/entregas/50", { permite_download: false }]]);

    fireEvent.change(screen.getByLabelText("Status da entrega"), { target: { value: "Entregue" } });
    await waitFor(() => expect(calls((_, m) => m === "PUT")).toHaveLength(2));
    await waitFor(() => expect(screen.getByLabelText("Status da entrega")).toHaveProperty("disabled", false));
    expect((screen.getByLabelText("Status da entrega") as HTMLSelectElement).value).toBe("Disponível");
  });

  it.each([
    ["no linked selection: neither the stat nor the panel", { SelecaoId: null }, [], null, false],
    [
      "a graduate who chose nothing: 0/0 and no panel",
      { SelecaoId: 9 },
      [{ id: 1, nome_arquivo: "A.jpg", selecionada: 0 }],
      "0/0",
      false,
    ],
    [
      "one of two chosen sent (case and extension ignored)",
      { SelecaoId: 9 },
      [
        { id: 1, nome_arquivo: "img_0001.CR2", selecionada: 1 },
        { id: 2, nome_arquivo: "IMG_0002.jpg", selecionada: true },
      ],
      "1/2",
      true,
    ],
  ])("%s", async (_name, extra, photos, stat, panel) => {
    route = (path) => (path.endsWith("/selecoes/9/fotos") ? photos : { ...base, ...extra });
    render(
      <Providers>
        <EntregaView entregaId={50} />
      </Providers>,
    );
    await screen.findByText("IMG_0001.jpg");
    if (stat) await waitFor(() => expect(screen.getByTestId("ent-selecionadas").textContent).toBe(stat));
    else expect(screen.queryByTestId("ent-selecionadas")).toBeNull();
    expect(screen.queryByTestId("conferencia") !== null).toBe(panel);
    // no public token, no link to copy
    expect(screen.queryByRole("button", { name: /Copiar link/ })).toBeNull();
    expect(screen.getByText("2.0 KB · 3 download(s)")).toBeTruthy();
  });

  it("a finished upload to this delivery loads it again and tells the section", async () => {
    route = () => base;
    const onChanged = vi.fn();
    const view = (uploads: UploadsApi) => (
      <Providers uploads={uploads}>
        <EntregaView entregaId={50} onChanged={onChanged} />
      </Providers>
    );
    const { rerender } = render(view(idleUploadsApi));
    await screen.findByText("IMG_0001.jpg");
    rerender(view({ ...idleUploadsApi, lastUploaded: { kind: "entrega", id: 51, ts: 1 } }));
    rerender(view({ ...idleUploadsApi, lastUploaded: { kind: "entrega", id: 50, ts: 2 } }));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(calls((p) => p === "/api/admin/estudio/entregas/50")).toHaveLength(2);
  });
});

describe("NovaEntregaModal", () => {
  const ag = {
    id: 7,
    formando_nome: "Ana",
    data_agendamento: "2024-03-05",
    hora_inicio: "09:00",
    qtd_participantes: 1,
    qtd_pets: 2,
  };
  const form = { agendamento: ag, dataExpiracao: "", permiteDownload: true, observacoes: "  " };

  it.each([
    [
      "no selection, no expiry, blank notes",
      {},
      {},
      { agendamento_id: 7, status: "Pendente", permite_download: true, data_expiracao: null },
    ],
    [
      "a linked selection, an expiry and notes",
      { selecao_id: 9 },
      { dataExpiracao: "2024-04-01", permiteDownload: false, observacoes: " ok " },
      {
        agendamento_id: 7,
        selecao_id: 9,
        status: "Pendente",
        permite_download: false,
        data_expiracao: "2024-04-01",
        observacoes: "ok",
      },
    ],
  ])("body: %s", (_name, agExtra, change, expected) => {
    expect(deliveryBody({ ...form, ...change, agendamento: { ...ag, ...agExtra } })).toEqual(expected);
  });

  it("summarises the appointment", () => {
    expect(deliverySummary({ ...ag, selecao_id: 9, possui_pcd: 1 }).map(([k, v]) => `${k}: ${v}`)).toEqual([
      "Formando: ANA",
      "Data: 05/03 · 09:00",
      "Pessoas: 1 pessoa",
      "Pets: 2 pets",
      "Acessibilidade: Possui PCD",
      "Seleção: Vinculada · #9",
    ]);
  });

  it("an outside client's appointment is summarised under the client's name", () => {
    expect(deliverySummary({ id: 8, formando_nome: null, nome_externo: "Carla Dias" })[0]).toEqual([
      "Formando",
      "CARLA DIAS",
    ]);
  });

  it("creates from the chosen appointment and hands over the new id; a failure says why and allows again", async () => {
    let fail = true;
    route = (path, opts) => {
      if (path.startsWith("/api/admin/estudio/agendamentos/contagem")) return {};
      if (path.startsWith("/api/admin/estudio/agendamentos")) return [ag];
      if (opts?.method === "POST") {
        if (fail) throw new ApiError("Agendamento já tem entrega", 409);
        return { Id: 88 };
      }
      return {};
    };
    const onCreated = vi.fn();
    render(
      <Providers>
        <NovaEntregaModal onClose={() => {}} onCreated={onCreated} />
      </Providers>,
    );
    const criar = screen.getByRole("button", { name: "Criar entrega" });
    expect(criar).toHaveProperty("disabled", true);
    fireEvent.click(await screen.findByText("ANA"));
    fireEvent.click(screen.getByLabelText("Permitir download das fotos"));
    fireEvent.click(criar);
    await screen.findByText("Agendamento já tem entrega");
    expect(onCreated).not.toHaveBeenCalled();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Criar entrega" }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(88));
    expect(calls((_, m) => m === "POST").map(([, b]) => b)).toEqual([
      { agendamento_id: 7, status: "Pendente", permite_download: false, data_expiracao: null },
      { agendamento_id: 7, status: "Pendente", permite_download: false, data_expiracao: null },
    ]);
    expect(screen.getByText("Entrega criada")).toBeTruthy();
  });
});
