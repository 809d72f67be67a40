// The shell services the platform screens use, behind one small seam: window control (current
// window, child windows by label), process exit and the shell's HTTP fetch. Every operation is
// a no-op outside the desktop shell. Tests replace the whole seam with setShellServices.
import { isDesktopShell } from "./shell/core";
import { fetch as shellHttpFetchImpl } from "./shell/http";
import { exit as processExit } from "./shell/process";
import { AppWindow, getCurrentWindow, type WindowOptions } from "./shell/window";

export interface WindowControl {
  readonly label: string;
  setSize(width: number, height: number): Promise<void>;
  setMinSize(size: { width: number; height: number } | null): Promise<void>;
  setResizable(resizable: boolean): Promise<void>;
  setTitle(title: string): Promise<void>;
  center(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  unmaximize(): Promise<void>;
  setFocus(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
}

export type ShellFetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface ShellServices {
  currentWindow(): WindowControl;
  windowByLabel(label: string): Promise<WindowControl | null>;
  /** Resolves when the shell created the window; rejects with its message otherwise. */
  createWindow(label: string, options: WindowOptions): Promise<void>;
  exit(code: number): Promise<void>;
  /** The shell's HTTP fetch, or null where the browser's own fetch serves. */
  httpFetch(): ShellFetch | null;
}

const desktopServices: ShellServices = {
  currentWindow: () => getCurrentWindow(),
  windowByLabel: (label) => AppWindow.getByLabel(label),
  async createWindow(label, options) {
    const created = await AppWindow.create(label, options);
    if (!created) throw new Error("janela não criada");
  },
  exit: (code) => processExit(code),
  httpFetch: () => httpFetchOverride ?? shellHttpFetchImpl,
};

let override: ShellServices | null = null;
let httpFetchOverride: ShellFetch | null = null;

/** Test hook: the HTTP fetch the desktop services hand out (null restores the shell's own). */
export function setShellHttpFetchForTests(fetchImpl: ShellFetch | null): void {
  httpFetchOverride = fetchImpl;
}

/** The shell services of this page, or null outside the desktop shell. */
export function shellServices(): ShellServices | null {
  if (override) return override;
  return isDesktopShell() ? desktopServices : null;
}

/** Test hook: replaces the shell services (null restores the real ones). */
export function setShellServices(services: ShellServices | null): void {
  override = services;
}

/** The shell's own HTTP fetch inside the desktop shell, else null. */
export function shellHttpFetch(): ShellFetch | null {
  return shellServices()?.httpFetch() ?? null;
}

/** Runs a window operation on the current window; does nothing outside the shell, ignores errors. */
export async function onCurrentWindow(op: (w: WindowControl) => Promise<void>): Promise<void> {
  const services = shellServices();
  if (!services) return;
  try {
    await op(services.currentWindow());
  } catch {
    // the window keeps its size or state
  }
}

/** Mouse-down handler of a drag region: moves the frameless window, except from its controls. */
export function startWindowDrag(e: { button: number; target: EventTarget | null }): void {
  if (e.button !== 0) return;
  const el = e.target as Element | null;
  if (el && typeof el.closest === "function" && el.closest("button, a, input, textarea, select, label, [data-no-drag]"))
    return;
  void onCurrentWindow((w) => w.startDragging());
}
