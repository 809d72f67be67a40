// The single reused photo-preview window: opened with a photo, or told to show another one when
// it is already open. In a plain browser the photo opens in a new tab.
import { emitPreviewSet, onPreviewSet, type PreviewPhoto } from "../events";
import { childWindowUrl } from "../childwindows/openers";
import { shellServices } from "../windowing";

export type { PreviewPhoto };

export const PREVIEW_WINDOW_LABEL = "child-preview";
export const PREVIEW_VIEW = "photo-preview";

const truthy = (v: unknown) => (v ? (v as string | number) : undefined);

/** Page address of the preview window: url always; the rest when set (faceCount also when 0). */
export function previewWindowUrl(photo: PreviewPhoto): string {
  return childWindowUrl(PREVIEW_VIEW, {
    url: photo.url,
    nome: truthy(photo.nome),
    fotoId: truthy(photo.fotoId),
    galeriaId: truthy(photo.galeriaId),
    provider: truthy(photo.provider),
    urlAlta: truthy(photo.urlAlta),
    faceCount: photo.faceCount ?? undefined,
  });
}

/** Only web addresses leave the application for a browser tab. */
function isWebAddress(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
}

export async function openPhotoPreview(photo: PreviewPhoto): Promise<boolean> {
  const services = shellServices();
  if (!services) {
    if (photo.url && isWebAddress(photo.url)) window.open(photo.url, "_blank", "noopener");
    return true;
  }
  let existing = null;
  try {
    existing = await services.windowByLabel(PREVIEW_WINDOW_LABEL);
  } catch {
    existing = null;
  }
  if (existing) {
    await emitPreviewSet(photo);
    await existing.setFocus().catch(() => {});
    return true;
  }
  try {
    await services.createWindow(PREVIEW_WINDOW_LABEL, {
      url: previewWindowUrl(photo),
      title: photo.nome || "Foto",
      width: 980,
      height: 760,
      minWidth: 420,
      minHeight: 360,
      center: true,
      resizable: true,
      decorations: false,
      focus: true,
    });
    return true;
  } catch {
    return false;
  }
}

/** A photo record of the backend, as the gallery, order and link screens hold it. */
export interface PreviewPhotoRecord {
  id?: number | string | null;
  nome_original?: string | null;
  nome_arquivo?: string | null;
  url_original?: string | null;
  url_download?: string | null;
  url_medium?: string | null;
  url_thumbnail?: string | null;
  galeria_id?: number | string | null;
  storage_provider?: string | null;
  face_count?: number | null;
}

/** The preview request of a photo record at its largest address; null when it has none. */
export function previewRequestOf(p: PreviewPhotoRecord): PreviewPhoto | null {
  const full = p.url_original || p.url_download || "";
  const shown = full || p.url_medium || p.url_thumbnail || "";
  if (!shown) return null;
  return {
    url: shown,
    nome: p.nome_original || p.nome_arquivo || "Foto",
    fotoId: p.id ?? null,
    galeriaId: p.galeria_id ?? null,
    provider: p.storage_provider || null,
    urlAlta: full || shown,
    faceCount: p.face_count ?? null,
  };
}

/** Opens a gallery or order photo at its largest address; false when it has none. */
export function openPhotoPreviewForPhoto(p: PreviewPhotoRecord): Promise<boolean> {
  const request = previewRequestOf(p);
  return request ? openPhotoPreview(request) : Promise.resolve(false);
}

/** The preview window's subscription to the photos other windows send it. */
export const onPreviewPhotoSet = (cb: (photo: PreviewPhoto) => void) => onPreviewSet(cb);
