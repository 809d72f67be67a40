// The studio's public entry: what the Esteira and the video screens use of it (the backend calls of
// classes, galleries, selections and deliveries, and the class picker).
export {
  createDelivery,
  createGallery,
  getGalleryPhotoIndex,
  getSelection,
  listAvailablePlans,
  listClasses,
  listDeliveries,
  listDeliveryPhotos,
  listSelectionPhotos,
  listSelectionsForPipeline,
  notifyDelivery,
  updateDelivery,
  type ApiRecord,
  type GaleriaInput,
  type PlanoOuExtra,
  type Turma,
} from "./api";
export { ComboBox } from "./ComboBox";
