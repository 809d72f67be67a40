// The photo-preview window's viewer: downloads the photo into the native preview cache with a
// progress panel (or shows it straight from its address), zoom and pan with wheel, keys, double
// click and drag, and the action bar (full-resolution download, new face reading, deletion with
// a confirming second press). Another window replaces the photo through uploader:preview-set.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { emitFacialChanged, emitPhotoRemoved, type PreviewPhoto } from "../events";
import { isDesktopShell } from "../shell/core";
import {
  closeCurrentWindow,
  minimizeCurrentWindow,
  setCurrentWindowTitle,
  toggleMaximizeCurrentWindow,
} from "../childwindows/openers";
import { startWindowDrag } from "../windowing";
import { CloseIcon, DeleteIcon, DownloadIcon, ScanImageIcon, UsersIcon } from "../ui/icons";
import { defaultPreviewActions, type PreviewActions } from "./actions";
import { downloadImageWithProgress, type ImageDownloadProgress } from "./download";
import { onPreviewPhotoSet } from "./openers";
import {
  clampTransform,
  DOUBLE_CLICK_SCALE,
  downloadDisplay,
  dragTo,
  FIT,
  keyAction,
  MAX_SCALE,
  MIN_SCALE,
  percentText,
  speedText,
  wheelFactor,
  zoomAt,
  ZOOM_STEP,
  type Point,
  type Size,
  type ViewTransform,
} from "./transform";
import "./preview.css";

/** How long the first press on "Excluir" stays armed, and the presses ignored right after it. */
export const DELETE_ARM_MS = 5000;
export const DELETE_DOUBLE_PRESS_MS = 500;
/** How long the result of a face reading stays in the action bar. */
export const STATUS_MS = 6000;

export const MEASURE_FAILED_CAPTION = "Não foi possível medir o download  exibindo direto.";

type Id = number | string;

export interface ViewerPhoto {
  url: string;
  nome: string;
  fotoId: Id | null;
  galeriaId: Id | null;
  provider: string | null;
  urlAlta: string;
  faceCount: number | null;
}

export interface StatusMessage {
  tipo: "info" | "ok" | "erro";
  texto: string;
}

const idOrNull = (v: unknown): Id | null => {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
};

const countOrNull = (v: unknown): number | null => {
  if (v === null || v === undefined || v === "") return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The viewer's photo from the window's page address. */
export function photoFromQuery(search: string): ViewerPhoto {
  const q = new URLSearchParams(search);
  const url = q.get("url") ?? "";
  return {
    url,
    nome: q.get("nome") ?? "",
    fotoId: idOrNull(q.get("fotoId")),
    galeriaId: idOrNull(q.get("galeriaId")),
    provider: q.get("provider") || null,
    urlAlta: q.get("urlAlta") || url,
    faceCount: countOrNull(q.get("faceCount")),
  };
}

/** The viewer's photo from another window's request. */
export function photoFromRequest(p: PreviewPhoto): ViewerPhoto {
  return {
    url: p.url,
    nome: p.nome ?? "",
    fotoId: idOrNull(p.fotoId),
    galeriaId: idOrNull(p.galeriaId),
    provider: p.provider || null,
    urlAlta: p.urlAlta || p.url,
    faceCount: countOrNull(p.faceCount),
  };
}

export function errorText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "string" && e) return e;
  if (
    e &&
    typeof e === "object" &&
    typeof (e as { message?: unknown }).message === "string" &&
    (e as { message: string }).message
  )
    return (e as { message: string }).message;
  return fallback;
}

export const facesText = (n: number) => `${n} ${n === 1 ? "rosto" : "rostos"}`;

export interface PhotoPreviewViewerProps {
  /** The page address's query; the window's own by default. */
  search?: string;
  actions?: Partial<PreviewActions>;
}

interface DragState {
  pointerId: number;
  from: Point;
  start: ViewTransform;
}

