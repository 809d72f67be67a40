// The single reused photo-preview window: opened with a photo, or told to show another one when
// it is already open. In a plain browser the photo opens in a new tab.
import { emitPreviewSet, type PreviewPhoto } from "../events";
import { shellServices } from "../windowing";
import { childWindowUrl } from "./openers";

export const PREVIEW_WINDOW_LABEL = "child-preview";

export async function openPhotoPreview(photo: PreviewPhoto): Promise<boolean> {
  const services = shellServices();
  if (!services) {
    if (photo.url) window.open(photo.url, "_blank", "noopener");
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
  const truthy = (v: unknown) => (v ? (v as string | number) : undefined);
  try {
    await services.createWindow(PREVIEW_WINDOW_LABEL, {
      url: childWindowUrl("photo-preview", {
        url: photo.url,
        nome: truthy(photo.nome),
        fotoId: truthy(photo.fotoId),
        galeriaId: truthy(photo.galeriaId),
        provider: truthy(photo.provider),
        urlAlta: truthy(photo.urlAlta),
        faceCount: photo.faceCount ?? undefined,
      }),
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

interface PhotoRecord {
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

/** Opens a gallery or order photo at its largest address; false when it has none. */
export function openPhotoPreviewForPhoto(p: PhotoRecord): Promise<boolean> {
  const full = p.url_original || p.url_download || "";
  const shown = full || p.url_medium || p.url_thumbnail || "";
  if (!shown) return Promise.resolve(false);
  return openPhotoPreview({
    url: shown,
    nome: p.nome_original || p.nome_arquivo || "Foto",
    fotoId: p.id ?? null,
    galeriaId: p.galeria_id ?? null,
    provider: p.storage_provider || null,
    urlAlta: full || shown,
    faceCount: p.face_count ?? null,
  });
}
