// Subscribes to a cross-window event for as long as a component (and its keys) stays.
import { useEffect, useRef } from "react";
import type { Unsubscribe } from "../../platform/events";

export function useWindowEvent<P>(
  subscribe: (cb: (payload: P) => void) => Promise<Unsubscribe>,
  handler: (payload: P) => void,
  keys: readonly unknown[],
): void {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    let live = true;
    let off: Unsubscribe | null = null;
    void subscribe((p) => {
      if (live) current.current(p);
    }).then((u) => {
      if (live) off = u;
      else u();
    });
    return () => {
      live = false;
      off?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, keys);
}
