// Gallery-photo calls the upload engine makes after a photo arrives: keeping the graduates' links of
// a replaced photo, deleting the replaced photo where it is stored, and starting face indexing.
import { apiRequest } from "../api";

/** Starts face indexing of a gallery photo; the answer carries facesIndexed and/or faces. */
export function indexPhotoFaces(photoId: number | string, replaceExisting = false): Promise<unknown> {
  return apiRequest(`/api/photos/${encodeURIComponent(String(photoId))}/index-faces`, {
    method: "POST",
    body: replaceExisting ? { replaceExisting: true } : {},
  });
}

/** Deletes a gallery photo by the route of the storage that holds it ("s3" or local). */
export function deletePhotoByProvider(
  photo: { id: number | string; storage_provider?: string | null },
  provider?: string,
): Promise<unknown> {
  const which = String(photo.storage_provider || provider || "local").toLowerCase();
  const id = encodeURIComponent(String(photo.id));
  return apiRequest(which === "s3" ? `/api/photos/${id}` : `/api/galerias-admin/fotos/${id}`, { method: "DELETE" });
}

/** Asks the backend to move the graduates' links of the old photos to the new one. */
export async function preservePhotoLinks(newId: number | string, oldIds: Array<number | string>): Promise<void> {
  await apiRequest(`/api/galerias-admin/fotos/${encodeURIComponent(String(newId))}/preservar-vinculos`, {
    method: "POST",
    body: { fotos_antigas_ids: oldIds },
  });
}
