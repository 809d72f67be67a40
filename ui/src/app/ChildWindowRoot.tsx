// Root of every child window: its own toasts and session, a session gate, and the view named by
// the page address. Views whose screens are not part of the page yet say so.
import { Suspense, lazy, useEffect, useMemo, type ReactNode } from "react";
import { AuthProvider, useAuth } from "../platform/auth/AuthProvider";
import { CenteredSpinner } from "../platform/CenteredSpinner";
import { invokeCommand, isDesktopShell } from "../platform/shell/core";
import { ToastProvider } from "../platform/ui/Toast";
import { UploadProvider } from "../platform/uploads/UploadProvider";
import { SettingsPanel } from "../platform/settings/SettingsPanel";
import { UpdaterProvider } from "../platform/updater";
import {
  emitAgendaChanged,
  emitDeliveryCreated,
  emitGalleryCreated,
  emitGalleryUpdated,
  emitLtvVideoCreated,
  emitSelectionCreated,
  emitSignOut,
} from "../platform/events";
import { LtvUploadView } from "../lumivardatv/LtvUploadView";
import { LtvCategoriaWindow, LtvVideoWindow } from "../lumivardatv/windows";
import { appointmentStorageKey, closeCurrentWindow, setCurrentWindowTitle } from "../platform/childwindows/openers";
import { EditarGaleriaWindow, NovaGaleriaWindow } from "../studio/galerias/GaleriaWindows";
import { AgendaDetalheModal } from "../studio/agenda/AgendaDetalheModal";
import type { Agendamento } from "../studio/agenda/model";
import { NovaSelecaoModal } from "../studio/selecoes/NovaSelecaoModal";
import { PrazosWindow, ProducaoDetalheWindow } from "../studio/producao/windows";
import { PhotoPreviewViewer } from "../platform/preview/PhotoPreviewViewer";
import { EditarVinculosWindow, FormandoFotosWindow } from "../studio/facial/windows";
import { SelecaoDetalheWindow } from "../studio/selecoes/SelecaoDetalheWindow";
import { NovaEntregaModal } from "../studio/entregas/NovaEntregaModal";

const FotoEditor = lazy(() => import("../pipeline/editor/FotoEditor").then((m) => ({ default: m.FotoEditor })));

export interface ChildWindowRootProps {
  view: string;
  /** The page address's query; the window's own by default. */
  search?: string;
}

export const SESSION_EXPIRED_MESSAGE = "Sessão expirada. Feche esta janela e entre novamente no app.";

/** A required number parameter (a missing one gives NaN). */
export function numberParam(params: URLSearchParams, key: string): number {
  const v = params.get(key);
  return v === null || v.trim() === "" ? NaN : Number(v);
}

/** An optional number parameter: absent when missing or empty. */
export function optionalNumberParam(params: URLSearchParams, key: string): number | undefined {
  const v = params.get(key);
  if (v === null || v.trim() === "") return undefined;
  const n = Number(v);
  return Number.isNaN(n) ? undefined : n;
}

function SessionGate({ children }: { children: ReactNode }) {
  const { session, loading } = useAuth();
  if (loading) return <CenteredSpinner />;
  if (!session) return <div className="win-center win-msg">{SESSION_EXPIRED_MESSAGE}</div>;
  return <>{children}</>;
}

function LoadingGate({ children }: { children: ReactNode }) {
  const { loading } = useAuth();
  if (loading) return <CenteredSpinner />;
  return <>{children}</>;
}

function Message({ text }: { text: string }) {
  return <div className="win-center win-msg">{text}</div>;
}

/** Frameless video windows get the restore behaviour of undecorated windows. */
function useWindowFixes(active: boolean) {
  useEffect(() => {
    if (!active || !isDesktopShell()) return;
    invokeCommand("install_window_fixes").catch(() => {});
  }, [active]);
}

function AgendaDetalhe({ id }: { id: string | null }) {
  const record = useMemo(() => {
    try {
      const raw = id ? window.localStorage.getItem(appointmentStorageKey(id)) : null;
      if (!raw) return null;
      const v: unknown = JSON.parse(raw);
      return v && typeof v === "object" ? v : null;
    } catch {
      return null;
    }
  }, [id]);
  if (!record) return <Message text="Agendamento não encontrado. Feche e abra novamente." />;
  return (
    <AgendaDetalheModal
      ag={record as Agendamento}
      display="window"
      onClose={() => void closeCurrentWindow()}
      onChanged={() => void emitAgendaChanged()}
    />
  );
}

