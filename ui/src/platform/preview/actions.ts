// What the viewer's action bar calls: the native save-and-download of the full-resolution file
// and the gallery layer's face reading and deletion. Tests hand the viewer their own.
import { downloadFileTo } from "../files/nativeFiles";
import { deletePhotoByProvider, indexPhotoFaces } from "../uploads/gallery";

export interface IndexFacesAnswer {
  facesIndexed?: number | null;
  faces?: unknown[] | null;
}

export interface PreviewActions {
  /** Save dialog, then the native download: true when saved, false when cancelled. */
  downloadFileTo(url: string, defaultName: string): Promise<boolean>;
  indexPhotoFaces(photoId: number | string, replaceExisting: boolean): Promise<IndexFacesAnswer | null | undefined>;
  deletePhotoByProvider(
    photo: { id: number | string; storage_provider: string | null },
    provider?: string | null,
  ): Promise<unknown>;
}

export const defaultPreviewActions: PreviewActions = {
  downloadFileTo,
  indexPhotoFaces: (photoId, replaceExisting) =>
    indexPhotoFaces(photoId, replaceExisting) as Promise<IndexFacesAnswer | null>,
  deletePhotoByProvider: (photo, provider) => deletePhotoByProvider(photo, provider ?? undefined),
};
