import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { ToastProvider } from "../../platform/ui/Toast";
import { EditorView } from "./EditorView";
import { EDITOR_STATE_KEY } from "./localEditor";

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
    expect(shell.calls.find((c) => c.cmd === "authorize_asset_paths")?.args).toEqual({
      paths: ["/ens/a.jpg", "/ens/b.jpg", "/ens/c.jpg"],
    });
    fireEvent.click(document.querySelector('.le-thumb[data-path="/ens/b.jpg"]')!);
    fireEvent.keyDown(window, { key: "Delete" });
    await screen.findByText("2 fotos");
    expect(document.querySelector(".le-thumb.is-selected")?.getAttribute("data-path")).toBe("/ens/c.jpg");
    const stored = JSON.parse(localStorage.getItem(EDITOR_STATE_KEY)!);
    expect(stored).toMatchObject({
      selectedId: "/ens/c.jpg",
      activeCol: "/ens",
      collections: [{ id: "/ens", name: "ens" }],
    });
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
});
