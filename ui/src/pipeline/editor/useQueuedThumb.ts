// A thumbnail asked from a RawThumbQueue only once its element comes near the visible part of the
// scrolling box (300 px ahead), so a long list does not queue every file at once.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from "react";
import type { RawThumb, RawThumbQueue } from "./rawThumbs";

const NEAR_MARGIN = "300px";

interface NearWatch {
  io: IntersectionObserver;
  waiting: Map<Element, () => void>;
}

// One observer per scrolling box serves all of its thumbnails: a strip of thousands of photos
// would otherwise make one observer per photo.
const watches = new WeakMap<object, NearWatch>();

/** Calls `onNear` once, when `el` comes near the visible part of `root` (the window when null). */
function whenNear(el: Element, root: Element | null, onNear: () => void): () => void {
  const key: object = root ?? document;
  let w = watches.get(key);
  if (!w) {
    const waiting = new Map<Element, () => void>();
    const io = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          if (!e.isIntersecting) continue;
          const cb = waiting.get(e.target);
          waiting.delete(e.target);
          io.unobserve(e.target);
          cb?.();
        }
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    w = { io, waiting };
    watches.set(key, w);
  }
  const watch = w;
  watch.waiting.set(el, onNear);
  watch.io.observe(el);
  return () => {
    if (watch.waiting.get(el) !== onNear) return;
    watch.waiting.delete(el);
    watch.io.unobserve(el);
  };
}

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
    const stop = whenNear(el, root?.current ?? null, ask);
    return () => {
      live = false;
      stop();
    };
  }, [queue, enabled, thumb, path, root]);
  return [thumb, ref];
}
