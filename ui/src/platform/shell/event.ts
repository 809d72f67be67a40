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

/** Sends an event to every window (this one included). */
export async function emit<T>(event: string, payload: T): Promise<void> {
  if (isDesktopShell() && window.__KESTRO_EVENTS__) {
    await window.__KESTRO_EVENTS__.emit(event, payload);
    return;
  }
  browserChannel()?.postMessage({ event, payload });
  deliverLocal(event, payload);
}

/** Listens to an event from any window; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  if (isDesktopShell() && window.__KESTRO_EVENTS__) {
    return window.__KESTRO_EVENTS__.listen(event, handler as Handler);
  }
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
