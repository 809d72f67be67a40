// The photo-preview window's viewer: downloads the photo into the native preview cache with a
// progress panel (or shows it straight from its address), zoom and pan with wheel, keys, double
// click and drag, and the action bar (full-resolution download, new face reading, deletion with
// a confirming second press). Another window replaces the photo through uploader:preview-set.
import { useEffect, useMemo, useState } from "react";
import { setCurrentWindowTitle } from "../childwindows/openers";
import { isDesktopShell } from "../shell/core";
import { defaultPreviewActions, type PreviewActions } from "./actions";
import { ActionBar, DownloadProgress, PreviewHeader, ZoomBar } from "./PreviewParts";
import { usePhotoSource } from "./usePhotoSource";
import { usePreviewActions } from "./usePreviewActions";
import { useZoomPan } from "./useZoomPan";
import { photoFromQuery, type ViewerPhoto } from "./viewerPhoto";
import "./preview.css";

export { DELETE_ARM_MS, DELETE_DOUBLE_PRESS_MS, STATUS_MS } from "./usePreviewActions";
export {
  errorText,
  facesText,
  photoFromQuery,
  photoFromRequest,
  type StatusMessage,
  type ViewerPhoto,
} from "./viewerPhoto";

export const MEASURE_FAILED_CAPTION = "Não foi possível medir o download  exibindo direto.";

export interface PhotoPreviewViewerProps {
  /** The page address's query; the window's own by default. */
  search?: string;
  actions?: Partial<PreviewActions>;
}

export function PhotoPreviewViewer({ search, actions: given }: PhotoPreviewViewerProps) {
  const actions = useMemo<PreviewActions>(() => ({ ...defaultPreviewActions, ...given }), [given]);
  const inShell = isDesktopShell();
  const [photo, setPhoto] = useState<ViewerPhoto>(() => photoFromQuery(search ?? window.location.search));
  const view = useZoomPan();
  const { loading, percent, mbps, measureFailed, src } = usePhotoSource(photo.url, inShell, view.reset);
  const act = usePreviewActions(photo, setPhoto, actions, inShell);

  useEffect(() => {
    void setCurrentWindowTitle(photo.nome || "Foto");
  }, [photo.nome]);

  const { t } = view;
  const nome = photo.nome || "Foto";
  const ready = !loading && src !== null;

  return (
    <div className="pv">
      <PreviewHeader nome={nome} faceCount={photo.faceCount} inShell={inShell} />
      <div
        ref={view.stageRef}
        className="pv__stage"
        data-testid="pv-stage"
        style={{ cursor: view.cursor }}
        {...view.stageHandlers}
      >
        {loading && <DownloadProgress percent={percent} mbps={mbps} />}
        {src !== null && (
          <img
            className="pv__img"
            src={src}
            alt={nome}
            draggable={false}
            style={{
              transform: `translate(${t.tx}px, ${t.ty}px) scale(${t.scale})`,
              transition: view.dragging ? "none" : "transform 0.09s ease-out",
              visibility: loading ? "hidden" : undefined,
            }}
          />
        )}
        {!loading && measureFailed && <div className="pv__caption">{MEASURE_FAILED_CAPTION}</div>}
        {ready && <ZoomBar view={view} />}
        {ready && photo.fotoId !== null && <ActionBar a={act} inShell={inShell} />}
      </div>
    </div>
  );
}
