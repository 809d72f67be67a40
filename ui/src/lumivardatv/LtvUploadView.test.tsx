import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiCredentials } from "../platform/api";
import { streamingBase } from "../platform/config";
import { ToastProvider } from "../platform/ui/Toast";
import type { Channel } from "../platform/shell/core";
import { installFakeShell, type FakeShell } from "../test/fakeShell";
import type { LtvPackageResult, LtvProbe } from "./commands";
import { LtvUploadView } from "./LtvUploadView";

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
