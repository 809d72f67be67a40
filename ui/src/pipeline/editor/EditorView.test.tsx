import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { ToastProvider } from "../../platform/ui/Toast";
import { EditorView } from "./EditorView";
import { ADD_SLICE, EDITOR_STATE_KEY } from "./localEditor";

// the company presets are the backend's; none here
vi.mock("./presets", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./presets")>()),
  listFotoPresets: async () => [],
}));

let shell: FakeShell;
let dialogAnswers: unknown[];

beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
  dialogAnswers = [];
  shell.commands.set("plugin:dialog|open", () => dialogAnswers.shift() ?? null);
  shell.commands.set("authorize_asset_paths", () => null);
  shell.commands.set("read_raw_thumb_data_url", (a) => {
    if (String(a.path).includes("ruim")) throw "Não foi possível decodificar o RAW: formato desconhecido";
    return `data:image/jpeg;base64,${btoa(`${String(a.path)}@${String(a.max)}`)}`;
  });
  shell.commands.set("list_dir_images", (a) => (a.path === "/vazia" ? [] : ["/ens/a.jpg", "/ens/b.jpg", "/ens/c.jpg"]));
  shell.commands.set("read_image_data_url", () => {
    throw "sem imagem no teste";
  });
});
afterEach(() => shell.uninstall());

const mount = () =>
  render(
    <ToastProvider>
      <EditorView />
    </ToastProvider>,
  );

