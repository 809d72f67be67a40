// The photo preview: its window opener, the native preview download and the viewer.
export {
  onPreviewPhotoSet,
  openPhotoPreview,
  openPhotoPreviewForPhoto,
  previewRequestOf,
  previewWindowUrl,
  PREVIEW_WINDOW_LABEL,
  type PreviewPhoto,
  type PreviewPhotoRecord,
} from "./openers";
export { assetAddress, downloadImageWithProgress, type ImageDownloadProgress } from "./download";
