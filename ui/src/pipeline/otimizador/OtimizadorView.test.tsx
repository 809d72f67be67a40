import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { ToastProvider } from "../../platform/ui/Toast";
import { OtimizadorView } from "./OtimizadorView";

let shell: FakeShell;
let pending: { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[];

const result = (skipped = false) => ({
  originalSize: 2_000_000,
  newSize: skipped ? 2_000_000 : 1_200_000,
  qualityUsed: 84,
  savedPct: skipped ? 0 : 40,
  skipped,
  width: 6000,
  height: 4000,
});

beforeEach(() => {
  shell = installFakeShell();
  pending = [];
  shell.commands.set("plugin:dialog|open", () => "/fotos");
  shell.commands.set("authorize_asset_paths", () => null);
  shell.commands.set("list_dir_images", () => [
    ...Array.from({ length: 8 }, (_, i) => `/fotos/f${i}.jpg`),
    "/fotos/a.png",
    "/fotos/b.png",
  ]);
  shell.commands.set(
    "optimize_image",
    (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })),
  );
  shell.commands.set("cancel_optimize", (args) => {
    const p = pending.find((x) => x.args.jobId === args.jobId);
    p?.reject("Otimização cancelada");
    return null;
  });
});
afterEach(() => shell.uninstall());

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd);

async function withFolder() {
  render(
    <ToastProvider>
      <OtimizadorView />
    </ToastProvider>,
  );
  fireEvent.click(screen.getByRole("button", { name: "Adicionar pasta" }));
  await screen.findByText("2 arquivo(s) ignorado(s) — só JPEG é otimizado.");
  await screen.findByText("f7.jpg");
}

describe("optimiser view", () => {
  it("adds the folder's JPEGs, runs three at a time and shows the saving", async () => {
    await withFolder();
    expect(document.querySelectorAll(".otim-item--pending")).toHaveLength(8);
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    await waitFor(() => expect(pending).toHaveLength(3));
    expect(pending[0].args).toMatchObject({
      inputPath: "/fotos/f0.jpg",
      outputPath: "/fotos/f0_otim.jpg",
      options: { mode: "ssim", ssimTarget: 0.99, minQuality: 50, maxQuality: 92, keepMetadata: true },
    });
    expect((screen.getByRole("button", { name: "Máxima" }) as HTMLButtonElement).disabled).toBe(true);
    for (let i = 0; i < 8; i++) {
      await waitFor(() => expect(pending.length).toBeGreaterThan(0));
      const p = pending.shift()!;
      await act(async () => p.resolve(result(p.args.inputPath === "/fotos/f3.jpg")));
    }
    await screen.findByRole("button", { name: /Otimizar/ });
    expect(calls("optimize_image")).toHaveLength(8);
    const summary = screen.getByTestId("otim-summary");
    expect(summary.textContent).toContain("8/8 processadas");
    expect(summary.textContent).toContain("−5.3 MB (35%)");
    expect(summary.textContent).toContain("1 já otimizada(s)");
    const skipped = document.querySelector('.otim-item--skipped [class="otim-item__line"]')!;
    expect(skipped.textContent).toBe("1.9 MB → 1.9 MB · já otimizada · q84 · 6000×4000");
  });

  it("cancelling with 3 running and 5 waiting leaves all pending", async () => {
    await withFolder();
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    await waitFor(() => expect(pending).toHaveLength(3));
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    await screen.findByText("Otimização interrompida.");
    expect(calls("cancel_optimize")).toHaveLength(3);
    expect(calls("optimize_image")).toHaveLength(3);
    expect(document.querySelectorAll(".otim-item--pending")).toHaveLength(8);
  });

  it("'Substituir' calls nothing before the confirmation is accepted", async () => {
    await withFolder();
    fireEvent.click(screen.getByRole("button", { name: "Substituir" }));
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain('Prefira "Outra pasta" ou "Ao lado" se quiser manter os originais.');
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancelar" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls("optimize_image")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Substituir e otimizar" }));
    await waitFor(() => expect(pending).toHaveLength(3));
    expect(pending[0].args).toMatchObject({ inputPath: "/fotos/f0.jpg", outputPath: "/fotos/f0.jpg" });
  });

  it("'Outra pasta' needs a folder, and the photos' own folder asks before writing over them", async () => {
    await withFolder();
    fireEvent.click(screen.getByRole("button", { name: "Outra pasta" }));
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    await screen.findByText("Escolha a pasta de destino primeiro.");
    fireEvent.click(screen.getByRole("button", { name: "Escolher pasta de destino…" }));
    await screen.findByText("/fotos"); // the dialog answers the photos' own folder
    fireEvent.click(screen.getByRole("button", { name: /Otimizar \(8\)/ }));
    await screen.findByRole("dialog");
    expect(calls("optimize_image")).toHaveLength(0);
  });

  it("rows show small previews made by the shell, each asked once, never the original file", async () => {
    shell.commands.set("list_dir_images", () => ["/mini/a.jpg", "/mini/b.jpg", "/mini/c.jpg"]);
    shell.commands.set("read_raw_thumb_data_url", (args) => {
      if (args.path === "/mini/b.jpg") throw new Error("Não foi possível decodificar o RAW: corrompido");
      return `data:image/jpeg;base64,${String(args.path)}`;
    });
    const view = render(
      <ToastProvider>
        <OtimizadorView />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Adicionar pasta" }));
    await waitFor(() => expect(document.querySelectorAll("img.otim-item__thumb")).toHaveLength(2));
    const row = (name: string) => document.querySelector(`[data-path="/mini/${name}"] .otim-item__thumb`)!;
    expect(row("a.jpg").getAttribute("src")).toBe("data:image/jpeg;base64,/mini/a.jpg");
    expect(row("b.jpg").tagName).toBe("SPAN"); // undecodable: an empty frame
    expect(calls("read_raw_thumb_data_url").map((c) => c.args)).toEqual(
      ["a", "b", "c"].map((n) => ({ path: `/mini/${n}.jpg`, max: 96 })),
    );
    // the section shown again reuses what was made
    view.unmount();
    render(
      <ToastProvider>
        <OtimizadorView />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Adicionar pasta" }));
    await waitFor(() => expect(document.querySelectorAll("img.otim-item__thumb")).toHaveLength(2));
    expect(calls("read_raw_thumb_data_url")).toHaveLength(3);
    expect(calls("authorize_asset_paths")).toHaveLength(0);
  });
});
