// Events between windows. Every window runs its own page; they tell each other about changes
// through "uploader:" events that the shell broadcasts to all windows. Outside the desktop shell
// nothing is sent or received. A subscriber hands its callback only payloads that pass the
// event's check, and every listener is safe when its own window sent the event.
import { isDesktopShell } from "./shell/core";
import { emit, listen } from "./shell/event";
import type { ThemePref } from "./theme";

export type Unsubscribe = () => void;
const noop: Unsubscribe = () => {};

type Check<P> = (payload: unknown) => P | null;

function record(payload: unknown): Record<string, unknown> | null {
  return payload !== null && typeof payload === "object" && !Array.isArray(payload)
    ? (payload as Record<string, unknown>)
    : null;
}

const isNumber = (v: unknown): v is number => typeof v === "number" && !Number.isNaN(v);

async function send(name: string, payload: unknown): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await emit(name, payload);
  } catch {
    // a lost broadcast only delays the other windows' refresh
  }
}

async function subscribe<P>(name: string, check: Check<P>, callback: (payload: P) => void): Promise<Unsubscribe> {
  if (!isDesktopShell()) return noop;
  try {
    const unlisten = await listen<unknown>(name, (e) => {
      const checked = check(e.payload);
      if (checked !== null) callback(checked);
    });
    return () => {
      try {
        unlisten();
      } catch {
        // the window is going away
      }
    };
  } catch {
    return noop;
  }
}

const anyPayload: Check<Record<string, never>> = () => ({});
const withNumber = (key: string) => (payload: unknown) => {
  const p = record(payload);
  return p && isNumber(p[key]) ? p : null;
};

// ---- uploader:preview-set --------------------------------------------------------------------

export interface PreviewPhoto {
  url: string;
  nome?: string;
  fotoId?: number | string | null;
  galeriaId?: number | string | null;
  provider?: string | null;
  urlAlta?: string | null;
  faceCount?: number | null;
}
export const PREVIEW_SET = "uploader:preview-set";
const checkPreview: Check<PreviewPhoto> = (payload) => {
  const p = record(payload);
  return p && p.url ? (p as unknown as PreviewPhoto) : null;
};
export const emitPreviewSet = (photo: PreviewPhoto) => send(PREVIEW_SET, photo);
export const onPreviewSet = (cb: (photo: PreviewPhoto) => void) => subscribe(PREVIEW_SET, checkPreview, cb);

// ---- uploader:facial-changed -----------------------------------------------------------------

export const FACIAL_CHANGED = "uploader:facial-changed";
export const emitFacialChanged = (galeriaId: number) => send(FACIAL_CHANGED, { galeriaId });
export const onFacialChanged = (cb: (p: { galeriaId: number }) => void) =>
  subscribe(FACIAL_CHANGED, withNumber("galeriaId") as Check<{ galeriaId: number }>, cb);

// ---- uploader:producao-changed ---------------------------------------------------------------

export const PRODUCTION_CHANGED = "uploader:producao-changed";
export const emitProductionChanged = () => send(PRODUCTION_CHANGED, {});
export const onProductionChanged = (cb: () => void) => subscribe(PRODUCTION_CHANGED, anyPayload, () => cb());

// ---- uploader:delivery-changed ---------------------------------------------------------------

export const DELIVERY_CONFIG_CHANGED = "uploader:delivery-changed";
export const emitDeliveryConfigChanged = <T>(config: T[]) => send(DELIVERY_CONFIG_CHANGED, { config });
export const onDeliveryConfigChanged = <T = unknown>(cb: (p: { config: T[] }) => void) =>
  subscribe(
    DELIVERY_CONFIG_CHANGED,
    (payload) => {
      const p = record(payload);
      return p && Array.isArray(p.config) && p.config.length > 0 ? (p as { config: T[] }) : null;
    },
    cb,
  );

// ---- uploader:galeria-created / uploader:galeria-updated -------------------------------------

export const GALLERY_CREATED = "uploader:galeria-created";
export const emitGalleryCreated = (id: number) => send(GALLERY_CREATED, { id });
export const onGalleryCreated = (cb: (p: { id: number }) => void) =>
  subscribe(GALLERY_CREATED, withNumber("id") as Check<{ id: number }>, cb);

export const GALLERY_UPDATED = "uploader:galeria-updated";
export const emitGalleryUpdated = (id: number) => send(GALLERY_UPDATED, { id });
export const onGalleryUpdated = (cb: (p: { id: number }) => void) =>
  subscribe(GALLERY_UPDATED, withNumber("id") as Check<{ id: number }>, cb);

// ---- uploader:foto-removida ------------------------------------------------------------------

