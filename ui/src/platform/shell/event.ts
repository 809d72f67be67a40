// Events between windows. In the desktop shell they travel through the shell's event service
// to every window; in a plain browser through a BroadcastChannel (other tabs) and at once to
// listeners of this page.
import { isDesktopShell } from "./core";

export type UnlistenFn = () => void;
export interface ShellEvent<T> {
  event: string;
  payload: T;
}
type Handler = (e: ShellEvent<unknown>) => void;

const localHandlers = new Map<string, Set<Handler>>();
let broadcast: BroadcastChannel | null | undefined;

function browserChannel(): BroadcastChannel | null {
  if (broadcast === undefined) {
    broadcast = typeof BroadcastChannel !== "undefined" ? new BroadcastChannel("kestro-uploader-events") : null;
    broadcast?.addEventListener("message", (msg: MessageEvent) => {
      const data = msg.data as ShellEvent<unknown> | undefined;
      if (data && typeof data.event === "string") deliverLocal(data.event, data.payload);
    });
  }
  return broadcast;
}

function deliverLocal(event: string, payload: unknown): void {
  for (const h of localHandlers.get(event) ?? []) {
    try {
      h({ event, payload });
    } catch (err) {
      console.error("[event]", err);
    }
  }
}

interface DesktopEvents {
  emit(event: string, payload: unknown): Promise<void>;
  listen(event: string, handler: Handler): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __KESTRO_EVENTS__?: DesktopEvents;
  }
}

// The listener half of the shell's call bridge (the injected script provides it).
interface ListenerBridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  registerListener(id: number, fn: (e: { event: string; id: number; payload: unknown }) => void): void;
  unregisterListener(id: number): void;
}

function listenerBridge(): ListenerBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const ipc = window.__KESTRO_IPC__ as unknown as Partial<ListenerBridge> | undefined;
  return ipc && typeof ipc.registerListener === "function" ? (ipc as ListenerBridge) : undefined;
}

let nextListenerId = 1;

/**
 * Listens through the shell's event service. Events sent with emit reach every window; events
 * the shell raises for one window (drag-and-drop, close requests) and events sent with emitTo
 * reach only the listeners of that window.
 */
async function listenNative(bridge: ListenerBridge, event: string, handler: Handler): Promise<UnlistenFn> {
  const id = nextListenerId++;
  bridge.registerListener(id, (e) => handler({ event: e.event, payload: e.payload }));
  try {
    await bridge.invoke("plugin:event|listen", { event, handler: id });
  } catch (err) {
    bridge.unregisterListener(id);
    throw err;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    bridge.unregisterListener(id);
    bridge.invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {
      // the window is going away; its listeners go with it
    });
  };
}

function createDesktopEvents(bridge: ListenerBridge): DesktopEvents {
  return {
    async emit(event, payload) {
      await bridge.invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
    },
    listen: (event, handler) => listenNative(bridge, event, handler),
  };
}

/** The desktop event service of this page, installed on first use; undefined outside the shell. */
function desktopEvents(): DesktopEvents | undefined {
  if (typeof window === "undefined") return undefined;
  if (window.__KESTRO_EVENTS__) return window.__KESTRO_EVENTS__;
  const bridge = listenerBridge();
  if (!bridge) return undefined;
  const events = createDesktopEvents(bridge);
  window.__KESTRO_EVENTS__ = events;
  return events;
}

/** Sends an event to every window (this one included). */
export async function emit<T>(event: string, payload: T): Promise<void> {
  const desktop = isDesktopShell() ? desktopEvents() : undefined;
  if (desktop) {
    await desktop.emit(event, payload);
    return;
  }
  browserChannel()?.postMessage({ event, payload });
  deliverLocal(event, payload);
}

/** Sends an event to the listeners of one window only (desktop shell; nothing elsewhere). */
export async function emitTo<T>(label: string, event: string, payload: T): Promise<void> {
  const bridge = isDesktopShell() ? listenerBridge() : undefined;
  if (!bridge) return;
  await bridge.invoke("plugin:event|emit_to", {
    target: label,
    event,
    payload: payload === undefined ? null : payload,
  });
}

/** Listens to an event from any window; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const desktop = isDesktopShell() ? desktopEvents() : undefined;
  if (desktop) return desktop.listen(event, handler as Handler);
  browserChannel();
  let set = localHandlers.get(event);
  if (!set) {
    set = new Set();
    localHandlers.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    set?.delete(h);
  };
}

/**
 * Listens to an event the shell raises for this window alone (drag-and-drop, close requests).
 * Rejects outside the desktop shell, where no such event exists.
 */
export async function listenWindowEvent<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const bridge = isDesktopShell() ? listenerBridge() : undefined;
  if (!bridge) throw new Error("Recurso disponível apenas no aplicativo desktop.");
  return listenNative(bridge, event, handler as Handler);
}
