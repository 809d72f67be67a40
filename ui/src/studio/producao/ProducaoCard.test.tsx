import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { Profiler } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../platform/ui/Toast";
import * as api from "./api";
import { AVATAR_PX, CardAvatar } from "./ProducaoCard";
import { ProducaoView } from "./ProducaoView";

vi.mock("./api", async (importOriginal) => {
  const real = await importOriginal<typeof import("./api")>();
  return Object.fromEntries(Object.keys(real).map((k) => [k, vi.fn()]));
});
const k = vi.mocked(api);

const css = readFileSync(resolve(__dirname, "producao.css"), "utf8");
/** The declarations of the rule whose selector list is exactly `selector`. */
function rule(selector: string): string {
  const at = css.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no rule ${selector}`);
  return css.slice(at, css.indexOf("}", at));
}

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

  it("paints the avatar picture into a canvas and keeps no image element on the card", async () => {
    const drawn: unknown[][] = [];
    const getContext = vi
      .spyOn(HTMLCanvasElement.prototype, "getContext")
      .mockImplementation(() => ({ clearRect: () => {}, drawImage: (...a: unknown[]) => drawn.push(a) }) as never);
    const loads: { src: string; fail: boolean }[] = [];
    class FakeImage {
      naturalWidth = 120;
      naturalHeight = 80;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(v: string) {
        const fail = v.includes("quebrado");
        loads.push({ src: v, fail });
        setTimeout(() => (fail ? this.onerror?.() : this.onload?.()), 0);
      }
    }
    vi.stubGlobal("Image", FakeImage);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const { container, rerender } = render(<CardAvatar nome="Larissa Nogueira" avatar="/avatars/larissa.png" />);
      expect(container.textContent).toBe("LN"); // initials until the picture is painted
      await waitFor(() => expect(container.querySelector("canvas")?.hidden).toBe(false));
      expect(container.textContent).toBe("");
      expect(container.querySelector("img")).toBeNull();
      const canvas = container.querySelector("canvas") as HTMLCanvasElement;
      expect(canvas.width).toBe(canvas.height);
      expect(canvas.width % AVATAR_PX).toBe(0);
      // the centred square of a 120 × 80 picture, scaled to the whole canvas
      expect(drawn).toHaveLength(1);
      expect(drawn[0].slice(1)).toEqual([20, 0, 80, 80, 0, 0, canvas.width, canvas.height]);
      expect(loads.map((l) => l.src)).toEqual([expect.stringMatching(/\/avatars\/larissa\.png$/)]);

      // a picture that does not load leaves the initials; no address leaves them without a load
      rerender(<CardAvatar nome="Bruno Carvalho" avatar="/avatars/quebrado.png" />);
      await waitFor(() => expect(warn).toHaveBeenCalled());
      expect(container.textContent).toBe("BC");
      expect(container.querySelector("canvas")?.hidden).toBe(true);
      rerender(<CardAvatar nome="Bruno Carvalho" avatar={null} />);
      expect(container.querySelector("canvas")).toBeNull();
      expect(container.textContent).toBe("BC");
      expect(loads).toHaveLength(2);
    } finally {
      getContext.mockRestore();
      warn.mockRestore();
      vi.unstubAllGlobals();
    }
    // nothing on the card is animated
    expect(rule(".kb-card__avatar")).not.toMatch(/animation|transition/);
    expect(rule(".kb-card__pic")).not.toMatch(/animation|transition/);
    expect(rule(".kb-card")).not.toMatch(/animation|transition/);
  });
});
