// Stand-ins for screens that later parts of the page fill in: the workspace sections of the
// studio and the pipeline, the upload indicator and panels, the settings panel and the update
// check. Each says plainly that the screen is not there yet.
import type { ReactNode } from "react";

export function PendingView({ title }: { title?: string }) {
  return (
    <div className="pending-view">
      {title && <h2 className="pending-view__title">{title}</h2>}
      <p className="pending-view__text">Esta tela ainda está em construção.</p>
    </div>
  );
}

export const EntregasSection = () => <PendingView title="Entregas" />;
export function EsteiraView(_props: { initialSelecaoId: number | string | null }) {
  return <PendingView title="Esteira" />;
}
export const EditorView = () => <PendingView title="Editor" />;
export const OtimizadorView = () => <PendingView title="Otimizar" />;

/** The upload indicator, errors panel and held-uploads dialog of the upload engine. */
export const UploadIndicator = () => null;
export const UploadErrorsPanel = () => null;
export const HeldUploadsDialog = () => null;
export function UploadProvider({ children }: { children?: ReactNode; secondary?: boolean }) {
  return <>{children}</>;
}
/** A queue's target: a gallery, a selection or a delivery. */
export interface UploadTarget {
  kind: "gallery" | "selecao" | "entrega";
  id: number;
  nome?: string;
}

/**
 * The window's upload engine as the screens read it; until the engine is part of the page nothing
 * is ever queued, so no target has active uploads and none has finished.
 */
export function useUploads(): {
  activeCount: (kind: UploadTarget["kind"], id: number) => number;
  lastUploaded: { kind: UploadTarget["kind"]; id: number; ts: number } | null;
} {
  return { activeCount: () => 0, lastUploaded: null };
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