function FotoEditorWindow({ url, nome }: { url: string | null; nome: string }) {
  useEffect(() => {
    void setCurrentWindowTitle(`Edição · ${nome}`);
  }, [nome]);
  if (!url) return <Message text="Foto não informada. Feche e abra novamente." />;
  return (
    <Suspense fallback={<CenteredSpinner />}>
      <FotoEditor url={url} nome={nome} display="window" />
    </Suspense>
  );
}

const KNOWN_VIEWS = new Set([
  "agenda-detalhe",
  "foto-editor",
  "settings",
  "nova-galeria",
  "editar-galeria",
  "ltv-upload",
  "ltv-video",
  "ltv-categoria",
  "nova-selecao",
  "photo-preview",
  "formando-fotos",
  "editar-vinculos",
  "selecao-detalhe",
  "prazos",
  "producao-detalhe",
  "nova-entrega",
]);

const FRAMELESS = new Set(["ltv-upload", "ltv-video", "ltv-categoria"]);

function ChildView({ view, params }: { view: string; params: URLSearchParams }) {
  useWindowFixes(FRAMELESS.has(view));
  switch (view) {
    case "agenda-detalhe":
      return <AgendaDetalhe id={params.get("id")} />;
    case "photo-preview":
      return <PhotoPreviewViewer search={`?${params.toString()}`} />;
    case "formando-fotos":
      return <FormandoFotosWindow params={params} />;
    case "editar-vinculos":
      return <EditarVinculosWindow params={params} />;
    case "foto-editor":
      return <FotoEditorWindow url={params.get("url")} nome={params.get("nome") || "Foto"} />;
    case "ltv-video":
      return <LtvVideoWindow id={numberParam(params, "id")} />;
    case "ltv-categoria":
      return (
        <LtvCategoriaWindow
          id={optionalNumberParam(params, "id")}
          proximaOrdem={optionalNumberParam(params, "proximaOrdem") ?? 0}
        />
      );
    case "nova-galeria":
      return (
        <NovaGaleriaWindow
          onCreated={(id) => void emitGalleryCreated(id).then(() => closeCurrentWindow())}
          onClose={() => void closeCurrentWindow()}
        />
      );
    case "nova-selecao":
      return (
        <NovaSelecaoModal
          display="window"
          onCreated={(id) => void emitSelectionCreated(id).then(() => closeCurrentWindow())}
          onClose={() => void closeCurrentWindow()}
        />
      );
    case "nova-entrega":
      return (
        <NovaEntregaModal
          display="window"
          onCreated={(id) => void emitDeliveryCreated(id).then(() => closeCurrentWindow())}
          onClose={() => void closeCurrentWindow()}
        />
      );
    case "producao-detalhe":
      return <ProducaoDetalheWindow selecaoId={numberParam(params, "selecaoId")} tab={params.get("tab")} />;
    case "prazos":
      return <PrazosWindow />;
    case "selecao-detalhe":
      return <SelecaoDetalheWindow id={numberParam(params, "id")} />;
    case "editar-galeria":
      return (
        <EditarGaleriaWindow
          id={params.get("id")}
          onSaved={(id) => void emitGalleryUpdated(id).then(() => closeCurrentWindow())}
          onClose={() => void closeCurrentWindow()}
        />
      );
    case "ltv-upload":
      return (
        <LtvUploadView
          display="window"
          onClose={() => void closeCurrentWindow()}
          onDone={() => {
            void emitLtvVideoCreated().then(() => closeCurrentWindow());
          }}
        />
      );
    case "settings":
      return (
        <UpdaterProvider>
          <SettingsPanel
            display="window"
            onClose={() => void closeCurrentWindow()}
            onSignOut={() => {
              void emitSignOut().then(() => closeCurrentWindow());
            }}
          />
        </UpdaterProvider>
      );
    default:
      return <Message text="Tela desconhecida." />;
  }
}

export function ChildWindowRoot({ view, search }: ChildWindowRootProps) {
  const params = useMemo(() => new URLSearchParams(search ?? window.location.search), [search]);
  const ungated = view === "photo-preview" || view === "foto-editor";
  const Gate = ungated ? LoadingGate : SessionGate;
  if (!KNOWN_VIEWS.has(view)) {
    // nothing to show, session or not
    return (
      <ToastProvider>
        <Message text="Tela desconhecida." />
      </ToastProvider>
    );
  }
  return (
    <ToastProvider>
      <AuthProvider>
        <Gate>
          {view === "producao-detalhe" ? (
            <UploadProvider secondary>
              <ChildView view={view} params={params} />
            </UploadProvider>
          ) : (
            <ChildView view={view} params={params} />
          )}
        </Gate>
      </AuthProvider>
    </ToastProvider>
  );
}
