// The settings window over a scripted fetch and an in-memory shell: its sections, storage cards,
// activity list, upload options and the NAS pane.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { apiTierBases, streamingBase } from "../config";
import { ToastProvider } from "../ui/Toast";
import type { UploadHistoryEntry } from "../uploads/history";
import { setManualConcurrency } from "../uploads/options";
import { resetSynologySessionForTests } from "../nas";
import { esteiraPrefsKey } from "./esteiraPrefs";
import { SettingsPanel } from "./SettingsPanel";

vi.mock("../auth/AuthProvider", () => ({
  useAuth: () => ({
    session: {
      token: "t",
      user: { name: "Ana Lima", username: "ana", email: "ana@estudio.test" },
      tenant: { id: 7, name: "Estúdio Sol" },
    },
    signOut: () => {},
  }),
}));

type Route = (init?: RequestInit) => Response | Promise<Response>;
let routes: Record<string, Route>;
let fetched: string[];

beforeEach(() => {
  localStorage.clear();
  fetched = [];
  routes = {};
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      fetched.push(url);
      for (const [prefix, route] of Object.entries(routes)) if (url.startsWith(prefix)) return route(init);
      return new Response(JSON.stringify({ message: "não encontrado" }), { status: 404 });
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const storageAnswer = {
  categories: {
    galerias: { used_bytes: 2048, items: 1234, available: true },
    estudio: { used_bytes: 1024, items: 3 },
    videos: { used_bytes: 0, items: 0, available: false },
  },
};

function renderPanel() {
  return render(
    <ToastProvider>
      <SettingsPanel onClose={() => {}} />
    </ToastProvider>,
  );
}

const nav = () => within(screen.getByRole("navigation", { name: "Seções" }));

describe("in a plain browser", () => {
  it("shows only the sections that work there", () => {
    routes[`${apiTierBases[0]}/api/storage-usage`] = () => json(storageAnswer);
    renderPanel();
    expect(
      nav()
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Conta", "Aparência", "Atividade", "Diagnóstico", "Sobre"]);
  });

  it("storage: the video product unavailable leaves the total to the others, and a failed call offers a retry", async () => {
    let fail = true;
    routes[`${apiTierBases[0]}/api/storage-usage`] = () =>
      fail ? json({ message: "erro" }, 500) : json(storageAnswer);
    routes[`${streamingBase}/api/admin/storage/usage`] = () => json({ message: "sem permissão" }, 403);
    renderPanel();
    await screen.findByText("Não foi possível carregar o armazenamento.");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Tentar novamente" }));
    expect((await screen.findByTestId("storage-total")).textContent).toBe("3.0 KB");
    expect(screen.getByTestId("storage-galerias").textContent).toContain("1.234 fotos");
    expect(screen.getByTestId("storage-estudio").textContent).toContain("3 arquivos");
    const videos = screen.getByTestId("storage-videos");
    expect(videos.textContent).toContain("Indisponível");
    expect(videos.textContent).toContain("Não entrou no total");
    const tv = screen.getByTestId("storage-lumivardaTv");
    expect(tv.textContent).toContain("Indisponível");
    expect(tv.getAttribute("title")).toBe("Serviço indisponível ou sem permissão");
  });

  it("storage: the video product's answer joins the total", async () => {
    routes[`${apiTierBases[0]}/api/storage-usage`] = () => json(storageAnswer);
    routes[`${streamingBase}/api/admin/storage/usage`] = () =>
      json({ usage: { totalBytes: 1024 * 1024, items: 2, sourceBytes: 1, renditionsBytes: 2 } });
    renderPanel();
    await waitFor(() => expect(screen.getByTestId("storage-lumivardaTv").textContent).toContain("2 vídeos"));
    expect(screen.getByTestId("storage-total").textContent).toBe("1.0 MB");
  });

  it("activity: 45 entries show the newest 40 and the total", async () => {
    routes[`${apiTierBases[0]}`] = () => json(storageAnswer);
    const entries: UploadHistoryEntry[] = Array.from({ length: 45 }, (_, i) => ({
      id: `u${i}:success`,
      clientUploadId: `u${i}`,
      tenantId: 7,
      targetKind: "gallery",
      targetId: 1,
      targetName: "Formatura",
      fileName: `IMG_${i}.jpg`,
      status: i === 0 ? "error" : "success",
      error: i === 0 ? "Falha no envio" : undefined,
      originalSize: 1000,
      startedAt: 0,
      completedAt: Date.UTC(2026, 4, 2, 15, 30),
      durationMs: 1500,
    }));
    localStorage.setItem("kestro_uploader_history_7", JSON.stringify(entries));
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Atividade" }));
    expect(screen.getByTestId("history").querySelectorAll("li")).toHaveLength(40);
    expect(screen.getByTestId("history-more").textContent).toBe("Exibindo os 40 registros mais recentes de 45");
    expect(screen.getByTestId("metric-total").textContent).toBe("45");
    expect(screen.getByText("Falha no envio")).toBeTruthy();
    expect(screen.getAllByText("1.5 s")).toHaveLength(40);
  });

  it("appearance: choosing a theme stores it and marks it", () => {
    routes[apiTierBases[0]] = () => json(storageAnswer);
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Aparência" }));
    fireEvent.click(screen.getByRole("radio", { name: /Escuro/ }));
    expect(screen.getByRole("radio", { name: /Escuro/ }).getAttribute("aria-checked")).toBe("true");
    expect(localStorage.getItem("kestro_uploader_theme")).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});

describe("in the desktop shell", () => {
  let shell: FakeShell;
  let secrets: Map<string, string>;
  let failSecretSet: boolean;
  beforeEach(() => {
    resetSynologySessionForTests();
    shell = installFakeShell();
    secrets = new Map();
    failSecretSet = false;
    routes[apiTierBases[0]] = () => json(storageAnswer);
    shell.commands.set("plugin:app|version", () => "1.4.0");
    shell.commands.set("system_info", () => ({ totalMemBytes: 15.9 * 1e9, cpuCount: 8 }));
    shell.commands.set("secret_get", (a) => secrets.get(a.key as string) ?? null);
    shell.commands.set("secret_set", (a) => {
      if (failSecretSet) throw "Não foi possível gravar o segredo.";
      secrets.set(a.key as string, a.value as string);
    });
    shell.commands.set("secret_delete", (a) => void secrets.delete(a.key as string));
    shell.commands.set("syno_login", () => "sid-1");
  });
  afterEach(() => shell.uninstall());

  const openUpload = async () => {
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Upload" }));
    await waitFor(() => expect(screen.getByText("8 GB", { exact: false })).toBeTruthy());
  };

  it("shows every section", () => {
    renderPanel();
    expect(nav().getAllByRole("button")).toHaveLength(9);
  });

  it.each<[number | null, string, string | null]>([
    [15.9e9, "75%", "8 a 16 GB"],
    [3e9, "25%", "Até 4 GB"],
    [null, "50%", null],
  ])("memory %s bytes recommends %s", async (bytes, percent, tier) => {
    shell.commands.set("system_info", () => ({ totalMemBytes: bytes ?? 0, cpuCount: 4 }));
    vi.stubGlobal("navigator", { ...navigator, deviceMemory: undefined });
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Upload" }));
    await waitFor(() => expect(screen.getByTestId("upload-recommended").textContent).toBe(percent));
    const current = screen.queryByTestId("ram-tier-current");
    expect(current?.textContent ?? null).toBe(tier === null ? null : `${tier}${percent}`);
  });

  it("turning the automatic mode off shows the stored manual count, whatever the slider showed", async () => {
    setManualConcurrency(3);
    await openUpload();
    expect(screen.getByTestId("upload-percent").textContent).toBe("75%");
    const auto = screen.getByRole("checkbox", { name: /Ajuste automático/ });
    fireEvent.click(auto);
    expect(screen.getByTestId("upload-percent").textContent).toBe("38%");
    const slider = screen.getByRole("slider", { name: "Uso de recursos no envio" });
    fireEvent.change(slider, { target: { value: "5" } });
    expect(screen.getByTestId("upload-percent").textContent).toBe("63%");
    fireEvent.click(auto);
    expect(screen.getByTestId("upload-percent").textContent).toBe("75%");
    fireEvent.click(auto);
    expect(screen.getByTestId("upload-percent").textContent).toBe("63%");
  });

  it("without a stored manual count the manual mode starts at 8", async () => {
    await openUpload();
    fireEvent.click(screen.getByRole("checkbox", { name: /Ajuste automático/ }));
    expect(screen.getByTestId("upload-percent").textContent).toBe("100%");
  });

  it("NAS: connecting without a folder only shows the information toast", async () => {
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Synology (NAS)" }));
    fireEvent.change(screen.getByPlaceholderText("Usuário do NAS"), { target: { value: " estudio " } });
    fireEvent.change(screen.getByPlaceholderText("192.168.0.10 ou nas.local"), { target: { value: "nas.local" } });
    fireEvent.click(screen.getByRole("button", { name: "Conectar NAS" }));
    await screen.findByText("Informe host, conta e ao menos uma pasta do NAS.");
    expect(shell.calls.filter((c) => c.cmd.startsWith("syno_"))).toEqual([]);
  });

  it("NAS: folders and port are cleaned, the password goes to the secret store only", async () => {
    const changed = vi.fn();
    window.addEventListener("esteira:synology-changed", changed);
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Synology (NAS)" }));
    fireEvent.change(screen.getByPlaceholderText("192.168.0.10 ou nas.local"), { target: { value: " nas.local " } });
    fireEvent.change(screen.getByPlaceholderText("Usuário do NAS"), { target: { value: "estudio" } });
    fireEvent.change(screen.getByPlaceholderText("Senha da conta DSM"), { target: { value: "s3gredo" } });
    const port = screen.getByDisplayValue("5001");
    fireEvent.change(port, { target: { value: "abc" } });
    fireEvent.blur(port);
    expect((port as HTMLInputElement).value).toBe("5001");
    const folder = screen.getByPlaceholderText("/photo/ensaios/2026");
    for (const f of ["  /photo/a  ", "/photo/a", "   ", "/photo/b"]) {
      fireEvent.change(folder, { target: { value: f } });
      fireEvent.keyDown(folder, { key: "Enter" });
    }
    expect(screen.getByText("2 pastas")).toBeTruthy();
    fireEvent.click(screen.getAllByTitle("Remover pasta")[1]);
    expect(screen.getByText("1 pasta")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Conectar NAS" }));
    await screen.findByText("Synology conectado.");
    expect(shell.calls.find((c) => c.cmd === "syno_login")?.args).toEqual({
      host: "nas.local",
      port: 5001,
      https: true,
      account: "estudio",
      password: "s3gredo",
      allowInvalidCert: false,
    });
    expect(secrets.get("synology.password.7")).toBe("s3gredo");
    const stored = localStorage.getItem(esteiraPrefsKey(7))!;
    expect(JSON.parse(stored).synology).toMatchObject({ host: "nas.local", password: "", folders: ["/photo/a"] });
    expect(changed).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("nas-status").textContent).toBe("Conectado");
    expect(screen.getByRole("button", { name: "Reconectar" })).toBeTruthy();

    shell.commands.set("syno_logout", () => null);
    shell.commands.set("syno_clear_cache", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Desconectar" }));
    await waitFor(() => expect(screen.getByTestId("nas-status").textContent).toBe("Desconectado"));
    expect(secrets.has("synology.password.7")).toBe(false);
    expect(JSON.parse(localStorage.getItem(esteiraPrefsKey(7))!).synology).toBeUndefined();
    window.removeEventListener("esteira:synology-changed", changed);
  });

  it("NAS: a password left in the preferences leaves them even when the secret store fails", async () => {
    failSecretSet = true;
    localStorage.setItem(
      esteiraPrefsKey(7),
      JSON.stringify({
        synology: {
          host: "nas",
          port: 5001,
          https: true,
          account: "a",
          password: "antiga",
          folders: ["/p"],
          allowInvalidCert: false,
        },
      }),
    );
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Synology (NAS)" }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(localStorage.getItem(esteiraPrefsKey(7))).not.toContain("antiga");
    expect((screen.getByPlaceholderText("Senha da conta DSM") as HTMLInputElement).value).toBe("antiga");
  });

  it("NAS: a failed connection shows the command's message and stays disconnected", async () => {
    shell.commands.set("syno_login", () => {
      throw "Conta ou senha inválida.";
    });
    localStorage.setItem(
      esteiraPrefsKey(7),
      JSON.stringify({
        synology: {
          host: "nas",
          port: 5001,
          https: true,
          account: "a",
          password: "",
          folders: ["/p"],
          allowInvalidCert: false,
        },
      }),
    );
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Synology (NAS)" }));
    fireEvent.click(screen.getByRole("button", { name: "Conectar NAS" }));
    await screen.findByText("Conta ou senha inválida.");
    expect(screen.getByTestId("nas-status").textContent).toBe("Desconectado");
  });

  it("about: the version and the environment", async () => {
    renderPanel();
    fireEvent.click(nav().getByRole("button", { name: "Sobre" }));
    await waitFor(() => expect(screen.getByTestId("about-version").textContent).toBe("Versão 1.4.0"));
    expect(screen.getByText("Aplicativo desktop")).toBeTruthy();
  });
});
