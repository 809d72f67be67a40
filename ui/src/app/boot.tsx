// The application layer: the only place that composes the features. What every window does
// before its first screen: theme, the context-menu rule, following
// other windows' theme changes, and choosing the main window's tree or a child window's root.
import { lazy, StrictMode, Suspense, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { onThemeChanged } from "../platform/events";
import { applyTheme, initTheme } from "../platform/theme";
import { AuthProvider } from "../platform/auth/AuthProvider";
import { CenteredSpinner } from "../platform/CenteredSpinner";
import { UpdaterProvider } from "../platform/updater";
import { UploadProvider } from "../platform/uploads/UploadProvider";
import { ToastProvider } from "../platform/ui/Toast";

const AppRoot = lazy(() => import("./AppRoot").then((m) => ({ default: m.AppRoot })));
const ChildWindowRoot = lazy(() => import("./ChildWindowRoot").then((m) => ({ default: m.ChildWindowRoot })));

/** True where the browser's own context menu stays: inputs, text areas and editable content. */
export function allowsNativeContextMenu(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== "function") return false;
  const el = target as Element;
  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA") return true;
  if ((el as HTMLElement).isContentEditable) return true;
  return el.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** Cancels the default context menu everywhere else; returns the function that removes the rule. */
export function installContextMenuRule(win: Window = window): () => void {
  const handler = (e: MouseEvent) => {
    if (!allowsNativeContextMenu(e.target)) e.preventDefault();
  };
  win.addEventListener("contextmenu", handler);
  return () => win.removeEventListener("contextmenu", handler);
}

/** The child window's view named by the page address, or null for the main window. */
export function readViewParam(search: string = window.location.search): string | null {
  const view = new URLSearchParams(search).get("view");
  return view ? view : null;
}

export { CenteredSpinner };

/** The main window's providers around the application root. */
export function MainWindowTree({ children }: { children?: ReactNode }) {
  return (
    <ToastProvider>
      <UpdaterProvider>
        <AuthProvider>
          <UploadProvider>{children ?? <AppRoot />}</UploadProvider>
        </AuthProvider>
      </UpdaterProvider>
    </ToastProvider>
  );
}

export function mountWindow(root: Root, search: string = window.location.search): void {
  const view = readViewParam(search);
  root.render(
    <StrictMode>
      <Suspense fallback={<CenteredSpinner />}>{view ? <ChildWindowRoot view={view} /> : <MainWindowTree />}</Suspense>
    </StrictMode>,
  );
}

/** The boot order of every window. */
export function bootWindow(root: Root): void {
  initTheme();
  installContextMenuRule();
  void onThemeChanged(({ pref }) => applyTheme(pref));
  mountWindow(root);
}
