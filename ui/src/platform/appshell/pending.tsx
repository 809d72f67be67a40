// Stand-ins for screens that later parts of the page fill in: the workspace sections of the
// studio and the pipeline, the upload indicator and panels, and the update check. Each says
// plainly that the screen is not there yet.
import type { ReactNode } from "react";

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
export { EsteiraView } from "../../pipeline/esteira/EsteiraView";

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

export { UpdaterProvider, useUpdateCheck } from "../updater";

export { SettingsPanel } from "../settings/SettingsPanel";
