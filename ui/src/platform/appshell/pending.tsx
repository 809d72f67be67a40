// Stand-ins for screens that later parts of the page fill in: the workspace sections of the
// studio and the pipeline, the upload indicator and panels, the settings panel and the update
// check. Each says plainly that the screen is not there yet.
import { useContext, type ReactNode } from "react";
import { idleUploadsApi, UploadsContext, type UploadsApi } from "../uploads/UploadProvider";

export function PendingView({ title }: { title?: string }) {
  return (
    <div className="pending-view">
      {title && <h2 className="pending-view__title">{title}</h2>}
      <p className="pending-view__text">Esta tela ainda está em construção.</p>
    </div>
  );
}

export const ProducaoView = () => <PendingView title="Produção" />;
export const EntregasSection = () => <PendingView title="Entregas" />;
export function EsteiraView(_props: { initialSelecaoId: number | string | null }) {
  return <PendingView title="Esteira" />;
}
export const EditorView = () => <PendingView title="Editor" />;
export const OtimizadorView = () => <PendingView title="Otimizar" />;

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

export function UpdaterProvider({ children }: { children?: ReactNode }) {
  return <>{children}</>;
}

/** The update check of the top bar; the updater dialog drives it once it is part of the page. */
export function useUpdateCheck(): { checking: boolean; check: (silent: boolean) => void } {
  return { checking: false, check: () => {} };
}

export function SettingsPanel({ onClose }: { display?: "window" | "inline"; onClose: () => void; onSignOut?: () => void }) {
  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" onClick={(e) => e.stopPropagation()}>
        <div className="modal__head">
          <span className="modal__title">Configurações</span>
        </div>
        <div className="modal__body">
          <p>Esta tela ainda está em construção.</p>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Fechar
          </button>
        </div>
      </div>
    </div>
  );
}
