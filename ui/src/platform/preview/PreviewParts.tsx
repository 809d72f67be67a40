// The view pieces of the photo-preview window: its title bar, the download's progress panel, the
// zoom buttons and the action bar.
import type { MouseEvent as ReactMouseEvent, PointerEvent as ReactPointerEvent } from "react";
import { closeCurrentWindow, minimizeCurrentWindow, toggleMaximizeCurrentWindow } from "../childwindows/openers";
import { CloseIcon, DeleteIcon, DownloadIcon, ScanImageIcon, UsersIcon } from "../ui/icons";
import { startWindowDrag } from "../windowing";
import { MAX_SCALE, MIN_SCALE, percentText, speedText, ZOOM_STEP } from "./transform";
import type { PreviewActionState } from "./usePreviewActions";
import type { ZoomPan } from "./useZoomPan";
import { facesText } from "./viewerPhoto";

/** Presses on the bars never start a drag or a double-click zoom of the stage below. */
export const shielded = {
  onPointerDown: (e: ReactPointerEvent) => e.stopPropagation(),
  onDoubleClick: (e: ReactMouseEvent) => e.stopPropagation(),
};

function FaceCount({ count }: { count: number | null }) {
  if (count === null) return null;
  return count > 0 ? (
    <span className="pv__faces" title={`${count} rosto(s) indexado(s) no acervo facial`}>
      <UsersIcon size={14} /> {facesText(count)}
    </span>
  ) : (
    <span className="pv__faces pv__faces--none" title="Nenhum rosto indexado para esta foto">
      <UsersIcon size={14} /> 0
    </span>
  );
}

export function PreviewHeader({
  nome,
  faceCount,
  inShell,
}: {
  nome: string;
  faceCount: number | null;
  inShell: boolean;
}) {
  return (
    <header className="pv__head" onMouseDown={inShell ? startWindowDrag : undefined} {...shielded}>
      <span className="pv__name" title={nome}>
        {nome}
      </span>
      <FaceCount count={faceCount} />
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
  );
}

export function DownloadProgress({ percent, mbps }: { percent: number | null; mbps: number }) {
  return (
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
  );
}

export function ZoomBar({ view }: { view: ZoomPan }) {
  const { t, zoomBy, fit } = view;
  return (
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
  );
}

export function ActionBar({ a, inShell }: { a: PreviewActionState; inShell: boolean }) {
  return (
    <div className="pv__actions" {...shielded}>
      <button
        type="button"
        className="btn btn--ghost btn--sm"
        title="Salvar a foto em alta no computador"
        disabled={a.downloading || !inShell}
        onClick={() => void a.download()}
      >
        {a.downloading ? (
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
        disabled={a.reading}
        onClick={() => void a.readFaces()}
      >
        <ScanImageIcon size={16} /> Releitura da facial
      </button>
      {a.status && (
        <span className={`pv__status pv__status--${a.status.tipo}`} role="status">
          {a.status.texto}
        </span>
      )}
      <span className="pv__sep" />
      <button
        type="button"
        className={`btn btn--sm ${a.armed ? "btn--danger is-confirming" : "btn--danger-ghost"}`}
        title="Exclui a foto do acervo e do armazenamento"
        disabled={a.deleting}
        data-confirmable={a.armed && a.confirmable ? "true" : undefined}
        onClick={() => void a.onDelete()}
      >
        <DeleteIcon size={16} /> {a.deleting ? "Excluindo…" : a.armed ? "Confirmar exclusão" : "Excluir"}
      </button>
    </div>
  );
}
