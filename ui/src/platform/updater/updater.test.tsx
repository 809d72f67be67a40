import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent, Update } from "../shell/updater";
import { ToastProvider } from "../ui/Toast";
import {
  CHECK_FAILED,
  INSTALL_FAILED,
  UP_TO_DATE,
  UpdaterProvider,
  useUpdateCheck,
  useUpdater,
  type UpdaterOps,
} from "./UpdaterProvider";
import { ALREADY_INSTALLING, progressFolder, type UpdateInfo, type UpdateProgress } from "./updates";

describe("progress folding", () => {
  const run = (events: DownloadEvent[]) => {
    const fold = progressFolder();
    return events.map(fold);
  };
  it.each<[string, DownloadEvent[], UpdateProgress]>([
    [
      "announced length",
      [
        { event: "Started", data: { contentLength: 400 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 100 } },
      ],
      { downloaded: 200, total: 400, fraction: 0.5 },
    ],
    [
      "no length: fraction 0 until Finished takes the bytes as the total",
      [
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 70 } },
        { event: "Finished" },
      ],
      { downloaded: 70, total: 70, fraction: 1 },
    ],
    [
      "Started without data",
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 5 } },
      ],
      { downloaded: 5, total: 0, fraction: 0 },
    ],
    [
      "Finished with nothing downloaded",
      [{ event: "Started", data: { contentLength: 0 } }, { event: "Finished" }],
      { downloaded: 0, total: 0, fraction: 0 },
    ],
    [
      "more bytes than announced stay at 1",
      [
        { event: "Started", data: { contentLength: 10 } },
        { event: "Progress", data: { chunkLength: 15 } },
        { event: "Finished" },
      ],
      { downloaded: 15, total: 10, fraction: 1 },
    ],
  ])("%s", (_name, events, last) => {
    expect(run(events)[events.length - 1]).toEqual(last);
  });

  it("reports after every event", () => {
    expect(
      run([
        { event: "Started", data: { contentLength: 10 } },
        { event: "Progress", data: { chunkLength: 4 } },
      ]).map((p) => p.fraction),
    ).toEqual([0, 0.4]);
  });
});

const INFO: UpdateInfo = { version: "0.2.21", currentVersion: "0.2.20", notes: "Correções", raw: {} as Update };

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

