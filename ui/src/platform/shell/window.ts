// The shell's windows as the page uses them: the current window's own operations, child
// windows created by label, lookup by label and focus, and the close-request hook.
// Outside the desktop shell there are no windows: operations do nothing, creation and lookup
// resolve to null, and the current window is a stand-in labelled "main".
import { invokeCommand, isDesktopShell } from "./core";
import { listenWindowEvent, type UnlistenFn } from "./event";

/** Options of a new window; sizes in logical pixels. */
export interface WindowOptions {
  /** Page address inside the application, such as "index.html?view=settings". */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  /** With the system frame (title bar and borders). */
  decorations?: boolean;
  focus?: boolean;
}

/** Handed to close-request handlers; preventDefault keeps the window open. */
export interface CloseRequestedEvent {
  readonly label: string;
  preventDefault(): void;
  isPreventDefault(): boolean;
}
export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

/** Event names the shell raises for one window. */
export const CLOSE_REQUESTED_EVENT = "kestro://close-requested";

declare global {
  interface Window {
    __KESTRO_WINDOW__?: { readonly label: string };
  }
}

function currentLabel(): string {
  return (typeof window !== "undefined" && window.__KESTRO_WINDOW__?.label) || "main";
}

const inShell = () => isDesktopShell();

/** A shell window, named by its label. */
export class AppWindow {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  private call(command: string, args: Record<string, unknown> = {}): Promise<void> {
    if (!inShell()) return Promise.resolve();
    return invokeCommand<unknown>(`plugin:window|${command}`, { label: this.label, ...args }).then(() => undefined);
  }

  /** Inner size in logical pixels. */
  setSize(width: number, height: number): Promise<void> {
    return this.call("set_size", { width, height });
  }
  /** Minimum inner size in logical pixels; null removes it. */
  setMinSize(size: { width: number; height: number } | null): Promise<void> {
    return this.call("set_min_size", size ? { width: size.width, height: size.height } : { width: null, height: null });
  }
  setResizable(resizable: boolean): Promise<void> {
    return this.call("set_resizable", { value: resizable });
  }
  setTitle(title: string): Promise<void> {
    return this.call("set_title", { value: title });
  }
  center(): Promise<void> {
    return this.call("center");
  }
  minimize(): Promise<void> {
    return this.call("minimize");
  }
  maximize(): Promise<void> {
    return this.call("maximize");
  }
  toggleMaximize(): Promise<void> {
    return this.call("toggle_maximize");
  }
  unmaximize(): Promise<void> {
    return this.call("unmaximize");
  }
  /** Brings the window to the front and gives it the keyboard focus. */
  setFocus(): Promise<void> {
    return this.call("set_focus");
  }
  focus(): Promise<void> {
    return this.setFocus();
  }
  /** Starts moving the window with the pointer (call from a mouse-down on a drag region). */
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }
  /** Asks the window to close; its page's close-request handlers may keep it open. */
  close(): Promise<void> {
    return this.call("close");
  }
  /** Closes the window without asking its close-request handlers. */
  destroy(): Promise<void> {
    return this.call("close", { force: true });
  }

  /**
   * Runs handler whenever this window is asked to close (system close button, window manager,
   * close()). The window closes after every handler has run unless one called preventDefault.
   * Only the current window's own page can register handlers.
   */
  async onCloseRequested(handler: CloseRequestedHandler): Promise<UnlistenFn> {
    if (!inShell()) return () => {};
    if (this.label !== currentLabel()) throw new Error("onCloseRequested: only the current window");
    return addCloseHandler(this, handler);
  }

  /** A window with this label, when one exists. */
  static async getByLabel(label: string): Promise<AppWindow | null> {
    if (!inShell()) return null;
    const labels = await invokeCommand<string[]>("plugin:window|get_all_windows");
    return Array.isArray(labels) && labels.includes(label) ? new AppWindow(label) : null;
  }

  /** Every window's label. */
  static async getAll(): Promise<AppWindow[]> {
    if (!inShell()) return [];
    const labels = await invokeCommand<string[]>("plugin:window|get_all_windows");
    return (Array.isArray(labels) ? labels : []).map((l) => new AppWindow(l));
  }

  /**
   * Creates a window showing the application's page at options.url. Resolves with the window
   * once the shell has created it; rejects with the shell's message when it cannot (a label
   * already in use included). Outside the desktop shell resolves to null.
   */
  static async create(label: string, options: WindowOptions = {}): Promise<AppWindow | null> {
    if (!inShell()) return null;
    await invokeCommand("plugin:webview|create_webview_window", { options: { label, ...options } });
    return new AppWindow(label);
  }
}

// ---- close requests: one shell listener per page, any number of handlers -------------------

const closeHandlers: CloseRequestedHandler[] = [];
let closeListening: Promise<UnlistenFn> | null = null;

async function addCloseHandler(win: AppWindow, handler: CloseRequestedHandler): Promise<UnlistenFn> {
  closeHandlers.push(handler);
  if (!closeListening) {
    closeListening = listenWindowEvent<null>(CLOSE_REQUESTED_EVENT, () => {
      void runCloseHandlers(win);
    });
    closeListening.catch(() => {
      closeListening = null;
    });
  }
  try {
    await closeListening;
  } catch (err) {
    removeCloseHandler(handler);
    throw err;
  }
  return () => removeCloseHandler(handler);
}

function removeCloseHandler(handler: CloseRequestedHandler): void {
  const at = closeHandlers.lastIndexOf(handler);
  if (at >= 0) closeHandlers.splice(at, 1);
  if (closeHandlers.length === 0 && closeListening) {
    const pending = closeListening;
    closeListening = null;
    pending.then((unlisten) => unlisten()).catch(() => {});
  }
}

async function runCloseHandlers(win: AppWindow): Promise<void> {
  let prevented = false;
  const event: CloseRequestedEvent = {
    label: win.label,
    preventDefault: () => {
      prevented = true;
    },
    isPreventDefault: () => prevented,
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(event);
    } catch (err) {
      console.error("[window]", err);
    }
  }
  if (!prevented) await win.destroy().catch(() => {});
}

/** The window this page runs in. */
export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentLabel());
}
