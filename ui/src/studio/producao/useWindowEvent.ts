import { useEffect, useRef } from "react";

/** Subscribes to a cross-window event from mount to unmount; the latest callback gets each payload. */
export function useWindowEvent<P>(subscribe: (cb: (p: P) => void) => Promise<() => void>, cb: (p: P) => void) {
  const latest = useRef(cb);
  useEffect(() => {
    latest.current = cb;
  });
  useEffect(() => {
    let off: (() => void) | null = null;
    let live = true;
    void subscribe((p) => latest.current(p)).then((u) => (live ? (off = u) : u()));
    return () => {
      live = false;
      off?.();
    };
  }, [subscribe]);
}
