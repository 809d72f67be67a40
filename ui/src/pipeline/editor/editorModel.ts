// The photo editor's rules apart from the screen: the sizes of the working copies, what a slider
// shows and what moving it does, zoom and pan about a point, the stored collapsed sections and
// the decoding of data URLs.
import {
  autoSliderDisplay,
  normalizeAdjustments,
  type AdjustmentSlider,
  type Adjustments,
  type AutoParams,
  type SliderKey,
} from "../pixels";
import { lookGroups, type LookGroup } from "./looks";

/** Long edge of the canvas redrawn on every change. */
export const LIVE_EDGE = 1400;
/** Long edge of the canvas drawn once the adjustments are still. */
export const DETAIL_EDGE = 3600;
/** Long edge of the pixels the histogram is computed from. */
export const HIST_EDGE = 640;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 8;
export const OUTPUT_QUALITY = 0.95;
export const COLLAPSED_STORAGE_KEY = "kestro_uploader_editor_collapsed_v2";
export const DETAIL_DELAY_MS = 200;
export const HIST_DELAY_MS = 60;

export interface Size {
  width: number;
  height: number;
}

/** The size of a copy whose long edge is at most `edge`; smaller photos keep their size. */
export function scaledSize(width: number, height: number, edge: number): Size {
  const scale = Math.min(1, edge / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

const clampField = (v: number) => Math.max(-100, Math.min(100, v)) || 0; // never -0

export interface SliderView {
  min: number;
  max: number;
  /** The slider's position. */
  position: number;
  /** The text shown beside the label. */
  shown: string;
  /** The field is not 0. */
  isSet: boolean;
  /** The automatic modes drive what is shown. */
  isAuto: boolean;
}

/** What a slider shows for the current adjustments. */
export function sliderView(slider: AdjustmentSlider, adj: Adjustments, auto: AutoParams | null): SliderView {
  const field = Number(adj[slider.key]) || 0;
  const display = autoSliderDisplay(slider.key, adj, auto);
  return {
    min: display?.min ?? slider.min ?? -100,
    max: display?.max ?? slider.max ?? 100,
    position: display?.value ?? field,
    shown: display?.label ?? String(field),
    isSet: field !== 0,
    isAuto: display !== null,
  };
}

/** The adjustments after the slider of `key` moved to `position`. */
export function sliderMove(key: SliderKey, position: number, adj: Adjustments, auto: AutoParams | null): Adjustments {
  const display = autoSliderDisplay(key, adj, auto);
  if (display) {
    if (key === "blacks") return { ...adj, autoLevels: false, blacks: clampField(Math.round((-position / 255) * 180)) };
    if (key === "whites")
      return { ...adj, autoLevels: false, whites: clampField(Math.round(((255 - position) / 255) * 180)) };
    if (key === "temperature" || key === "tint") return { ...adj, autoColor: false, [key]: position };
  }
  return { ...adj, [key]: position };
}

/** The adjustments after a double click on the slider of `key`. */
export function sliderReset(key: SliderKey, adj: Adjustments, auto: AutoParams | null): Adjustments {
  const next: Adjustments = { ...adj, [key]: 0 };
  if (autoSliderDisplay(key, adj, auto)) {
    if (key === "blacks" || key === "whites") next.autoLevels = false;
    if (key === "temperature" || key === "tint") next.autoColor = false;
  }
  return next;
}

export interface Point {
  x: number;
  y: number;
}

export interface ZoomState {
  zoom: number;
  pan: Point;
}

/** The pan limited so the zoomed photo still covers the stage. */
export function clampPan(pan: Point, zoom: number, stage: Size): Point {
  const lx = (stage.width * (zoom - 1)) / 2;
  const ly = (stage.height * (zoom - 1)) / 2;
  return { x: Math.max(-lx, Math.min(lx, pan.x)), y: Math.max(-ly, Math.min(ly, pan.y)) };
}

/** Zoom to `z` keeping `point` (in stage coordinates, from its top-left) in place. */
export function zoomAbout(z: number, point: Point, state: ZoomState, stage: Size): ZoomState {
  const zoom = Math.min(MAX_ZOOM, z);
  if (zoom <= MIN_ZOOM) return { zoom: 1, pan: { x: 0, y: 0 } };
  const d = { x: point.x - stage.width / 2, y: point.y - stage.height / 2 };
  const r = zoom / state.zoom;
  const pan = { x: d.x - (d.x - state.pan.x) * r, y: d.y - (d.y - state.pan.y) * r };
  return { zoom, pan: clampPan(pan, zoom, stage) };
}

/** The zoom factor of one wheel step. */
export const wheelFactor = (deltaY: number) => Math.exp(-deltaY * 0.0015);

// -- collapsed sections -------------------------------------------------------------------------

export const HIST_SECTION = "__hist";
export const CHANGES_SECTION = "__changes";
export const presetSectionKey = (path: string) => `pt:${path}`;

function groupPaths(groups: readonly LookGroup[], prefix: string): string[] {
  const out: string[] = [];
  for (const g of groups) {
    const path = `${prefix}/${g.title}`;
    out.push(path);
    if (g.groups) out.push(...groupPaths(g.groups, path));
  }
  return out;
}

/** The sections collapsed when nothing is stored: the histogram and every preset group. */
export function defaultCollapsed(): Set<string> {
  return new Set([
    HIST_SECTION,
    ...["Recomendado", "Premium", "Suas", "Geral", "Suas/Salvas", "Suas/Importadas"].map(presetSectionKey),
    ...groupPaths(lookGroups, "Suas").map(presetSectionKey),
  ]);
}

export function readCollapsed(storage: Pick<Storage, "getItem"> | null = safeStorage()): Set<string> {
  try {
    const raw = storage?.getItem(COLLAPSED_STORAGE_KEY);
    if (raw == null) return defaultCollapsed();
    const v: unknown = JSON.parse(raw);
    if (Array.isArray(v)) return new Set(v.filter((k): k is string => typeof k === "string"));
  } catch {
    // unreadable: the defaults
  }
  return defaultCollapsed();
}

export function writeCollapsed(set: Set<string>, storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  try {
    storage?.setItem(COLLAPSED_STORAGE_KEY, JSON.stringify([...set]));
  } catch {
    // the layout lives on in memory
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

// -- adjustments -------------------------------------------------------------------------------

/** Whether two adjustment records are the same, field by field as serialised text. */
export function sameAdjustments(
  a: Partial<Adjustments> | null | undefined,
  b: Partial<Adjustments> | null | undefined,
): boolean {
  return JSON.stringify(normalizeAdjustments(a)) === JSON.stringify(normalizeAdjustments(b));
}

// -- data URLs ---------------------------------------------------------------------------------

/** Decodes a data URL in the page (never through fetch: the page may not fetch data: addresses). */
export function dataUrlToBlob(url: string): Blob {
  const comma = url.indexOf(",");
  if (!url.startsWith("data:") || comma < 0) throw new Error("Falha ao decodificar a imagem.");
  const head = url.slice(5, comma);
  const body = url.slice(comma + 1);
  const type = head.split(";")[0] || "application/octet-stream";
  if (/;base64$/i.test(head)) {
    const bin = atob(body);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new Blob([bytes], { type });
  }
  return new Blob([decodeURIComponent(body)], { type });
}
