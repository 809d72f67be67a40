// Zoom and pan of the viewer's stage: wheel at the pointer, keys (+, −, 0, Esc closes), double
// click to zoom in or back to fit, and dragging the photo while it is larger than the stage.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { closeCurrentWindow } from "../childwindows/openers";
import {
  clampTransform,
  DOUBLE_CLICK_SCALE,
  dragTo,
  FIT,
  keyAction,
  wheelFactor,
  zoomAt,
  ZOOM_STEP,
  type Point,
  type Size,
  type ViewTransform,
} from "./transform";

interface DragState {
  pointerId: number;
  from: Point;
  start: ViewTransform;
}

export function useZoomPan() {
  const [t, setT] = useState<ViewTransform>(FIT);
  const tRef = useRef(t);
  tRef.current = t;
  const stageRef = useRef<HTMLDivElement>(null);

  const stageSize = useCallback((): Size => {
    const r = stageRef.current?.getBoundingClientRect();
    if (r && r.width > 0 && r.height > 0) return { width: r.width, height: r.height };
    return { width: window.innerWidth, height: window.innerHeight };
  }, []);
  const pointIn = useCallback((clientX: number, clientY: number): Point => {
    const r = stageRef.current?.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0 ? { x: clientX - r.left, y: clientY - r.top } : { x: clientX, y: clientY };
  }, []);
  const centre = useCallback((): Point => {
    const s = stageSize();
    return { x: s.width / 2, y: s.height / 2 };
  }, [stageSize]);
  const zoomTo = useCallback(
    (scale: number, at: Point) => setT((prev) => zoomAt(prev, scale, at, stageSize())),
    [stageSize],
  );
  const zoomBy = useCallback((factor: number) => zoomTo(tRef.current.scale * factor, centre()), [zoomTo, centre]);
  const fit = useCallback(() => setT(clampTransform(FIT, stageSize())), [stageSize]);
  /** A new photo starts fitted (no clamping: the stage may not have its size yet). */
  const reset = useCallback(() => setT(FIT), []);

  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const at = pointIn(e.clientX, e.clientY);
      setT((prev) => zoomAt(prev, prev.scale * wheelFactor(e.deltaY), at, stageSize()));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [pointIn, stageSize]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      switch (keyAction(e.key)) {
        case "close":
          void closeCurrentWindow();
          break;
        case "zoom-in":
          zoomBy(ZOOM_STEP);
          break;
        case "zoom-out":
          zoomBy(1 / ZOOM_STEP);
          break;
        case "fit":
          fit();
          break;
        default:
          return;
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [zoomBy, fit]);

  const onDoubleClick = (e: ReactMouseEvent) => {
    if (tRef.current.scale > 1) fit();
    else zoomTo(DOUBLE_CLICK_SCALE, pointIn(e.clientX, e.clientY));
  };

  const [drag, setDrag] = useState<DragState | null>(null);
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || tRef.current.scale <= 1) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // the pointer is already gone
    }
    setDrag({ pointerId: e.pointerId, from: { x: e.clientX, y: e.clientY }, start: tRef.current });
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    setT(dragTo(drag.start, drag.from, { x: e.clientX, y: e.clientY }, stageSize()));
  };
  const endDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // released already
    }
    setDrag(null);
  };
  const cursor = drag ? "grabbing" : t.scale > 1 ? "grab" : "default";

  return {
    t,
    stageRef,
    dragging: drag !== null,
    cursor,
    zoomBy,
    fit,
    reset,
    stageHandlers: {
      onDoubleClick,
      onPointerDown,
      onPointerMove,
      onPointerUp: endDrag,
      onPointerCancel: endDrag,
    },
  };
}

export type ZoomPan = ReturnType<typeof useZoomPan>;
