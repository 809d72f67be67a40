// Ends or restarts the application (desktop shell only; nothing happens in a plain browser).
import { invokeCommand, isDesktopShell } from "./core";

export async function exit(code = 0): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand("plugin:process|exit", { code });
}

export async function relaunch(): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand("plugin:process|restart", {});
}