describe("local editor view", () => {
  it("adds a folder, selects its first photo, removes with Delete and keeps the working set", async () => {
    mount();
    screen.getByText("Adicione fotos ou uma pasta para começar a editar.");
    dialogAnswers.push("/ens");
    fireEvent.click(screen.getAllByRole("button", { name: /Adicionar pasta/ })[0]);
    await screen.findByText("3 fotos");
    expect(document.querySelector(".le-thumb.is-selected")?.getAttribute("data-path")).toBe("/ens/a.jpg");
    // the embedded editor reports the local file's failure
    await screen.findByText("sem imagem no teste");
    // the strip shows the shell's previews; the originals are never opened as images
    await waitFor(() => expect(document.querySelectorAll(".le-thumb img")).toHaveLength(3));
    for (const img of document.querySelectorAll(".le-thumb img")) expect(img.getAttribute("src")).toMatch(/^data:/);
    fireEvent.click(document.querySelector('.le-thumb[data-path="/ens/b.jpg"]')!);
    fireEvent.keyDown(window, { key: "Delete" });
    await screen.findByText("2 fotos");
    expect(document.querySelector(".le-thumb.is-selected")?.getAttribute("data-path")).toBe("/ens/c.jpg");
    // stored once the changes settle
    await waitFor(() =>
      expect(JSON.parse(localStorage.getItem(EDITOR_STATE_KEY) ?? "{}")).toMatchObject({
        selectedId: "/ens/c.jpg",
        activeCol: "/ens",
        collections: [{ id: "/ens", name: "ens" }],
      }),
    );
    // the export button waits for an edit
    expect((screen.getByTitle("Exportar as fotos editadas em alta resolução") as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("a folder without images says so; Delete in a text field removes nothing", async () => {
    mount();
    dialogAnswers.push("/vazia");
    fireEvent.click(screen.getAllByRole("button", { name: /Adicionar pasta/ })[0]);
    await screen.findByText("Nenhuma imagem encontrada na pasta.");
    dialogAnswers.push("/ens");
    fireEvent.click(screen.getAllByRole("button", { name: /Adicionar pasta/ })[0]);
    await screen.findByText("3 fotos");
    const input = document.createElement("input");
    document.body.appendChild(input);
    fireEvent.keyDown(input, { key: "Backspace" });
    await waitFor(() => expect(screen.getByText("3 fotos")).toBeTruthy());
    input.remove();
  });

  it("each added photo shows the shell's small preview as soon as it is added, never the original file", async () => {
    mount();
    dialogAnswers.push(["/fotos/a.jpg", "/fotos/b.CR3", "/fotos/ruim.jpg", "/fotos/ruim.nef"]);
    fireEvent.click(screen.getAllByRole("button", { name: /Adicionar fotos/ })[0]);
    await screen.findByText("4 fotos");
    const tile = (path: string) => document.querySelector(`.le-thumb[data-path="${path}"]`)!;
    for (const path of ["/fotos/a.jpg", "/fotos/b.CR3"])
      await waitFor(() =>
        expect(tile(path).querySelector("img")?.getAttribute("src")).toBe(
          `data:image/jpeg;base64,${btoa(`${path}@512`)}`,
        ),
      );
    // a photo the shell cannot preview says which kind of file it is
    await waitFor(() => expect(tile("/fotos/ruim.jpg").querySelector(".is-failed")?.textContent).toBe("JPG"));
    expect(tile("/fotos/ruim.nef").querySelector(".is-failed")?.textContent).toBe("RAW");
    expect(document.querySelectorAll(".le-thumb img")).toHaveLength(2);
  });

  it("a large add arrives in slices and the working set is written once, when it is complete", async () => {
    const writes: string[] = [];
    const setItem = Storage.prototype.setItem;
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k, v) {
      if (k === EDITOR_STATE_KEY) writes.push(v);
      setItem.call(this, k, v);
    });
    try {
      mount();
      const n = ADD_SLICE * 2 + 50;
      dialogAnswers.push(Array.from({ length: n }, (_, i) => `/lote/IMG_${String(i).padStart(4, "0")}.jpg`));
      fireEvent.click(screen.getAllByRole("button", { name: /Adicionar fotos/ })[0]);
      // the first slice is on screen before the rest arrives
      await screen.findByText(`${ADD_SLICE} fotos`);
      await screen.findByText(`${n} fotos`);
      expect(document.querySelector(".le-thumb.is-selected")?.getAttribute("data-path")).toBe("/lote/IMG_0000.jpg");
      await waitFor(() => expect(writes.length).toBeGreaterThan(0));
      expect(writes).toHaveLength(1);
      const stored = JSON.parse(writes[0]);
      expect(stored.photos).toHaveLength(n);
      expect(stored.selectedId).toBe("/lote/IMG_0000.jpg");
    } finally {
      spy.mockRestore();
    }
  });

  it("keeps the strip and the export button above the uploads' errors panel while it floats over the view", async () => {
    const frame = document.createElement("div");
    frame.className = "app-shell";
    document.body.appendChild(frame);
    try {
      render(
        <ToastProvider>
          <EditorView />
        </ToastProvider>,
        { container: frame.appendChild(document.createElement("div")) },
      );
      const view = document.querySelector<HTMLElement>(".local-editor")!;
      expect(view.style.paddingBottom).toBe("");
      const panel = document.createElement("div");
      panel.className = "upload-errors";
      panel.style.position = "fixed";
      panel.style.bottom = "20px";
      Object.defineProperty(panel, "offsetHeight", { configurable: true, get: () => 132 });
      await act(async () => {
        frame.appendChild(panel);
      });
      await waitFor(() => expect(view.style.paddingBottom).toBe(`${132 + 20 + 8}px`));
      await act(async () => {
        panel.remove();
      });
      await waitFor(() => expect(view.style.paddingBottom).toBe(""));
      // a panel at the window's foot, in the flow, takes its own room: no second offset
      const inFlow = document.createElement("div");
      inFlow.className = "upload-errors";
      inFlow.style.position = "relative";
      Object.defineProperty(inFlow, "offsetHeight", { configurable: true, get: () => 132 });
      await act(async () => {
        frame.appendChild(inFlow);
      });
      await new Promise((r) => setTimeout(r, 50));
      expect(view.style.paddingBottom).toBe("");
    } finally {
      frame.remove();
    }
  });
});
