// The window's upload engine in the React tree: one engine per provider, started on the signed-in
// user's scope, its state read through useSyncExternalStore and handed to the screens as UploadsApi.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { useAuth } from "../auth/AuthProvider";
import { takeQuitRequested } from "../appshell/mainWindow";
import { isDesktopShell } from "../shell/core";
import { getCurrentWindow } from "../shell/window";
import { useToast } from "../ui/Toast";
import { UploadEngine, type UploadEngineState } from "./engine";
import { emptyEngineCounts, uploadScopeOf, type UploadsApi } from "./engineTypes";
import { targetKey, uploadQueue, uploadRowsFreedEvent, type UploadCounts, type UploadTargetKind } from "./queue";

export { UPLOAD_WINDOW_ROWS, REFRESH_DEBOUNCE_MS, UploadEngine, type UploadEngineState } from "./engine";
export {
  lastEndedTarget,
  uploadScopeOf,
  type UploadEngineCounts,
  type UploadEntry,
  type UploadItem,
  type UploadsApi,
  type UploadTarget,
} from "./engineTypes";

const CLOSE_TOAST = "A janela foi minimizada e os envios continuam em segundo plano.";

export const UploadsContext = createContext<UploadsApi | null>(null);

const nothing = async () => {};
/** An engine with an empty queue that accepts nothing: what a screen rendered alone reads. */
export const idleUploadsApi: UploadsApi = Object.freeze({
  items: [],
  errorItems: [],
  hiddenCount: 0,
  counts: emptyEngineCounts(),
  addFiles: nothing,
  removeItem: nothing,
  cancelAll: nothing,
  retryItem: nothing,
  retryErrors: nothing,
  dismissErrors: nothing,
  clearFinished: nothing,
  lastUploaded: null,
  lastAdded: 0,
  activeCount: () => 0,
  paused: false,
  pause: () => {},
  resume: () => {},
  heldTargets: [],
  heldAfterSignOut: false,
  resumeHeld: nothing,
  discardHeld: nothing,
});

/**
 * The window's upload engine. A screen rendered without one (a child window that has no engine)
 * reads an idle one: nothing queued, nothing finished, nothing accepted.
 */
export function useUploads(): UploadsApi {
  return useContext(UploadsContext) ?? idleUploadsApi;
}

/** The engine's state and operations as the screens read them. */
function uploadsApiOf(engine: UploadEngine, s: UploadEngineState): UploadsApi {
  const byTarget = s.activeByTarget;
  return {
    items: s.items,
    errorItems: s.errorItems,
    hiddenCount: Math.max(0, s.counts.active + s.counts.error - s.items.length),
    counts: s.counts,
    addFiles: engine.addFiles,
    removeItem: engine.removeItem,
    cancelAll: engine.cancelAll,
    retryItem: engine.retryItem,
    retryErrors: engine.retryErrors,
    dismissErrors: engine.dismissErrors,
    clearFinished: engine.clearFinished,
    lastUploaded: s.lastUploaded,
    lastAdded: s.lastAdded,
    activeCount: (kind: UploadTargetKind, id: number) => byTarget.get(targetKey(kind, id)) ?? 0,
    paused: s.paused,
    pause: engine.pause,
    resume: engine.resume,
    heldTargets: s.heldTargets,
    heldAfterSignOut: s.heldAfterSignOut,
    resumeHeld: engine.resumeHeld,
    discardHeld: engine.discardHeld,
  };
}

export function UploadProvider({ children, secondary = false }: { children?: ReactNode; secondary?: boolean }) {
  const { session } = useAuth();
  const { notify } = useToast();
  const scope = uploadScopeOf(session);
  const [engine] = useState(() => new UploadEngine({ runOnCommit: true }));
  engine.configure({ scope, tenant: session?.tenant?.id ?? "", notify });

  useEffect(() => engine.start(scope, secondary), [engine, scope, secondary]);

  useEffect(() => {
    const again = () => void engine.refresh();
    window.addEventListener(uploadRowsFreedEvent, again);
    return () => window.removeEventListener(uploadRowsFreedEvent, again);
  }, [engine]);

  useUploadWindowClose(scope, notify);

  const state = useSyncExternalStore(engine.subscribe, engine.getSnapshot);
  // after every render: the session read by it is the one a run may start on
  useEffect(() => engine.commit());
  const value = useMemo(() => uploadsApiOf(engine, state), [engine, state]);
  return <UploadsContext.Provider value={value}>{children}</UploadsContext.Provider>;
}

/** While signed in in the desktop shell, a close request of the window follows the close rule. */
function useUploadWindowClose(scope: string | null, notify: (message: string, kind: "info") => void): void {
  const [notifyRef] = useState(() => ({ current: notify }));
  notifyRef.current = notify;
  useEffect(() => {
    if (!isDesktopShell() || !scope) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    const at = scope;
    void getCurrentWindow()
      .onCloseRequested((event) =>
        handleUploadWindowClose(event, at, {
          quitRequested: takeQuitRequested,
          counts: (sc) => uploadQueue.counts(sc),
          minimize: () => getCurrentWindow().minimize(),
          notify: (m) => notifyRef.current(m, "info"),
        }),
      )
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [scope, notifyRef]);
}

/**
 * Whether a close request keeps the window open: rows of the scope are waiting or in flight in
 * any window (held rows do not count). The application's own quit is decided before this.
 */
export function keepsWindowOpen(counts: Pick<UploadCounts, "pending" | "resizing" | "uploading"> | null): boolean {
  if (!counts) return false;
  return counts.pending + counts.resizing + counts.uploading > 0;
}

export interface CloseRuleDeps {
  quitRequested: () => boolean;
  counts: (scope: string) => Promise<UploadCounts>;
  minimize: () => Promise<void>;
  notify: (message: string) => void;
}

/**
 * A close request of a window with an upload engine: refused while the scope has rows waiting or
 * in flight in any window (held rows aside), unless the application's own quit asked; the window
 * is minimised instead and says so.
 */
export async function handleUploadWindowClose(
  event: { preventDefault(): void },
  scope: string,
  deps: CloseRuleDeps,
): Promise<void> {
  if (deps.quitRequested()) return;
  const c = await deps.counts(scope).catch(() => null);
  if (!keepsWindowOpen(c)) return;
  event.preventDefault();
  await deps.minimize().catch(() => {});
  deps.notify(CLOSE_TOAST);
}
