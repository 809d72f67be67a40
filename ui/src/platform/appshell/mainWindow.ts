// The main window's own operations: its size for the sign-in screen and for the workspace, the
// controls of its frameless title bar, and quitting the application.
import { onCurrentWindow, shellServices } from "../windowing";

export type MainWindowMode = "login" | "app";

export const LOGIN_SIZE = { width: 460, height: 640 } as const;
export const APP_SIZE = { width: 1280, height: 840 } as const;
export const APP_MIN_SIZE = { width: 980, height: 660 } as const;

/** Sign-in: 460 x 640, fixed, centred. Workspace: 1280 x 840, resizable down to 980 x 660, centred. */
export async function sizeMainWindowFor(mode: MainWindowMode): Promise<void> {
  await onCurrentWindow(async (w) => {
    if (mode === "login") {
      await w.unmaximize().catch(() => {});
      await w.setResizable(false);
      await w.setMinSize(LOGIN_SIZE);
      await w.setSize(LOGIN_SIZE.width, LOGIN_SIZE.height);
    } else {
      await w.setResizable(true);
      await w.setMinSize(APP_MIN_SIZE);
      await w.setSize(APP_SIZE.width, APP_SIZE.height);
    }
    await w.center();
  });
}

export function minimizeMainWindow(): Promise<void> {
  return onCurrentWindow((w) => w.minimize());
}

export function toggleMaximizeMainWindow(): Promise<void> {
  return onCurrentWindow((w) => w.toggleMaximize());
}

let quitRequested = false;

/** Reads and clears the flag that tells the close handling a quit was the user's choice. */
export function takeQuitRequested(): boolean {
  const v = quitRequested;
  quitRequested = false;
  return v;
}

/** Ends the application with exit code 0; when that fails, closes this window instead. */
export async function quitApp(): Promise<void> {
  const services = shellServices();
  if (!services) return;
  quitRequested = true;
  try {
    await services.exit(0);
  } catch {
    try {
      await services.currentWindow().close();
    } catch {
      quitRequested = false;
    }
  }
}
