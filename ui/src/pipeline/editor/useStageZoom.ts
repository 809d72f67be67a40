// Zoom, pan and the before/after divider of the photo editor's stage.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type MutableRefObject,
  type SetStateAction,
} from "react";
import { clampPan, wheelFactor, zoomAbout, type Point } from "./editorModel";
import type { EditorBuffers } from "./imageBuffers";

export type Compare = "off" | "split" | "side";

export function useStageZoom({
  ready,
  compare,
  setCompare,
  compareRef,
  buffers,
}: {
  ready: boolean;
  compare: Compare;
  setCompare: Dispatch<SetStateAction<Compare>>;
  compareRef: MutableRefObject<Compare>;
  buffers: MutableRefObject<EditorBuffers | null>;
}) {
  const [split, setSplit] = useState(0.5);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const zoomRef = useRef({ zoom, pan });
  zoomRef.current = { zoom, pan };

  /** Back to the whole photo, as a new photo opens. */
  const resetView = useCallback(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
  }, []);

  const stageSize = () => {
    const r = stageRef.current?.getBoundingClientRect();
    return { width: r?.width ?? 0, height: r?.height ?? 0 };
  };
  const stagePoint = (clientX: number, clientY: number): Point => {
    const r = stageRef.current?.getBoundingClientRect();
    return { x: clientX - (r?.left ?? 0), y: clientY - (r?.top ?? 0) };
  };
  const centre = (): Point => {
    const s = stageSize();
    return { x: s.width / 2, y: s.height / 2 };
  };
  const zoomTo = (z: number, point: Point) => {
    const next = zoomAbout(z, point, zoomRef.current, stageSize());
    setZoom(next.zoom);
    setPan(next.pan);
  };

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (e: WheelEvent) => {
      if (compareRef.current !== "off" || !buffers.current) return;
      e.preventDefault();
      const r = stage.getBoundingClientRect();
      const next = zoomAbout(
        zoomRef.current.zoom * wheelFactor(e.deltaY),
        { x: e.clientX - r.left, y: e.clientY - r.top },
        zoomRef.current,
        { width: r.width, height: r.height },
      );
      setZoom(next.zoom);
      setPan(next.pan);
    };
    stage.addEventListener("wheel", onWheel, { passive: false });
    return () => stage.removeEventListener("wheel", onWheel);
  }, [compareRef, buffers]);

  const drag = useRef<{ x: number; y: number; pan: Point } | null>(null);
  const splitDrag = useRef(false);
  const setSplitAt = (clientX: number) => {
    const r = stageRef.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    setSplit(Math.max(0, Math.min(1, (clientX - r.left) / r.width)));
  };
  const onPointerDown = (e: React.PointerEvent) => {
    if (!ready) return;
    if (compare === "split") {
      splitDrag.current = true;
      setSplitAt(e.clientX);
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      return;
    }
    if (compare === "off" && zoom > 1) {
      drag.current = { x: e.clientX, y: e.clientY, pan };
      setDragging(true);
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    }
  };
  const onPointerMove = (e: React.PointerEvent) => {
    if (splitDrag.current) {
      setSplitAt(e.clientX);
      return;
    }
    const d = drag.current;
    if (!d) return;
    setPan(clampPan({ x: d.pan.x + e.clientX - d.x, y: d.pan.y + e.clientY - d.y }, zoomRef.current.zoom, stageSize()));
  };
  const onPointerUp = () => {
    splitDrag.current = false;
    drag.current = null;
    setDragging(false);
  };
  const onStageDoubleClick = (e: React.MouseEvent) => {
    if (!ready || compare !== "off") return;
    if (zoom > 1) zoomTo(1, centre());
    else zoomTo(2.5, stagePoint(e.clientX, e.clientY));
  };

  const setCompareMode = (mode: Compare) => {
    setCompare((prev) => (prev === mode ? "off" : mode));
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };

  return {
    split,
    zoom,
    dragging,
    stageRef,
    transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
    resetView,
    zoomTo,
    centre,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onStageDoubleClick,
    setCompareMode,
  };
}

export type StageZoom = ReturnType<typeof useStageZoom>;
