import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiCredentials } from "../platform/api";
import { streamingBase } from "../platform/config";
import { ToastProvider } from "../platform/ui/Toast";
import type { Channel } from "../platform/shell/core";
import { installFakeShell, type FakeShell } from "../test/fakeShell";
import type { LtvPackageResult, LtvProbe } from "./commands";
import { LtvUploadView } from "./LtvUploadView";

// The window this page runs in: its close-request handlers and whether it was destroyed.
const win = vi.hoisted(() => ({
  handlers: [] as Array<(e: { preventDefault(): void }) => void>,
  destroyed: 0,
}));
vi.mock("../platform/shell/window", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../platform/shell/window")>()),
  getCurrentWindow: () => ({
    onCloseRequested: async (h: (e: { preventDefault(): void }) => void) => {
      win.handlers.push(h);
      return () => win.handlers.splice(win.handlers.indexOf(h), 1);
    },
    destroy: async () => {
      win.destroyed += 1;
    },
  }),
}));

/** A close asked by the window manager: true when the page let the window go. */
function closeWindow(): boolean {
  let prevented = false;
  for (const h of [...win.handlers]) h({ preventDefault: () => (prevented = true) });
  return !prevented;
}

const probe: LtvProbe = {
  durationSeconds: 12,
  width: 1280,
  height: 720,
  fps: 30,
  videoCodec: "h264",
  audioCodec: "aac",
  formatName: "mov,mp4",
  sizeBytes: 5000,
};
const pkg: LtvPackageResult = {
  dir: "/data/ltv-package/v1",
  files: ["720p/playlist.m3u8", "720p/segment_0000.ts"],
  renditions: [{ label: "720p", sizeBytes: 900 }],
  durationSeconds: 12,
  width: 1280,
  height: 720,
  fps: 30,
  hasPoster: false,
  totalBytes: 900,
};

function json(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), { status });
}

