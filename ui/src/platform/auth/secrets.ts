// Secrets of the page: the credential store through the secret commands inside the desktop
// shell; in a plain browser the window's session storage plus a memory map of this page.
import { invokeCommand, isDesktopShell } from "../shell/core";

const memory = new Map<string, string>();

export async function secretGet(key: string): Promise<string | null> {
  if (isDesktopShell()) {
    const v = await invokeCommand<string | null>("secret_get", { key });
    return typeof v === "string" ? v : null;
  }
  try {
    const v = window.sessionStorage.getItem(key);
    if (v !== null) return v;
  } catch {
    // storage unavailable: the memory map still holds it
  }
  return memory.get(key) ?? null;
}

export async function secretSet(key: string, value: string): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand("secret_set", { key, value });
    return;
  }
  try {
    window.sessionStorage.setItem(key, value);
  } catch {
    // kept in memory only
  }
  memory.set(key, value);
}

export async function secretDelete(key: string): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand("secret_delete", { key });
    return;
  }
  try {
    window.sessionStorage.removeItem(key);
  } catch {
    // nothing stored there
  }
  memory.delete(key);
}
