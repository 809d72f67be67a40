import { Profiler } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "./api";
import { ProducaoView } from "./ProducaoView";

vi.mock("./api", async (importOriginal) => {
  const real = await importOriginal<typeof import("./api")>();
  return Object.fromEntries(Object.keys(real).map((k) => [k, vi.fn()]));
});
const k = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  k.getKanbanBoard.mockResolvedValue({
    colunas: [{ id: 1, nome: "Fila", cor: "#3b82f6", recebe_selecao: 1, finaliza_selecao: 0 }],
    selecoes: [
      { selecao_id: 11, coluna_id: 1, ordem: 0 },
      { selecao_id: 12, coluna_id: 1, ordem: 1 },
    ],
  } as never);
  k.getDeliveryConfig.mockResolvedValue({ config: [] } as never);
  k.getColumnCards.mockResolvedValue({
    selecoes: [
      { id: 11, formando_nome: "Larissa Nogueira", formando_avatar: "/avatars/larissa.png", status: "Concluida" },
      { id: 12, formando_nome: "Bruno Carvalho", formando_avatar: null, status: "Concluida" },
    ],
  } as never);
});

describe("the board at rest", () => {
  it("renders nothing more and asks for no frames or timers once loaded", async () => {
    let commits = 0;
    render(
      <ToastProvider>
        <Profiler id="board" onRender={() => (commits += 1)}>
          <ProducaoView />
        </Profiler>
      </ToastProvider>,
    );
    await screen.findByText("Larissa Nogueira");
    await waitFor(() => expect(screen.queryByTitle("Carregando dados das seleções")).toBeNull());
    const settled = commits;
    const frames = vi.spyOn(window, "requestAnimationFrame");
    const intervals = vi.spyOn(window, "setInterval");
    const timeouts = vi.spyOn(window, "setTimeout");
    await new Promise((r) => setTimeout(r, 200));
    expect(commits).toBe(settled);
    expect(frames).not.toHaveBeenCalled();
    expect(intervals).not.toHaveBeenCalled();
    expect(timeouts.mock.calls.length).toBeLessThanOrEqual(1); // the wait above
    expect(document.querySelectorAll(".kb-card .spinner, .kb-card .skeleton")).toHaveLength(0);
  });
});
