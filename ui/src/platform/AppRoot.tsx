// Root of the main window's content: the sign-in screen or the workspace.
export { AppRoot } from "./appshell/AppRoot";
