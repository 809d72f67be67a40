// A thumbnail asked from a RawThumbQueue only once its element comes near the visible part of the
// scrolling box (300 px ahead), so a long list does not queue every file at once.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from "react";
import type { RawThumb, RawThumbQueue } from "./rawThumbs";

export function useQueuedThumb<E extends Element>(
  queue: RawThumbQueue,
  path: string,
  enabled = true,
  root?: RefObject<Element | null>,
): [RawThumb | undefined, MutableRefObject<E | null>] {
  const [thumb, setThumb] = useState<RawThumb | undefined>(() => (enabled ? queue.cached(path) : undefined));
  const ref = useRef<E | null>(null);
  useEffect(() => {
    if (!enabled || thumb) return;
    let live = true;
    const ask = () => void queue.get(path).then((t) => live && setThumb(t));
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      ask();
      return () => {
        live = false;
      };
    }
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          io.disconnect();
          ask();
        }
      },
      { root: root?.current ?? null, rootMargin: "300px" },
    );
    io.observe(el);
    return () => {
      live = false;
      io.disconnect();
    };
  }, [queue, enabled, thumb, path, root]);
  return [thumb, ref];
}
