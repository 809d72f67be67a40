// The update check and dialog of a window: a silent check when mounted, checks on demand through
// useUpdater, and the dialog that offers the new version, shows the download and offers the
// restart.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useToast } from "../ui/Toast";
import { CloseIcon, DownloadIcon, RefreshIcon } from "../ui/icons";
import {
  ALREADY_INSTALLING,
  checkForUpdate as defaultCheck,
  downloadAndInstallUpdate as defaultInstall,
  relaunchApp as defaultRelaunch,
  type UpdateInfo,
  type UpdateProgress,
} from "./updates";
import "./updater.css";

export type UpdaterStatus = "idle" | "available" | "downloading" | "ready" | "error";

export interface UpdaterValue {
  checkNow: (silent?: boolean) => void;
  checking: boolean;
}

/** The shell operations the provider uses; tests give their own. */
export interface UpdaterOps {
  checkForUpdate: () => Promise<UpdateInfo | null>;
  downloadAndInstallUpdate: (info: UpdateInfo, onProgress: (p: UpdateProgress) => void) => Promise<void>;
  relaunchApp: () => Promise<void>;
}

const defaultOps: UpdaterOps = {
  checkForUpdate: defaultCheck,
  downloadAndInstallUpdate: defaultInstall,
  relaunchApp: defaultRelaunch,
};

const UpdaterContext = createContext<UpdaterValue | null>(null);

export const UP_TO_DATE = "Você já está na versão mais recente.";
export const CHECK_FAILED = "Não foi possível verificar atualizações.";
export const INSTALL_FAILED = "Não foi possível baixar a atualização. Tente novamente mais tarde.";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

export function UpdaterProvider({ children, ops: given }: { children?: ReactNode; ops?: Partial<UpdaterOps> }) {
  const ops = useMemo<UpdaterOps>(() => ({ ...defaultOps, ...given }), [given]);
  const { notify } = useToast();
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [status, setStatus] = useState<UpdaterStatus>("idle");
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [checking, setChecking] = useState(false);
  const [errorText, setErrorText] = useState(INSTALL_FAILED);
  // what the guards read without waiting for a render
  const busy = useRef({ checking: false, downloading: false });

  const checkNow = useCallback(
    (silent = false) => {
      if (busy.current.checking || busy.current.downloading) return;
      busy.current.checking = true;
      setChecking(true);
      ops
        .checkForUpdate()
        .then(
          (found) => {
            if (found) {
              setInfo(found);
              setStatus("available");
            } else if (!silent) {
              notify(UP_TO_DATE, "success");
            }
          },
          () => {
            if (!silent) notify(CHECK_FAILED, "error");
          },
        )
        .finally(() => {
          busy.current.checking = false;
          setChecking(false);
        });
    },
    [ops, notify],
  );

  const checkedAtMount = useRef(false);
  useEffect(() => {
    if (checkedAtMount.current) return;
    checkedAtMount.current = true;
    checkNow(true);
  }, [checkNow]);

  const install = useCallback(async () => {
    if (!info || busy.current.downloading) return;
    busy.current.downloading = true;
    setStatus("downloading");
    setProgress({ downloaded: 0, total: 0, fraction: 0 });
    try {
      await ops.downloadAndInstallUpdate(info, setProgress);
      setStatus("ready");
    } catch (e) {
      console.error("[updater] falha ao instalar:", e);
      setErrorText(messageOf(e) === ALREADY_INSTALLING ? ALREADY_INSTALLING : INSTALL_FAILED);
      setStatus("error");
    } finally {
      busy.current.downloading = false;
    }
  }, [info, ops]);

  const dismiss = useCallback(() => {
    if (busy.current.downloading) return;
    setInfo(null);
    setProgress(null);
    setStatus("idle");
  }, []);

  const value = useMemo(() => ({ checkNow, checking }), [checkNow, checking]);
  return (
    <UpdaterContext.Provider value={value}>
      {children}
      {status !== "idle" && info && (
        <UpdateDialog
          info={info}
          status={status}
          progress={progress}
          errorText={errorText}
          onInstall={() => void install()}
          onDismiss={dismiss}
          onRestart={() => void ops.relaunchApp().catch(() => {})}
        />
      )}
    </UpdaterContext.Provider>
  );
}

