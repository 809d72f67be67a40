// Root of the main window's content. The sign-in screen and the workspace mount here.
import { App } from "./App";

export function AppRoot() {
  return <App />;
}
