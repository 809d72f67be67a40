import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../test/fakeShell";
import { installFakeWindows, type FakeWindows } from "../test/fakeWindows";
import { setApiCredentials } from "../platform/api/request";
import { resetApiTierForTests, switchApiTier } from "../platform/api/tiers";
import { AuthProvider } from "../platform/auth/AuthProvider";
import { ToastProvider } from "../platform/ui/Toast";
import { UploadProvider } from "../platform/uploads/UploadProvider";
import { resetTenantModules } from "../platform/auth/authApi";
import { isValidEmail, onlyDigits } from "../platform/auth/LoginScreen";
import { SESSION_SECRET_KEY } from "../platform/auth/session";
import { AppRoot } from "./AppRoot";
import { quitApp, sizeMainWindowFor, takeQuitRequested } from "../platform/appshell/mainWindow";
import { appSections, visibleSections } from "../platform/appshell/sections";
import { ApiTierIndicator, displayNameOf } from "../platform/appshell/TopBar";

let fw: FakeWindows;
beforeEach(() => {
  fw = installFakeWindows();
});
afterEach(() => {
  fw.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("main window", () => {
  it("sizes for the sign-in screen and for the workspace", async () => {
    await sizeMainWindowFor("app");
    expect(fw.ops).toEqual([
      "main.setResizable(true)",
      'main.setMinSize({"width":980,"height":660})',
      "main.setSize(1280,840)",
      "main.center()",
    ]);
    fw.ops = [];
    await sizeMainWindowFor("login");
    expect(fw.ops).toEqual([
      "main.unmaximize()",
      "main.setResizable(false)",
      'main.setMinSize({"width":460,"height":640})',
      "main.setSize(460,640)",
      "main.center()",
    ]);
  });

  it("window errors are swallowed", async () => {
    fw.failOps = true;
    await expect(sizeMainWindowFor("login")).resolves.toBeUndefined();
  });

  it("quit exits with 0, falls back to closing the window, and clears the flag when both fail", async () => {
    await quitApp();
    expect(fw.ops).toEqual(["exit(0)"]);
    expect(takeQuitRequested()).toBe(true);
    expect(takeQuitRequested()).toBe(false);
    fw.ops = [];
    fw.failExit = true;
    await quitApp();
    expect(fw.ops).toEqual(["exit(0)", "main.close()"]);
    expect(takeQuitRequested()).toBe(true);
    fw.failOps = true;
    await quitApp();
    expect(takeQuitRequested()).toBe(false);
    fw.uninstall();
    await quitApp();
    expect(takeQuitRequested()).toBe(false);
  });
});

describe("top bar", () => {
  it.each([
    [{ name: "Mariana Costa", first_name: "X" }, "Mariana Costa"],
    [{ name: "  ", first_name: "Beatriz", last_name: "Alves" }, "Beatriz Alves"],
    [{ first_name: "", last_name: "Alves" }, "Alves"],
    [{ username: "rafa" }, "rafa"],
    [{}, "Usuário"],
  ])("%j is shown as %s", (user, name) => {
    expect(displayNameOf(user)).toBe(name);
  });

  it("without the video module the bar ends with Otimizar and no separator", () => {
    const keys = (v: boolean) => visibleSections(v).map((s) => (s === "sep" ? "|" : s.key));
    expect(keys(false)).toEqual([
      "galerias",
      "pedidos",
      "|",
      "agenda",
      "selecoes",
      "producao",
      "entregas",
      "|",
      "esteira",
      "editor",
      "otimizar",
    ]);
    expect(keys(true).slice(-2)).toEqual(["|", "lumivardatv"]);
    expect(appSections.flatMap((s) => (s === "sep" ? [] : [s.label]))).toEqual([
      "Galerias",
      "Pedidos",
      "Agenda",
      "Seleções",
      "Produção",
      "Entregas",
      "Esteira",
      "Editor",
      "Otimizar",
      "LumivardaTv",
    ]);
  });

  it("the tier indicator follows the window's tier", () => {
    resetApiTierForTests();
    render(<ApiTierIndicator />);
    const el = screen.getByRole("status");
    expect(el.getAttribute("aria-label")).toBe("API ativa no Tier 1");
    act(() => switchApiTier(2, true));
    expect(el.className).toBe("api-tier-indicator api-tier-indicator--3");
    expect(el.textContent).toBe("Tier 3");
    act(() => switchApiTier(0, true));
  });
});

describe("sign-in rules", () => {
  it.each([
    ["ana@x.com", true],
    ["a@b.c", true],
    ["ana@x", false],
    ["ana@.com", false],
    ["ana@x.", false],
    ["@x.com", false],
    ["ana@@x.com", false],
    ["a na@x.com", false],
    ["ana@x.com.br", true],
  ])("%s is a valid e-mail: %s", (email, ok) => {
    expect(isValidEmail(email)).toBe(ok);
  });

  it("code fields keep only the first digits", () => {
    expect(onlyDigits("12ab-34 5678", 6)).toBe("123456");
    expect(onlyDigits("123 456 789 0", 9)).toBe("123456789");
  });
});

describe("AppRoot", () => {
  let shell: FakeShell;
  let secrets: Map<string, string>;
  const realFetch = window.fetch;
  beforeEach(() => {
    shell = installFakeShell();
    secrets = new Map();
    shell.commands.set("secret_get", (a) => secrets.get(String(a.key)) ?? null);
    shell.commands.set("secret_set", (a) => void secrets.set(String(a.key), String(a.value)));
    shell.commands.set("secret_delete", (a) => void secrets.delete(String(a.key)));
    resetTenantModules();
    setApiCredentials(null);
    window.fetch = vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input);
      const body = url.endsWith("/auth/me")
        ? { data: { user: { name: "Ana" } } }
        : url.endsWith("/tenant-config/config")
          ? { modules: { possui_lumivarda_tv: false } }
          : {};
      return { ok: true, status: 200, statusText: "", text: async () => JSON.stringify(body) } as Response;
    }) as typeof window.fetch;
  });
  afterEach(() => {
    shell.uninstall();
    window.fetch = realFetch;
  });

  it("shows the splash for 1 s from mount, fades it in 440 ms, and sizes the window for the session", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    secrets.set(
      SESSION_SECRET_KEY,
      JSON.stringify({ token: "k", user: { name: "Ana", email: "a@x.test" }, tenant: { id: 1, name: "Estúdio" } }),
    );
    render(
      <ToastProvider>
        <AuthProvider>
          <UploadProvider>
            <AppRoot />
          </UploadProvider>
        </AuthProvider>
      </ToastProvider>,
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(screen.getByTestId("splash").className).toBe("splash-screen");
    expect(fw.ops).toContain("main.setSize(1280,840)");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(940);
    });
    expect(screen.getByTestId("splash").className).toBe("splash-screen");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20);
    });
    expect(screen.getByTestId("splash").className).toBe("splash-screen is-leaving");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(440);
    });
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(document.querySelector(".topbar__tenant")?.textContent).toBe("Estúdio");
    // the video section stays hidden for this tenant
    expect(screen.queryByLabelText("LumivardaTv")).toBeNull();

    // signing out from the menu shrinks the window back to the sign-in card
    fw.ops = [];
    fireEvent.click(document.querySelector(".usermenu__button")!);
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: /Sair/ }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector(".login__card")).not.toBeNull();
    expect(fw.ops).toContain("main.setSize(460,640)");
    expect(shell.emitted.map((e) => e.event)).toContain("uploader:signout");
    expect(screen.queryByTestId("splash")).toBeNull();
  });

  it("Configurações falls back to the inline settings panel when no window opens", async () => {
    secrets.set(SESSION_SECRET_KEY, JSON.stringify({ token: "k", user: { name: "Ana" }, tenant: { id: 1 } }));
    fw.failCreate = true;
    render(
      <ToastProvider>
        <AuthProvider>
          <UploadProvider>
            <AppRoot />
          </UploadProvider>
        </AuthProvider>
      </ToastProvider>,
    );
    await waitFor(() => expect(document.querySelector(".usermenu__button")).not.toBeNull());
    fireEvent.click(document.querySelector(".usermenu__button")!);
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: /Configurações/ }));
    const panel = await screen.findByRole("dialog", { name: "Configurações" });
    expect(panel.closest(".modal-overlay")).not.toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Fechar" }));
    expect(screen.queryByRole("dialog", { name: "Configurações" })).toBeNull();
  });
});
