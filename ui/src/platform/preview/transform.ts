// The viewer's zoom and pan as plain functions. The image is drawn translated by (tx, ty) and
// scaled by s about the container's centre; the scale stays in 1..8 and the pan keeps the
// enlarged image over the container.

export interface ViewTransform {
  scale: number;
  tx: number;
  ty: number;
}
export interface Size {
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}

export const MIN_SCALE = 1;
export const MAX_SCALE = 8;
export const ZOOM_STEP = 1.4;
export const DOUBLE_CLICK_SCALE = 2.5;
export const FIT: ViewTransform = Object.freeze({ scale: 1, tx: 0, ty: 0 });

const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** The transform made valid: scale in 1..8, no pan at 1, else pan within ± size × (s − 1) / 2. */
export function clampTransform(t: ViewTransform, size: Size): ViewTransform {
  const scale = clampScale(t.scale);
  if (scale === 1) return { scale: 1, tx: 0, ty: 0 };
  const mx = (size.width * (scale - 1)) / 2;
  const my = (size.height * (scale - 1)) / 2;
  return { scale, tx: Math.min(mx, Math.max(-mx, t.tx)), ty: Math.min(my, Math.max(-my, t.ty)) };
}

/**
 * Zooms to scale (clamped) keeping the content under the point, given relative to the
 * container's top-left corner, in place; the pan is then clamped.
 */
export function zoomAt(t: ViewTransform, scale: number, point: Point, size: Size): ViewTransform {
  const next = clampScale(scale);
  const dx = point.x - size.width / 2;
  const dy = point.y - size.height / 2;
  const ratio = next / t.scale;
  return clampTransform({ scale: next, tx: dx - (dx - t.tx) * ratio, ty: dy - (dy - t.ty) * ratio }, size);
}

/** Zoom factor of one wheel event. */
export const wheelFactor = (deltaY: number) => Math.exp(-deltaY * 0.0015);

export type KeyAction = "close" | "zoom-in" | "zoom-out" | "fit";

export function keyAction(key: string): KeyAction | null {
  switch (key) {
    case "Escape":
      return "close";
    case "+":
    case "=":
      return "zoom-in";
    case "-":
    case "_":
      return "zoom-out";
    case "0":
      return "fit";
    default:
      return null;
  }
}

/** The pan while dragging: the pan at the press plus the pointer's displacement, clamped. */
export function dragTo(start: ViewTransform, from: Point, to: Point, size: Size): ViewTransform {
  return clampTransform({ scale: start.scale, tx: start.tx + (to.x - from.x), ty: start.ty + (to.y - from.y) }, size);
}

export interface DownloadDisplay {
  /** 0..100, or null while the size is unknown. */
  percent: number | null;
  mbps: number;
}

/** One progress record of the preview download as the loading panel shows it. */
export function downloadDisplay(p: { downloaded: number; total: number; speed: number }): DownloadDisplay {
  return {
    percent: p.total > 0 ? Math.min(100, Math.round((p.downloaded / p.total) * 100)) : null,
    mbps: (p.speed * 8) / 1_000_000,
  };
}

export const percentText = (percent: number | null) => (percent === null ? "…" : `${percent}%`);
export const speedText = (mbps: number) => `${mbps.toFixed(1)} Mbps`;
