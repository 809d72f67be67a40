// Answers a GTK file dialog of the application with xdotool: the path typed into its location field.
import assert from "node:assert/strict";
import { xdotool, xwindowIds } from "./harness.mjs";

/**
 * Gives the dialog the keyboard: through the window manager when one runs, else directly (a test
 * file that starts none may run right after one whose window manager is going away).
 */
function focusDialog(dialog) {
  try {
    xdotool("windowactivate", "--sync", dialog);
  } catch {
    xdotool("windowfocus", "--sync", dialog);
  }
}

/** Picks `target` in the GTK file dialog titled `title`, typing it into the location field.
 *  Keys go through XTEST to the focused dialog (GTK ignores keys sent to a window directly). */
export async function pickInGtkDialog(app, title, target) {
  const open = () => xwindowIds(`^${title}$`).length > 0;
  const dialog = await app.waitFor(() => xwindowIds(`^${title}$`)[0] ?? null);
  focusDialog(dialog);
  // out of "Recent" (where the location field cannot accept), then the location field
  xdotool("key", "alt+Home");
  xdotool("key", "ctrl+l");
  xdotool("type", "--delay", "5", target);
  // Enter accepts the typed folder; press again until the dialog goes,
  // waiting after each press so that no key reaches the page behind it
  for (let press = 0; press < 6 && open(); press++) {
    try {
      focusDialog(dialog);
    } catch {
      break; // gone meanwhile
    }
    xdotool("key", "Return");
    await app.waitFor(() => !open(), 2000).catch(() => null);
  }
  assert.equal(open(), false, `the dialog "${title}" accepted ${target}`);
}