export const PHOTO_REMOVED = "uploader:foto-removida";
export interface PhotoRemoved {
  galeriaId: number | string;
  fotoId: number | string;
}
export const emitPhotoRemoved = (galeriaId: number | string, fotoId: number | string) =>
  send(PHOTO_REMOVED, { galeriaId, fotoId });
export const onPhotoRemoved = (cb: (p: PhotoRemoved) => void) =>
  subscribe(
    PHOTO_REMOVED,
    (payload) => {
      const p = record(payload);
      return p && p.galeriaId && p.fotoId ? (p as unknown as PhotoRemoved) : null;
    },
    cb,
  );

// ---- uploader:selecao-created / uploader:selecao-changed -------------------------------------

export const SELECTION_CREATED = "uploader:selecao-created";
export const emitSelectionCreated = (id: number) => send(SELECTION_CREATED, { id });
export const onSelectionCreated = (cb: (p: { id: number }) => void) =>
  subscribe(SELECTION_CREATED, withNumber("id") as Check<{ id: number }>, cb);

export interface ChangedRecord {
  id: number;
  deleted: boolean;
}
const checkChanged: Check<ChangedRecord> = (payload) => {
  const p = record(payload);
  return p && isNumber(p.id) ? { id: p.id, deleted: Boolean(p.deleted) } : null;
};

export const SELECTION_CHANGED = "uploader:selecao-changed";
export const emitSelectionChanged = (id: number, deleted = false) => send(SELECTION_CHANGED, { id, deleted });
export const onSelectionChanged = (cb: (p: ChangedRecord) => void) => subscribe(SELECTION_CHANGED, checkChanged, cb);

// ---- uploader:entrega-created ----------------------------------------------------------------

export const DELIVERY_CREATED = "uploader:entrega-created";
export const emitDeliveryCreated = (id: number) => send(DELIVERY_CREATED, { id });
export const onDeliveryCreated = (cb: (p: { id: number }) => void) =>
  subscribe(DELIVERY_CREATED, withNumber("id") as Check<{ id: number }>, cb);

// ---- events without payload ------------------------------------------------------------------

export const AGENDA_CHANGED = "uploader:agenda-changed";
export const emitAgendaChanged = () => send(AGENDA_CHANGED, {});
export const onAgendaChanged = (cb: () => void) => subscribe(AGENDA_CHANGED, anyPayload, () => cb());

export const SIGN_OUT = "uploader:signout";
export const emitSignOut = () => send(SIGN_OUT, {});
export const onSignOut = (cb: () => void) => subscribe(SIGN_OUT, anyPayload, () => cb());

export const LTV_VIDEO_CREATED = "uploader:ltv-video-created";
export const emitLtvVideoCreated = () => send(LTV_VIDEO_CREATED, {});
export const onLtvVideoCreated = (cb: () => void) => subscribe(LTV_VIDEO_CREATED, anyPayload, () => cb());

export const LTV_VIDEO_CHANGED = "uploader:ltv-video-changed";
export const emitLtvVideoChanged = (id: number, deleted = false) => send(LTV_VIDEO_CHANGED, { id, deleted });
export const onLtvVideoChanged = (cb: (p: ChangedRecord) => void) => subscribe(LTV_VIDEO_CHANGED, checkChanged, cb);

export const LTV_CATEGORY_SAVED = "uploader:ltv-categoria-salva";
export const emitLtvCategorySaved = () => send(LTV_CATEGORY_SAVED, {});
export const onLtvCategorySaved = (cb: () => void) => subscribe(LTV_CATEGORY_SAVED, anyPayload, () => cb());

export const API_TIER_FORCE_PRIMARY = "uploader:api-tier-force-primary";
export const emitApiTierForcePrimary = () => send(API_TIER_FORCE_PRIMARY, {});
export const onApiTierForcePrimary = (cb: () => void) => subscribe(API_TIER_FORCE_PRIMARY, anyPayload, () => cb());

// ---- uploader:theme-changed ------------------------------------------------------------------

export const THEME_CHANGED = "uploader:theme-changed";
export const emitThemeChanged = (pref: ThemePref) => send(THEME_CHANGED, { pref });
export const onThemeChanged = (cb: (p: { pref: string }) => void) =>
  subscribe(
    THEME_CHANGED,
    (payload) => {
      const p = record(payload);
      return p && typeof p.pref === "string" && p.pref ? { pref: p.pref } : null;
    },
    cb,
  );

// ---- uploader:api-tier-changed ---------------------------------------------------------------

export interface ApiTierChanged {
  tier: number;
  base: string;
}
export const API_TIER_CHANGED = "uploader:api-tier-changed";
export const emitApiTierChanged = (tier: number, base: string) => send(API_TIER_CHANGED, { tier, base });
export const onApiTierChanged = (cb: (p: ApiTierChanged) => void) =>
  subscribe(API_TIER_CHANGED, (payload) => record(payload) as ApiTierChanged | null, cb);
