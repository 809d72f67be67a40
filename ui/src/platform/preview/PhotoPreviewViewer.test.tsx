import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { installFakeWindows, type FakeWindows } from "../../test/fakeWindows";
import type { PreviewActions } from "./actions";
import { MEASURE_FAILED_CAPTION, PhotoPreviewViewer } from "./PhotoPreviewViewer";

let fw: FakeWindows;
let shell: FakeShell;
let channels: Map<number, (r: unknown) => void>;
/** Pending download_image calls, by url: resolve with a path or reject with a message. */
let downloads: Map<string, { resolve: (path: string) => void; reject: (m: string) => void; channel: number }>;

beforeEach(() => {
  shell = installFakeShell();
  fw = installFakeWindows("child-preview");
  channels = new Map();
  downloads = new Map();
  const ipc = window.__KESTRO_IPC__!;
  ipc.registerChannel = (id, cb) => channels.set(id, cb);
  ipc.unregisterChannel = (id) => channels.delete(id);
  shell.commands.set(
    "download_image",
    (args) =>
      new Promise((resolve, reject) => {
        const channel = Number(JSON.parse(JSON.stringify(args.onProgress)).split(":")[1]);
        downloads.set(String(args.url), { resolve: (path) => resolve({ path, bytes: 1 }), reject, channel });
      }),
  );
});
afterEach(() => {
  vi.useRealTimers();
  fw.uninstall();
  shell.uninstall();
});

const SEARCH =
  "?view=photo-preview&url=https%3A%2F%2Fcdn.test%2Fa.jpg&nome=A.jpg&fotoId=7&galeriaId=201&provider=local&faceCount=1";

