// Stand-ins for screens that later parts of the page fill in: the workspace sections of the
// studio and the pipeline, and the upload indicator and panels. Each says
// plainly that the screen is not there yet.
import { useContext } from "react";
import { idleUploadsApi, UploadsContext, type UploadsApi } from "../uploads/UploadProvider";

export function PendingView({ title }: { title?: string }) {
  return (
    <div className="pending-view">
      {title && <h2 className="pending-view__title">{title}</h2>}
      <p className="pending-view__text">Esta tela ainda está em construção.</p>
    </div>
  );
}

export { EntregasSection } from "../../studio/entregas/EntregasSection";
export { EsteiraView } from "../../pipeline/esteira/EsteiraView";

// The upload engine and its screens.
export { HeldUploadsDialog, UploadErrorsPanel, UploadIndicator } from "../uploads/UploadScreens";
export { UploadProvider, type UploadTarget } from "../uploads/UploadProvider";

/**
 * The window's upload engine for workspace screens that also render on their own (without an
 * engine they read an idle one: nothing queued, nothing finished).
 */
export function useUploads(): UploadsApi {
  return useContext(UploadsContext) ?? idleUploadsApi;
}

export { UpdaterProvider, useUpdateCheck } from "../updater";

export { SettingsPanel } from "../settings/SettingsPanel";
