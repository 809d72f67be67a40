// What the gallery workspace takes from the window's upload engine and the native file helpers,
// gathered in one place.
import { useUploads, type UploadTarget } from "../../platform/uploads/UploadProvider";
import type { DropEntry, UploadDropzoneProps } from "../../platform/uploads/UploadDropzone";

export type { UploadTarget };
export type DropItem = DropEntry;
export type DropzoneProps = UploadDropzoneProps;

export interface GalleryUploads {
  addFiles: (target: UploadTarget, items: DropItem[]) => void;
  lastUploaded: { kind: UploadTarget["kind"]; id: number; ts: number } | null;
}

export function useGalleryUploads(): GalleryUploads {
  const engine = useUploads();
  return {
    addFiles: (target, items) => void engine.addFiles(target, items),
    lastUploaded: engine.lastUploaded,
  };
}

export { UploadDropzone } from "../../platform/uploads/UploadDropzone";
export { deletePhotoByProvider, indexPhotoFaces } from "../../platform/uploads/gallery";
export { saveTextFile } from "../../platform/files/nativeFiles";
