// Selection calls that the studio and the Esteira share.
import { resolveApiUrl } from "../ui/format";
import { pathOf, ROUTES } from "./contract.mjs";
import type { ApiRecord, Id } from "./records";
import { apiRequest } from "./request";

/** A selection photo with its addresses made absolute against the API. */
export function withAbsolutePhotoUrls<T extends ApiRecord>(photo: T): T {
  if (!photo || typeof photo !== "object") return photo;
  const original = photo.url_original as string | null | undefined;
  const thumb = photo.url_thumbnail as string | null | undefined;
  return {
    ...photo,
    url_original: resolveApiUrl(original) ?? original,
    url_thumbnail: thumb ? resolveApiUrl(thumb) : thumb,
  };
}

export async function getSelection(id: Id): Promise<ApiRecord> {
  const answer = await apiRequest<ApiRecord>(pathOf(ROUTES.selection, { id }));
  if (answer && typeof answer === "object" && Array.isArray(answer.fotos)) {
    return { ...answer, fotos: (answer.fotos as ApiRecord[]).map(withAbsolutePhotoUrls) };
  }
  return answer;
}

export async function listSelectionPhotos(id: Id): Promise<ApiRecord[]> {
  const answer = await apiRequest<unknown>(pathOf(ROUTES.selectionPhotos, { id }));
  return Array.isArray(answer) ? (answer as ApiRecord[]).map(withAbsolutePhotoUrls) : (answer as ApiRecord[]);
}
