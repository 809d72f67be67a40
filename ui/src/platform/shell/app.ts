// The application's own information as the shell reports it. Outside the desktop shell there
// is no shell to ask: both resolve to null.
import { invokeCommand, isDesktopShell } from "./core";

/** The application's name ("Kestro Uploader"), or null outside the desktop shell. */
export async function getName(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string>("plugin:app|name");
}

/** The application's version ("0.2.20"), or null outside the desktop shell. */
export async function getVersion(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand<string>("plugin:app|version");
}