let checks: Array<Deferred<UpdateInfo | null>>;
let installs: Array<{ d: Deferred<void>; onProgress: (p: UpdateProgress) => void }>;
let ops: UpdaterOps;
beforeEach(() => {
  checks = [];
  installs = [];
  ops = {
    checkForUpdate: vi.fn(() => {
      const d = deferred<UpdateInfo | null>();
      checks.push(d);
      return d.promise;
    }),
    downloadAndInstallUpdate: vi.fn((_info, onProgress) => {
      const d = deferred<void>();
      installs.push({ d, onProgress });
      return d.promise;
    }),
    relaunchApp: vi.fn(async () => {}),
  };
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

let api: ReturnType<typeof useUpdater>;
function Probe() {
  api = useUpdater();
  return <span data-testid="checking">{String(api.checking)}</span>;
}
function mount() {
  render(
    <ToastProvider>
      <UpdaterProvider ops={ops}>
        <Probe />
      </UpdaterProvider>
    </ToastProvider>,
  );
}
const settle = (fn: () => unknown) => act(async () => void (await fn()));
const dialog = () => screen.queryByRole("dialog", { name: "Atualização disponível" });

describe("UpdaterProvider", () => {
  it("checks silently at mount: nothing shown without an update, nor when the check fails", async () => {
    mount();
    expect(ops.checkForUpdate).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("checking").textContent).toBe("true");
    await settle(() => checks[0].resolve(null));
    expect(screen.getByTestId("checking").textContent).toBe("false");
    expect(screen.queryByText(UP_TO_DATE)).toBeNull();
    await settle(() => api.checkNow(true));
    await settle(() => checks[1].reject("offline"));
    expect(screen.queryByText(CHECK_FAILED)).toBeNull();
    expect(dialog()).toBeNull();
  });

  it("on demand tells the result: up to date, or the failure", async () => {
    mount();
    await settle(() => checks[0].resolve(null));
    await settle(() => api.checkNow());
    await settle(() => checks[1].resolve(null));
    expect(screen.getByText(UP_TO_DATE)).toBeTruthy();
    await settle(() => api.checkNow());
    await settle(() => checks[2].reject(new Error("x")));
    expect(screen.getByText(CHECK_FAILED)).toBeTruthy();
  });

  it("ignores a check while one runs and while a download is under way", async () => {
    mount();
    await settle(() => api.checkNow());
    expect(ops.checkForUpdate).toHaveBeenCalledTimes(1);
    await settle(() => checks[0].resolve(INFO));
    fireEvent.click(screen.getByText("Atualizar agora"));
    await settle(() => api.checkNow());
    expect(ops.checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it("offers the update; Depois, the close button and the backdrop dismiss it", async () => {
    mount();
    await settle(() => checks[0].resolve(INFO));
    const d = dialog()!;
    expect(d.textContent).toContain("Nova versão 0.2.21 · você tem 0.2.20");
    expect(d.textContent).toContain("Novidades");
    expect(d.querySelector("pre")!.textContent).toBe("Correções");
    fireEvent.click(screen.getByText("Depois"));
    expect(dialog()).toBeNull();
    for (const close of [
      () => fireEvent.click(screen.getByTitle("Fechar")),
      () => fireEvent.click(screen.getByTestId("update-backdrop")),
    ]) {
      await settle(() => api.checkNow(true));
      await settle(() => checks[checks.length - 1].resolve(INFO));
      expect(dialog()).not.toBeNull();
      fireEvent.click(dialog()!); // a click inside is not the backdrop
      expect(dialog()).not.toBeNull();
      close();
      expect(dialog()).toBeNull();
    }
  });

  it("downloads with the percentage, then offers the restart", async () => {
    mount();
    await settle(() => checks[0].resolve({ ...INFO, notes: undefined }));
    expect(dialog()!.textContent).not.toContain("Novidades");
    await settle(() => fireEvent.click(screen.getByText("Atualizar agora")));
    expect(ops.downloadAndInstallUpdate).toHaveBeenCalledWith(
      expect.objectContaining({ version: "0.2.21" }),
      expect.any(Function),
    );
    expect((screen.getByText("Baixando…", { selector: "button" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => installs[0].onProgress({ downloaded: 333, total: 1000, fraction: 0.333 }));
    expect(screen.getByText("Baixando… 33%")).toBeTruthy();
    expect((screen.getByTestId("update-fill") as HTMLElement).style.width).toBe("33%");
    // neither the backdrop nor a check leaves the download
    fireEvent.click(screen.getByTestId("update-backdrop"));
    expect(screen.queryByTitle("Fechar")).toBeNull();
    expect(dialog()).not.toBeNull();
    await settle(() => installs[0].d.resolve());
    expect(screen.getByText("Atualização instalada. Reinicie para concluir.")).toBeTruthy();
    fireEvent.click(screen.getByTestId("update-backdrop"));
    expect(dialog()).not.toBeNull();
    await settle(() => fireEvent.click(screen.getByText("Reiniciar agora")));
    expect(ops.relaunchApp).toHaveBeenCalledTimes(1);
  });

  it("an unannounced size shows the indeterminate bar, then jumps to ready", async () => {
    mount();
    await settle(() => checks[0].resolve(INFO));
    await settle(() => fireEvent.click(screen.getByText("Atualizar agora")));
    act(() => installs[0].onProgress({ downloaded: 500, total: 0, fraction: 0 }));
    expect(screen.getByText("Baixando atualização…")).toBeTruthy();
    expect(screen.getByTestId("update-fill").getAttribute("data-indeterminate")).toBe("true");
    await settle(() => installs[0].d.resolve());
    expect(screen.getByText("Atualização instalada. Reinicie para concluir.")).toBeTruthy();
  });

  it("a failed install shows the error; trying again downloads again; another window's install is named", async () => {
    mount();
    await settle(() => checks[0].resolve(INFO));
    await settle(() => fireEvent.click(screen.getByText("Atualizar agora")));
    await settle(() => installs[0].d.reject("signature verification failed"));
    expect(screen.getByText(INSTALL_FAILED)).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[updater] falha ao instalar:", "signature verification failed");
    await settle(() => fireEvent.click(screen.getByText("Tentar novamente")));
    expect(screen.getByText("Baixando…", { selector: "button" })).toBeTruthy();
    await settle(() => installs[1].d.reject(ALREADY_INSTALLING));
    expect(screen.getByText(ALREADY_INSTALLING)).toBeTruthy();
    fireEvent.click(screen.getByText("Fechar"));
    expect(dialog()).toBeNull();
  });
});

describe("hooks", () => {
  it("useUpdater outside a provider throws; the update button's hook is inert there", () => {
    function Bare() {
      useUpdater();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow("useUpdater deve ser usado dentro de UpdaterProvider");
    let seen: ReturnType<typeof useUpdateCheck> | null = null;
    function Button() {
      seen = useUpdateCheck();
      return null;
    }
    render(<Button />);
    expect(seen!.checking).toBe(false);
    expect(() => seen!.check(false)).not.toThrow();
  });
});
