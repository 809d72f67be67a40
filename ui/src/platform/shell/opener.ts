// Opens a link in the system's browser, mail or phone handler (desktop shell: only the permission
// set's link patterns), or in a new tab of the plain browser.
import { invokeCommand, isDesktopShell } from "./core";

export async function openUrl(url: string): Promise<void> {
  if (!isDesktopShell()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  await invokeCommand("plugin:opener|open_url", { url });
}