interface UpdateDialogProps {
  info: UpdateInfo;
  status: Exclude<UpdaterStatus, "idle">;
  progress: UpdateProgress | null;
  errorText: string;
  onInstall: () => void;
  onDismiss: () => void;
  onRestart: () => void;
}

function UpdateDialog({ info, status, progress, errorText, onInstall, onDismiss, onRestart }: UpdateDialogProps) {
  const closable = status === "available" || status === "error";
  const known = !!progress && progress.total > 0;
  const pct = known ? Math.round(progress!.fraction * 100) : 0;
  return createPortal(
    <div
      className="modal-overlay modal-overlay--top"
      data-testid="update-backdrop"
      onClick={closable ? onDismiss : undefined}
    >
      <div
        className="modal update-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Atualização disponível"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">
            <RefreshIcon size={18} /> Atualização disponível
          </h3>
          {closable && (
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              aria-label="Fechar"
              title="Fechar"
              onClick={onDismiss}
            >
              <CloseIcon size={16} />
            </button>
          )}
        </div>
        <div className="modal__body">
          <p className="update-dialog__version">
            Nova versão <b>{info.version}</b> · você tem {info.currentVersion}
          </p>
          {info.notes && (
            <>
              <div className="update-dialog__label">Novidades</div>
              <pre className="update-dialog__notes">{info.notes}</pre>
            </>
          )}
          {status === "downloading" && (
            <div className="update-dialog__progress">
              <div className="update-bar">
                <div
                  className="update-bar__fill"
                  data-testid="update-fill"
                  data-indeterminate={known ? undefined : "true"}
                  style={{ width: known ? `${pct}%` : "100%" }}
                />
              </div>
              <div className="update-dialog__pct">{known ? `Baixando… ${pct}%` : "Baixando atualização…"}</div>
            </div>
          )}
          {status === "ready" && <p className="update-dialog__ok">Atualização instalada. Reinicie para concluir.</p>}
          {status === "error" && <p className="update-dialog__err">{errorText}</p>}
        </div>
        <div className="modal__foot">
          {status === "available" && (
            <>
              <button type="button" className="btn btn--ghost" onClick={onDismiss}>
                Depois
              </button>
              <button type="button" className="btn btn--primary" onClick={onInstall}>
                <DownloadIcon size={16} />
                Atualizar agora
              </button>
            </>
          )}
          {status === "downloading" && (
            <button type="button" className="btn btn--primary" disabled>
              Baixando…
            </button>
          )}
          {status === "ready" && (
            <button type="button" className="btn btn--primary" onClick={onRestart}>
              {" Reiniciar agora"}
            </button>
          )}
          {status === "error" && (
            <>
              <button type="button" className="btn btn--ghost" onClick={onDismiss}>
                Fechar
              </button>
              <button type="button" className="btn btn--primary" onClick={onInstall}>
                Tentar novamente
              </button>
            </>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function useUpdater(): UpdaterValue {
  const v = useContext(UpdaterContext);
  if (!v) throw new Error("useUpdater deve ser usado dentro de UpdaterProvider");
  return v;
}

const noCheck = { checking: false, check: () => {} };

/** The update button's view of the provider: {checking, check(silent)}; inert outside one. */
export function useUpdateCheck(): { checking: boolean; check: (silent: boolean) => void } {
  const v = useContext(UpdaterContext);
  return useMemo(() => (v ? { checking: v.checking, check: (silent: boolean) => v.checkNow(silent) } : noCheck), [v]);
}