describe("LtvUploadView", () => {
  let shell: FakeShell;
  let releasePackage: (r: LtvPackageResult) => void;

  beforeEach(() => {
    win.handlers.length = 0;
    win.destroyed = 0;
    setApiCredentials({ token: "t", tenantId: 1 });
    shell = installFakeShell();
    shell.commands.set("ltv_media_tools", () => ({
      ffmpeg: "/usr/bin/ffmpeg",
      ffprobe: "/usr/bin/ffprobe",
      managed: false,
      managedVersion: null,
      versionLabel: "ffmpeg 6",
      platform: "linux-x86_64",
    }));
    shell.commands.set("plugin:dialog|open", () => "/videos/Baile.mp4");
    shell.commands.set("ltv_file_size", () => 5000);
    shell.commands.set("ltv_probe", () => probe);
    shell.commands.set(
      "ltv_package",
      (args) =>
        new Promise<LtvPackageResult>((resolve) => {
          releasePackage = (r) => {
            const done = {
              stage: "done",
              percent: 100,
              stagePercent: 100,
              stepIndex: 2,
              stepTotal: 2,
              fps: null,
              speed: null,
              bitrateKbps: null,
              bytesWritten: null,
            };
            (args.onProgress as Channel<unknown>).onmessage(done);
            resolve(r);
          };
        }),
    );
    shell.commands.set("ltv_cleanup_package", () => null);
    shell.commands.set("log_line", () => null);
    window.fetch = vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input);
      if (url.startsWith(`${streamingBase}/api/videos/package/init`)) {
        return json({
          videoId: "v1",
          storagePrefix: "p",
          recipe: { codec: "h264", segmentSeconds: 2, renditions: [{ label: "720p" }] },
        });
      }
      if (url.includes("/categorias")) return json({ categorias: [] });
      if (url.includes("/turmas")) return json({ data: [] });
      return json({ message: "inesperado" }, 500);
    }) as typeof fetch;
  });
  afterEach(() => {
    shell.uninstall();
    setApiCredentials(null);
  });

  async function startRun(onClose = vi.fn()) {
    render(
      <ToastProvider>
        <LtvUploadView display="window" onClose={onClose} onDone={vi.fn()} />
      </ToastProvider>,
    );
    await screen.findByText("Componentes de mídia prontos");
    fireEvent.click(screen.getByText("Arraste o vídeo ou clique para escolher"));
    await screen.findByText("O vídeo está no padrão");
    expect((screen.getByPlaceholderText("Título do vídeo") as HTMLInputElement).value).toBe("Baile");
    fireEvent.click(screen.getByRole("button", { name: /Converter e enviar/ }));
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === "ltv_package")).toBe(true));
    return onClose;
  }

  const leaveIsHeld = () => {
    const e = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  };

  it("asks before leaving while running; a cancel returns to the form and removes the package", async () => {
    await startRun();
    expect(leaveIsHeld()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar envio" }));
    await act(async () => releasePackage(pkg));
    await screen.findByText("Envio cancelado.");
    await screen.findByRole("button", { name: /Converter e enviar/ });
    expect(shell.calls.filter((c) => c.cmd === "ltv_cleanup_package").map((c) => c.args)).toEqual([{ dir: pkg.dir }]);
    expect(leaveIsHeld()).toBe(false);
  });

  it("closing the window while running asks first: staying keeps the run, leaving cancels it, removes the package and closes", async () => {
    expect(closeWindow()).toBe(true); // nothing running yet: nothing to ask
    await startRun();
    await waitFor(() => expect(win.handlers).toHaveLength(1));
    act(() => void expect(closeWindow()).toBe(false));
    fireEvent.click(await screen.findByRole("button", { name: "Continuar enviando" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Cancelar envio" })).toBeTruthy();
    expect(win.destroyed).toBe(0);

    act(() => void closeWindow());
    fireEvent.click(await screen.findByRole("button", { name: "Cancelar envio e fechar" }));
    await act(async () => releasePackage(pkg));
    await waitFor(() => expect(win.destroyed).toBe(1));
    expect(shell.calls.filter((c) => c.cmd === "ltv_cleanup_package").map((c) => c.args)).toEqual([{ dir: pkg.dir }]);
    expect(shell.calls.some((c) => c.cmd === "ltv_put_file")).toBe(false);
    expect(win.handlers).toHaveLength(0);
  });

  it.each([
    ["an empty file", 0, () => probe, "O arquivo de vídeo está vazio: escolha outro.", false],
    [
      "a file ffprobe cannot read",
      5000,
      () => {
        throw "Não foi possível analisar o MP4. tentativa normal: /usr/bin/ffprobe falhou: /videos/Baile.mp4: Invalid data found when processing input || recuperação: /usr/bin/ffprobe falhou: /videos/Baile.mp4: Invalid data found when processing input";
      },
      "Não foi possível conferir o arquivo: a conversão será tentada assim mesmo.",
      true,
    ],
    ["a file that reads", 5000, () => probe, "Pronto para converter e enviar", true],
  ])("the state line follows the probe: %s", async (_case, size, answer, line, enabled) => {
    shell.commands.set("ltv_file_size", () => size);
    shell.commands.set("ltv_probe", answer);
    render(
      <ToastProvider>
        <LtvUploadView display="window" onClose={vi.fn()} onDone={vi.fn()} />
      </ToastProvider>,
    );
    await screen.findByText("Componentes de mídia prontos");
    fireEvent.click(screen.getByText("Arraste o vídeo ou clique para escolher"));
    await screen.findByText(line);
    expect(screen.getByRole("button", { name: /Converter e enviar/ })).toHaveProperty("disabled", !enabled);
    // the probe's failure is told in Portuguese, its detail goes to the log
    expect(document.body.textContent).not.toMatch(/Invalid data/);
  });

  it("an empty date field is marked empty for the style that hides the engine's placeholder date", async () => {
    render(
      <ToastProvider>
        <LtvUploadView display="window" onClose={vi.fn()} onDone={vi.fn()} />
      </ToastProvider>,
    );
    const field = (await screen.findByLabelText("Data do evento")) as HTMLInputElement;
    expect(field.getAttribute("value")).toBe("");
    fireEvent.change(field, { target: { value: "2026-03-14" } });
    expect(field.getAttribute("value")).toBe("2026-03-14");
  });

  it("a failed run keeps the console with the error until it is closed", async () => {
    const onClose = await startRun();
    await act(async () => releasePackage({ ...pkg, files: [] }));
    // no files: the package completes at once; the service refuses
    const message = await screen.findAllByText("inesperado");
    expect(message.length).toBeGreaterThanOrEqual(1);
    expect(screen.getByText("Falhou")).toBeTruthy();
    expect(leaveIsHeld()).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    expect(onClose).toHaveBeenCalled();
  });
});