function actionsSpy(over: Partial<PreviewActions> = {}) {
  return {
    downloadFileTo: vi.fn(async () => true),
    indexPhotoFaces: vi.fn(async () => ({ facesIndexed: 2 })),
    deletePhotoByProvider: vi.fn(async () => ({})),
    ...over,
  };
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

async function showLoaded(search = SEARCH, actions = actionsSpy()) {
  render(<PhotoPreviewViewer search={search} actions={actions} />);
  await flush();
  const url = new URLSearchParams(search).get("url")!;
  await act(async () => downloads.get(url)!.resolve(`/cache/${url.slice(-5)}`));
  return actions;
}

describe("showing the photo", () => {
  it("shows progress, an indeterminate bar while the size is unknown, then the cached file", async () => {
    render(<PhotoPreviewViewer search={SEARCH} actions={actionsSpy()} />);
    await flush();
    const d = downloads.get("https://cdn.test/a.jpg")!;
    expect(screen.getByRole("status").textContent).toContain("0%");
    act(() => channels.get(d.channel)!({ downloaded: 100, total: 0, speed: 250_000 }));
    expect(screen.getByText("…")).toBeTruthy();
    expect(screen.getByText("2.0 Mbps")).toBeTruthy();
    expect(document.querySelector(".update-bar__fill")!.getAttribute("data-indeterminate")).toBe("true");
    act(() => channels.get(d.channel)!({ downloaded: 50, total: 200, speed: 0 }));
    expect(screen.getByText("25%")).toBeTruthy();
    expect((document.querySelector(".update-bar__fill") as HTMLElement).style.width).toBe("25%");
    await act(async () => d.resolve("/cache/a b.jpg"));
    expect(screen.getByRole("img", { name: "A.jpg" }).getAttribute("src")).toBe(
      "asset://localhost/%2Fcache%2Fa%20b.jpg",
    );
    expect(screen.queryByText(MEASURE_FAILED_CAPTION)).toBeNull();
    expect(fw.ops).toContain('child-preview.setTitle("A.jpg")');
  });

  it("falls back to the address itself with the caption when the download fails", async () => {
    render(<PhotoPreviewViewer search={SEARCH} actions={actionsSpy()} />);
    await flush();
    await act(async () => downloads.get("https://cdn.test/a.jpg")!.reject("HTTP 500"));
    expect(screen.getByRole("img", { name: "A.jpg" }).getAttribute("src")).toBe("https://cdn.test/a.jpg");
    expect(document.querySelector(".pv__caption")!.textContent).toBe(MEASURE_FAILED_CAPTION);
  });

  it("takes another window's photo, drops the late answer for the old one and resets the zoom", async () => {
    render(<PhotoPreviewViewer search={SEARCH} actions={actionsSpy()} />);
    await flush();
    act(() =>
      shell.deliver("uploader:preview-set", {
        url: "https://cdn.test/b.jpg",
        nome: "B.jpg",
        fotoId: 8,
        galeriaId: 201,
        provider: "s3",
        faceCount: null,
      }),
    );
    await flush();
    await act(async () => downloads.get("https://cdn.test/b.jpg")!.resolve("/cache/b.jpg"));
    await act(async () => downloads.get("https://cdn.test/a.jpg")!.resolve("/cache/a.jpg"));
    expect(screen.getByRole("img", { name: "B.jpg" }).getAttribute("src")).toBe("asset://localhost/%2Fcache%2Fb.jpg");
    expect(screen.queryByText(/rosto/)).toBeNull();
    expect(fw.ops).toContain('child-preview.setTitle("B.jpg")');
    fireEvent.keyDown(window, { key: "+" });
    expect(screen.getByTitle("Encaixar (0)").textContent).toContain("140%");
    act(() => shell.deliver("uploader:preview-set", { url: "https://cdn.test/c.jpg" }));
    await flush();
    await act(async () => downloads.get("https://cdn.test/c.jpg")!.resolve("/cache/c.jpg"));
    expect(screen.getByTitle("Encaixar (0)").textContent).toContain("100%");
    expect(fw.ops).toContain('child-preview.setTitle("Foto")');
    // no photo id: no action bar
    expect(screen.queryByText("Excluir")).toBeNull();
  });

  it("outside the shell shows the address at once and cannot save", async () => {
    fw.uninstall();
    shell.uninstall();
    render(<PhotoPreviewViewer search={SEARCH} actions={actionsSpy()} />);
    expect(screen.getByRole("img", { name: "A.jpg" }).getAttribute("src")).toBe("https://cdn.test/a.jpg");
    expect((screen.getByTitle("Salvar a foto em alta no computador") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTitle("Minimizar")).toBeNull();
  });
});

describe("zoom controls and keys", () => {
  it("steps by 1.4 up to 800 % and down to 100 %, fits, and closes on Escape", async () => {
    await showLoaded();
    const minus = screen.getByTitle("Diminuir (−)");
    const plus = screen.getByTitle("Aumentar (+)");
    const pct = screen.getByTitle("Encaixar (0)");
    expect((minus as HTMLButtonElement).disabled).toBe(true);
    for (let i = 0; i < 8; i++) fireEvent.click(plus);
    expect(pct.textContent).toContain("800%");
    expect((plus as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "=" });
    expect(pct.textContent).toContain("800%");
    fireEvent.keyDown(window, { key: "_" });
    expect(pct.textContent).toContain("571%");
    fireEvent.keyDown(window, { key: "0" });
    expect(pct.textContent).toContain("100%");
    fireEvent.doubleClick(screen.getByTestId("pv-stage"), { clientX: 10, clientY: 10 });
    expect(pct.textContent).toContain("250%");
    fireEvent.doubleClick(screen.getByTestId("pv-stage"));
    expect(pct.textContent).toContain("100%");
    // presses on the bars do not reach the stage
    fireEvent.doubleClick(pct);
    expect(pct.textContent).toContain("100%");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(fw.ops).toContain("child-preview.close()");
  });

  it("zooms with the wheel and stops the page from scrolling", async () => {
    await showLoaded();
    const stage = screen.getByTestId("pv-stage");
    const wheel = new WheelEvent("wheel", { deltaY: -200, clientX: 5, clientY: 5, bubbles: true, cancelable: true });
    act(() => void stage.dispatchEvent(wheel));
    expect(wheel.defaultPrevented).toBe(true);
    expect(screen.getByTitle("Encaixar (0)").textContent).toContain(`${Math.round(Math.exp(0.3) * 100)}%`);
  });
});

describe("actions", () => {
  it("saves the full-resolution address under the photo's name; a failure shows its message", async () => {
    const actions = await showLoaded(
      "?view=photo-preview&url=https%3A%2F%2Fcdn.test%2Ft.jpg&fotoId=9",
      actionsSpy({ downloadFileTo: vi.fn().mockRejectedValueOnce("HTTP 403").mockResolvedValue(true) }),
    );
    await act(async () => fireEvent.click(screen.getByText("Baixar em alta")));
    expect(actions.downloadFileTo).toHaveBeenLastCalledWith("https://cdn.test/t.jpg", "foto.jpg");
    expect(screen.getByText("HTTP 403")).toBeTruthy();
  });

  it("re-reads the faces, updates the badge, tells the gallery and clears the status after 6 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const actions = await showLoaded();
    expect(screen.getByTitle("1 rosto(s) indexado(s) no acervo facial").textContent).toContain("1 rosto");
    await act(async () => fireEvent.click(screen.getByText("Releitura da facial")));
    expect(actions.indexPhotoFaces).toHaveBeenCalledWith(7, true);
    expect(screen.getByRole("status").textContent).toContain("2 rostos");
    expect(screen.getByTitle("2 rosto(s) indexado(s) no acervo facial").textContent).toContain("2 rostos");
    expect(shell.emitted).toContainEqual({ event: "uploader:facial-changed", payload: { galeriaId: 201 } });
    await act(async () => vi.advanceTimersByTime(5900));
    expect(screen.getByText("2 rostos", { selector: ".pv__status" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(200));
    expect(screen.queryByText("2 rostos", { selector: ".pv__status" })).toBeNull();
  });

  it.each([
    [{ facesIndexed: 0 }, "Nenhum rosto encontrado", 0],
    [{ faces: [{}, {}, {}] }, "3 rostos", 3],
    [{ faces: [{}] }, "1 rosto", 1],
    [{}, "Nenhum rosto encontrado", 0],
  ])("a reading answering %o shows %s", async (answer, text, badge) => {
    await showLoaded(SEARCH, actionsSpy({ indexPhotoFaces: vi.fn(async () => answer) }));
    await act(async () => fireEvent.click(screen.getByText("Releitura da facial")));
    expect(screen.getByText(text, { selector: ".pv__status" })).toBeTruthy();
    const title =
      badge === 0 ? "Nenhum rosto indexado para esta foto" : `${badge} rosto(s) indexado(s) no acervo facial`;
    expect(screen.getByTitle(title)).toBeTruthy();
  });

  it("a failed reading shows the error's message, or the fallback", async () => {
    await showLoaded(
      SEARCH,
      actionsSpy({
        indexPhotoFaces: vi.fn().mockRejectedValueOnce(new Error("Sem créditos")).mockRejectedValueOnce({}),
      }),
    );
    await act(async () => fireEvent.click(screen.getByText("Releitura da facial")));
    expect(screen.getByText("Sem créditos")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Releitura da facial")));
    expect(screen.getByText("Falha na releitura")).toBeTruthy();
  });

  it("a first press on Excluir arms for 5 s and deletes nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const actions = await showLoaded();
    await act(async () => fireEvent.click(screen.getByText("Excluir")));
    expect(screen.getByText("Confirmar exclusão").closest("button")!.classList.contains("is-confirming")).toBe(true);
    await act(async () => vi.advanceTimersByTime(4900));
    expect(screen.getByText("Confirmar exclusão")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(200));
    expect(screen.getByText("Excluir")).toBeTruthy();
    expect(actions.deletePhotoByProvider).not.toHaveBeenCalled();
  });

  it("a double click does not delete; a later second press deletes by the provider, tells the gallery and closes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const actions = await showLoaded();
    const button = () => screen.getByTitle("Exclui a foto do acervo e do armazenamento");
    await act(async () => fireEvent.click(button()));
    await act(async () => vi.advanceTimersByTime(200));
    await act(async () => fireEvent.click(button()));
    expect(actions.deletePhotoByProvider).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(600));
    await act(async () => fireEvent.click(button()));
    expect(actions.deletePhotoByProvider).toHaveBeenCalledWith({ id: 7, storage_provider: "local" }, "local");
    expect(shell.emitted).toContainEqual({ event: "uploader:foto-removida", payload: { galeriaId: 201, fotoId: 7 } });
    expect(fw.ops).toContain("child-preview.close()");
  });

  it("a failed deletion disarms and shows the message; the window stays", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    await showLoaded(
      SEARCH,
      actionsSpy({ deletePhotoByProvider: vi.fn().mockRejectedValue(new Error("Foto não encontrada.")) }),
    );
    const button = () => screen.getByTitle("Exclui a foto do acervo e do armazenamento");
    await act(async () => fireEvent.click(button()));
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText("Foto não encontrada.")).toBeTruthy();
    expect(button().textContent).toContain("Excluir");
    expect(fw.ops).not.toContain("child-preview.close()");
    expect(shell.emitted.some((e) => e.event === "uploader:foto-removida")).toBe(false);
  });
});
