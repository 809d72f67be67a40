import { useEffect, useRef, type DependencyList } from "react";

/**
 * Subscribes to a cross-window event while the component is mounted (and again whenever `keys`
 * change; by default only when `subscribe` itself changes). The latest `handler` gets each
 * payload; nothing is delivered after unmount, and a subscription that resolves after unmount is
 * ended at once.
 */
export function useWindowEvent<P>(
  subscribe: (cb: (payload: P) => void) => Promise<() => void>,
  handler: (payload: P) => void,
  keys?: DependencyList,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(
    () => {
      let live = true;
      let off: (() => void) | null = null;
      void subscribe((p) => {
        if (live) latest.current(p);
      }).then((u) => {
        if (live) off = u;
        else u();
      });
      return () => {
        live = false;
        off?.();
      };
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    keys ?? [subscribe],
  );
}
