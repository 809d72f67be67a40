// The photo preview's openers live with the viewer; screens keep importing them from here.
export { openPhotoPreview, openPhotoPreviewForPhoto, PREVIEW_WINDOW_LABEL } from "../preview/openers";
