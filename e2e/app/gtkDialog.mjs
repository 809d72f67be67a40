// Answers a GTK file dialog of the application with xdotool: the path typed into its location field.
import assert from "node:assert/strict";
import { xdotool, xwindowIds } from "./harness.mjs";

/** Picks `target` in the GTK file dialog titled `title`, typing it into the location field. */
export async function pickInGtkDialog(app, title, target) {
  const open = () => xwindowIds(`^${title}$`).length > 0;
  const dialog = await app.waitFor(() => xwindowIds(`^${title}$`)[0] ?? null, 20000);
  xdotool("windowactivate", "--sync", dialog);
  xdotool("key", "alt+Home");
  xdotool("key", "ctrl+l");
  xdotool("type", "--delay", "5", target);
  for (let press = 0; press < 6 && open(); press++) {
    try {
      xdotool("windowactivate", "--sync", dialog);
    } catch {
      break;
    }
    xdotool("key", "Return");
    await app.waitFor(() => !open(), 2000).catch(() => null);
  }
  assert.equal(open(), false, `the dialog "${title}" accepted ${target}`);
}
