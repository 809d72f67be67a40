// Local files shown through the asset protocol must first be allowed by the shell.
import { invokeCommand, isDesktopShell } from "../shell/core";

/** The shell takes at most this many paths per call. */
export const AUTHORIZE_BATCH = 5000;

/** Allows the paths for the asset protocol; failures are ignored (the thumbnail then fails). */
export async function authorizeLocalPreviews(paths: readonly string[]): Promise<void> {
  if (!isDesktopShell() || paths.length === 0) return;
  for (let i = 0; i < paths.length; i += AUTHORIZE_BATCH) {
    try {
      await invokeCommand("authorize_asset_paths", { paths: paths.slice(i, i + AUTHORIZE_BATCH) });
    } catch {
      // not allowed: the image shows its fallback
    }
  }
}