export function PhotoPreviewViewer({ search, actions: given }: PhotoPreviewViewerProps) {
  const actions = useMemo<PreviewActions>(() => ({ ...defaultPreviewActions, ...given }), [given]);
  const inShell = isDesktopShell();
  const [photo, setPhoto] = useState<ViewerPhoto>(() => photoFromQuery(search ?? window.location.search));

  // ---- showing the photo ----------------------------------------------------------------------
  const [loading, setLoading] = useState(true);
  const [percent, setPercent] = useState<number | null>(0);
  const [mbps, setMbps] = useState(0);
  const [measureFailed, setMeasureFailed] = useState(false);
  const [src, setSrc] = useState<string | null>(null);
  const [t, setT] = useState<ViewTransform>(FIT);
  const tRef = useRef(t);
  tRef.current = t;
  const shownUrl = useRef<string | null>(null);

  useEffect(() => {
    const url = photo.url;
    shownUrl.current = url;
    const current = () => shownUrl.current === url;
    setLoading(true);
    setMeasureFailed(false);
    setSrc(null);
    setPercent(0);
    setMbps(0);
    setT(FIT);
    if (!inShell) {
      setSrc(url);
      setLoading(false);
      return;
    }
    const onProgress = (p: ImageDownloadProgress) => {
      if (!current()) return;
      const d = downloadDisplay(p);
      setPercent(d.percent);
      setMbps(d.mbps);
    };
    downloadImageWithProgress(url, onProgress).then(
      (asset) => {
        if (!current()) return;
        setSrc(asset);
        setLoading(false);
      },
      () => {
        if (!current()) return;
        setMeasureFailed(true);
        setSrc(url);
        setLoading(false);
      },
    );
  }, [photo.url, inShell]);

  useEffect(() => {
    void setCurrentWindowTitle(photo.nome || "Foto");
  }, [photo.nome]);

  // ---- zoom and pan ---------------------------------------------------------------------------
  const stageRef = useRef<HTMLDivElement>(null);
  const stageSize = useCallback((): Size => {
    const r = stageRef.current?.getBoundingClientRect();
    if (r && r.width > 0 && r.height > 0) return { width: r.width, height: r.height };
    return { width: window.innerWidth, height: window.innerHeight };
  }, []);
  const pointIn = useCallback((clientX: number, clientY: number): Point => {
    const r = stageRef.current?.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0 ? { x: clientX - r.left, y: clientY - r.top } : { x: clientX, y: clientY };
  }, []);
  const centre = useCallback((): Point => {
    const s = stageSize();
    return { x: s.width / 2, y: s.height / 2 };
  }, [stageSize]);
  const zoomTo = useCallback(
    (scale: number, at: Point) => setT((prev) => zoomAt(prev, scale, at, stageSize())),
    [stageSize],
  );
  const zoomBy = useCallback((factor: number) => zoomTo(tRef.current.scale * factor, centre()), [zoomTo, centre]);
  const fit = useCallback(() => setT(clampTransform(FIT, stageSize())), [stageSize]);

  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const at = pointIn(e.clientX, e.clientY);
      setT((prev) => zoomAt(prev, prev.scale * wheelFactor(e.deltaY), at, stageSize()));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [pointIn, stageSize]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      switch (keyAction(e.key)) {
        case "close":
          void closeCurrentWindow();
          break;
        case "zoom-in":
          zoomBy(ZOOM_STEP);
          break;
        case "zoom-out":
          zoomBy(1 / ZOOM_STEP);
          break;
        case "fit":
          fit();
          break;
        default:
          return;
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [zoomBy, fit]);

  const onDoubleClick = (e: ReactMouseEvent) => {
    if (tRef.current.scale > 1) fit();
    else zoomTo(DOUBLE_CLICK_SCALE, pointIn(e.clientX, e.clientY));
  };

  const [drag, setDrag] = useState<DragState | null>(null);
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || tRef.current.scale <= 1) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // the pointer is already gone
    }
    setDrag({ pointerId: e.pointerId, from: { x: e.clientX, y: e.clientY }, start: tRef.current });
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    setT(dragTo(drag.start, drag.from, { x: e.clientX, y: e.clientY }, stageSize()));
  };
  const endDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // released already
    }
    setDrag(null);
  };
  const cursor = drag ? "grabbing" : t.scale > 1 ? "grab" : "default";

  // ---- actions --------------------------------------------------------------------------------
  const [downloading, setDownloading] = useState(false);
  const [reading, setReading] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [armed, setArmed] = useState(false);
  const [confirmable, setConfirmable] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armTimers = useRef<Array<ReturnType<typeof setTimeout>>>([]);

  const clearStatusTimer = useCallback(() => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    statusTimer.current = null;
  }, []);
  const clearArmTimers = useCallback(() => {
    for (const id of armTimers.current) clearTimeout(id);
    armTimers.current = [];
  }, []);
  const disarm = useCallback(() => {
    clearArmTimers();
    setArmed(false);
    setConfirmable(false);
  }, [clearArmTimers]);
  useEffect(
    () => () => {
      clearStatusTimer();
      clearArmTimers();
    },
    [clearStatusTimer, clearArmTimers],
  );

  // another window's photo replaces this one
  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let gone = false;
    void onPreviewPhotoSet((p) => {
      setPhoto(photoFromRequest(p));
      clearStatusTimer();
      setStatus(null);
      disarm();
    }).then((u) => {
      if (gone) u();
      else unsubscribe = u;
    });
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, [clearStatusTimer, disarm]);

  const download = async () => {
    if (downloading || !inShell) return;
    setDownloading(true);
    try {
      await actions.downloadFileTo(photo.urlAlta, photo.nome || "foto.jpg");
    } catch (e) {
      clearStatusTimer();
      setStatus({ tipo: "erro", texto: errorText(e, "Falha ao baixar") });
    } finally {
      setDownloading(false);
    }
  };

  const readFaces = async () => {
    if (reading || photo.fotoId === null) return;
    const { fotoId, galeriaId } = photo;
    setReading(true);
    clearStatusTimer();
    setStatus({ tipo: "info", texto: "Lendo…" });
    try {
      const answer = await actions.indexPhotoFaces(fotoId, true);
      const n =
        typeof answer?.facesIndexed === "number"
          ? answer.facesIndexed
          : Array.isArray(answer?.faces)
            ? answer.faces.length
            : 0;
      setPhoto((p) => (p.fotoId === fotoId ? { ...p, faceCount: n } : p));
      setStatus(n > 0 ? { tipo: "ok", texto: facesText(n) } : { tipo: "erro", texto: "Nenhum rosto encontrado" });
      if (galeriaId !== null) void emitFacialChanged(Number(galeriaId));
    } catch (e) {
      setStatus({ tipo: "erro", texto: errorText(e, "Falha na releitura") });
    } finally {
      setReading(false);
      clearStatusTimer();
      statusTimer.current = setTimeout(() => {
        statusTimer.current = null;
        setStatus(null);
      }, STATUS_MS);
    }
  };

  const onDelete = async () => {
    if (deleting || photo.fotoId === null) return;
    if (!armed) {
      setArmed(true);
      setConfirmable(false);
      armTimers.current = [
        setTimeout(() => setConfirmable(true), DELETE_DOUBLE_PRESS_MS),
        setTimeout(disarm, DELETE_ARM_MS),
      ];
      return;
    }
    // the second click of a double click is not a confirmation
    if (!confirmable) return;
    const { fotoId, galeriaId, provider } = photo;
    setDeleting(true);
    try {
      await actions.deletePhotoByProvider({ id: fotoId, storage_provider: provider }, provider);
    } catch (e) {
      disarm();
      setDeleting(false);
      clearStatusTimer();
      setStatus({ tipo: "erro", texto: errorText(e, "Falha ao excluir") });
      return;
    }
    clearArmTimers();
    if (galeriaId !== null) await emitPhotoRemoved(galeriaId, fotoId);
    await closeCurrentWindow();
  };

  // ---- rendering ------------------------------------------------------------------------------
  const shielded = {
    onPointerDown: (e: ReactPointerEvent) => e.stopPropagation(),
    onDoubleClick: (e: ReactMouseEvent) => e.stopPropagation(),
  };
  const nome = photo.nome || "Foto";
  const ready = !loading && src !== null;

  return (
    <div className="pv">
      <header className="pv__head" onMouseDown={inShell ? startWindowDrag : undefined} {...shielded}>
        <span className="pv__name" title={nome}>
          {nome}
        </span>
        {photo.faceCount !== null &&
          (photo.faceCount > 0 ? (
            <span className="pv__faces" title={`${photo.faceCount} rosto(s) indexado(s) no acervo facial`}>
              <UsersIcon size={14} /> {facesText(photo.faceCount)}
            </span>
          ) : (
            <span className="pv__faces pv__faces--none" title="Nenhum rosto indexado para esta foto">
              <UsersIcon size={14} /> 0
            </span>
          ))}
        <span className="pv__spacer" />
        {inShell && (
          <>
            <button
              type="button"
              className="pv__winbtn"
              title="Minimizar"
              aria-label="Minimizar"
              onClick={() => void minimizeCurrentWindow()}
            >
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
                <path d="M2 6h8" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
              </svg>
            </button>
            <button
              type="button"
              className="pv__winbtn"
              title="Maximizar / restaurar"
              aria-label="Maximizar / restaurar"
              onClick={() => void toggleMaximizeCurrentWindow()}
            >
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
                <rect x="2.5" y="2.5" width="7" height="7" rx="1" fill="none" stroke="currentColor" strokeWidth="1.3" />
              </svg>
            </button>
          </>
        )}
        <button
          type="button"
          className="pv__winbtn pv__winbtn--close"
          title="Fechar (Esc)"
          aria-label="Fechar"
          onClick={() => void closeCurrentWindow()}
        >
          <CloseIcon size={14} />
        </button>
      </header>

      <div
        ref={stageRef}
        className="pv__stage"
        data-testid="pv-stage"
        style={{ cursor }}
        onDoubleClick={onDoubleClick}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        {loading && (
          <div className="pv__loading" role="status">
            <span className="pv__percent">{percentText(percent)}</span>
            <div className="update-bar pv__bar">
              <div
                className="update-bar__fill"
                data-indeterminate={percent === null ? "true" : undefined}
                style={{ width: percent === null ? "100%" : `${percent}%` }}
              />
            </div>
            <span className="pv__speed">{speedText(mbps)}</span>
          </div>
        )}
        {src !== null && (
          <img
            className="pv__img"
            src={src}
            alt={nome}
            draggable={false}
            style={{
              transform: `translate(${t.tx}px, ${t.ty}px) scale(${t.scale})`,
              transition: drag ? "none" : "transform 0.09s ease-out",
              visibility: loading ? "hidden" : undefined,
            }}
          />
        )}
        {!loading && measureFailed && <div className="pv__caption">{MEASURE_FAILED_CAPTION}</div>}

        {ready && (
          <div className="pv__zoom" {...shielded}>
            <button
              type="button"
              className="pv__zbtn"
              title="Diminuir (−)"
              disabled={t.scale <= MIN_SCALE}
              onClick={() => zoomBy(1 / ZOOM_STEP)}
            >
              −
            </button>
            <button type="button" className="pv__zbtn pv__zbtn--pct" title="Encaixar (0)" onClick={fit}>
              {`${Math.round(t.scale * 100)}%`}
            </button>
            <button
              type="button"
              className="pv__zbtn"
              title="Aumentar (+)"
              disabled={t.scale >= MAX_SCALE}
              onClick={() => zoomBy(ZOOM_STEP)}
            >
              +
            </button>
          </div>
        )}

        {ready && photo.fotoId !== null && (
          <div className="pv__actions" {...shielded}>
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              title="Salvar a foto em alta no computador"
              disabled={downloading || !inShell}
              onClick={() => void download()}
            >
              {downloading ? (
                <>
                  <span className="spinner spinner--xs" /> Baixando…
                </>
              ) : (
                <>
                  <DownloadIcon size={16} /> Baixar em alta
                </>
              )}
            </button>
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              title="Reenvia a foto ao motor facial e substitui a leitura anterior"
              disabled={reading}
              onClick={() => void readFaces()}
            >
              <ScanImageIcon size={16} /> Releitura da facial
            </button>
            {status && (
              <span className={`pv__status pv__status--${status.tipo}`} role="status">
                {status.texto}
              </span>
            )}
            <span className="pv__sep" />
            <button
              type="button"
              className={`btn btn--sm ${armed ? "btn--danger is-confirming" : "btn--danger-ghost"}`}
              title="Exclui a foto do acervo e do armazenamento"
              disabled={deleting}
              data-confirmable={armed && confirmable ? "true" : undefined}
              onClick={() => void onDelete()}
            >
              <DeleteIcon size={16} /> {deleting ? "Excluindo…" : armed ? "Confirmar exclusão" : "Excluir"}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
