// What the gallery workspace takes from the window's upload engine and the native file helpers,
// gathered in one place.
import type { ComponentType, ReactNode } from "react";
import { apiRequest } from "../../platform/api";
import { useUploads as useEngine, type UploadTarget } from "../../platform/appshell/pending";
import type { Id } from "../api";

export type { UploadTarget };

export interface DropItem {
  path?: string;
  file?: File;
  name: string;
  meta?: Record<string, unknown>;
}

export interface GalleryUploads {
  addFiles: (target: UploadTarget, items: DropItem[]) => void;
  lastUploaded: { kind: UploadTarget["kind"]; id: number; ts: number } | null;
}

export function useGalleryUploads(): GalleryUploads {
  const engine = useEngine() as ReturnType<typeof useEngine> & { addFiles?: GalleryUploads["addFiles"] };
  return { addFiles: engine.addFiles ?? (() => {}), lastUploaded: engine.lastUploaded };
}

export interface DropzoneProps {
  target: UploadTarget;
  existingNames: Set<string>;
  onDuplicates: (held: DropItem[], dropped: number) => void;
  allowOriginalSemProcessamento?: boolean;
  hint?: ReactNode;
}

function PendingDropzone(_props: DropzoneProps) {
  return null;
}
export const UploadDropzone: ComponentType<DropzoneProps> = PendingDropzone;

/** Deletes a photo through the route of its storage ("s3" → the generic photo route). */
export function deletePhotoByProvider(photo: { id: Id; storage_provider?: string | null }, fallbackProvider?: string | null) {
  const provider = (photo.storage_provider || fallbackProvider || "local").toLowerCase();
  return provider === "s3"
    ? apiRequest(`/api/photos/${photo.id}`, { method: "DELETE" })
    : apiRequest(`/api/galerias-admin/fotos/${photo.id}`, { method: "DELETE" });
}

export function indexPhotoFaces(photoId: Id, replaceExisting = false) {
  return apiRequest<Record<string, unknown>>(`/api/photos/${photoId}/index-faces`, {
    method: "POST",
    body: replaceExisting ? { replaceExisting: true } : {},
  });
}

export { saveTextFile } from "../../platform/files/nativeFiles";
