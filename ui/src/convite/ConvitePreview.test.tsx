import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newConviteLayout } from "./model";

const renders: { dpi: number; resolve: (c: HTMLCanvasElement) => void; reject: (e: unknown) => void }[] = [];
vi.mock("./render", () => ({
  renderConvite: (_l: unknown, _i: unknown, o: { dpi: number }) =>
    new Promise<HTMLCanvasElement>((resolve, reject) => renders.push({ dpi: o.dpi, resolve, reject })),
}));

import { ConvitePreview } from "./ConvitePreview";

const drawn: unknown[] = [];
beforeEach(() => {
  vi.useFakeTimers();
  renders.length = 0;
  drawn.length = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => ({
    drawImage: (c: unknown) => drawn.push(c),
  })) as never);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function canvasOf(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

describe("ConvitePreview", () => {
  it("debounces changes, keeps only the latest render, and shows failures", async () => {
    const layout = newConviteLayout(null, null);
    const onRendered = vi.fn();
    const view = render(<ConvitePreview template={layout} maxPx={100} onRendered={onRendered} />);
    view.rerender(<ConvitePreview template={layout} maxPx={200} onRendered={onRendered} />);
    await act(async () => vi.advanceTimersByTime(49));
    expect(renders).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(renders).toHaveLength(1);
    view.rerender(<ConvitePreview template={layout} maxPx={300} onRendered={onRendered} />);
    await act(async () => vi.advanceTimersByTime(50));
    expect(renders).toHaveLength(2);
    expect(renders[1].dpi).toBeGreaterThan(renders[0].dpi);

    // the older render finishing late is ignored
    await act(async () => renders[0].resolve(canvasOf(5, 5)));
    expect(onRendered).not.toHaveBeenCalled();
    const latest = canvasOf(30, 40);
    await act(async () => renders[1].resolve(latest));
    const shown = view.container.querySelector<HTMLCanvasElement>(".convite-preview > canvas.convite-preview__canvas")!;
    expect([shown.width, shown.height]).toEqual([30, 40]);
    expect(drawn).toEqual([latest]);
    expect(onRendered).toHaveBeenCalledWith(shown);

    view.rerender(<ConvitePreview template={{ ...layout }} maxPx={300} onRendered={onRendered} />);
    await act(async () => vi.advanceTimersByTime(50));
    await act(async () => renders[2].reject(new Error("Canvas indisponível.")));
    expect(view.container.querySelector(".convite-preview__erro")?.textContent).toBe("Canvas indisponível.");
    view.rerender(<ConvitePreview template={{ ...layout }} maxPx={300} onRendered={onRendered} />);
    await act(async () => vi.advanceTimersByTime(50));
    await act(async () => renders[3].reject("x"));
    expect(view.container.querySelector(".convite-preview__erro")?.textContent).toBe("Falha ao desenhar o convite.");
    view.rerender(<ConvitePreview template={{ ...layout }} maxPx={300} onRendered={onRendered} />);
    await act(async () => vi.advanceTimersByTime(50));
    await act(async () => renders[4].resolve(canvasOf(1, 1)));
    expect(view.container.querySelector(".convite-preview__erro")).toBeNull();
  });
});
