// The photo editor's stage: the photo (or the two copies compared), the loading, error and saving
// overlays, and the zoom buttons under it.
import { CloseIcon } from "../../platform/ui/icons";
import { MAX_ZOOM } from "./editorModel";
import type { FotoEditorState } from "./useFotoEditor";

export function FotoStage({
  phase,
  progress,
  speed,
  error,
  ready,
  compare,
  canvasRef,
  origRef,
  editedRef,
  stage,
}: Pick<
  FotoEditorState,
  "phase" | "progress" | "speed" | "error" | "ready" | "compare" | "canvasRef" | "origRef" | "editedRef" | "stage"
>) {
  const {
    split,
    zoom,
    dragging,
    stageRef,
    transform,
    zoomTo,
    centre,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onStageDoubleClick,
  } = stage;
  return (
    <div className="fe-stagewrap">
      <div
        ref={stageRef}
        className={`fe-stage fe-stage--${compare}${zoom > 1 && compare === "off" ? " is-zoomed" : ""}${dragging ? " is-dragging" : ""}`}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onDoubleClick={onStageDoubleClick}
      >
        {compare === "off" && (
          <canvas
            ref={canvasRef}
            className="fe-canvas"
            data-testid="fe-canvas"
            style={{
              transform,
              transition: dragging ? "none" : "transform 0.08s ease-out",
              visibility: ready ? "visible" : "hidden",
            }}
          />
        )}
        {compare === "split" && (
          <div className="fe-split">
            <canvas ref={editedRef} className="fe-canvas fe-split__edited" data-testid="fe-edited" />
            <canvas
              ref={origRef}
              className="fe-canvas fe-split__original"
              data-testid="fe-original"
              style={{ clipPath: `inset(0 ${(1 - split) * 100}% 0 0)` }}
            />
            <span className="fe-tag fe-tag--left">Original</span>
            <span className="fe-tag fe-tag--right">Editada</span>
            <span className="fe-split__handle" style={{ left: `${split * 100}%` }} />
          </div>
        )}
        {compare === "side" && (
          <div className="fe-side">
            <figure className="fe-side__item">
              <canvas ref={origRef} className="fe-canvas" data-testid="fe-original" />
              <figcaption>Original</figcaption>
            </figure>
            <figure className="fe-side__item">
              <canvas ref={editedRef} className="fe-canvas" data-testid="fe-edited" />
              <figcaption>Editada</figcaption>
            </figure>
          </div>
        )}
        {phase === "loading" && (
          <div className="fe-overlay">
            <div className="fe-progress__pct">{progress === null ? "…" : `${progress}%`}</div>
            <div className={`fe-progress${progress === null ? " is-indeterminate" : ""}`}>
              <div className="fe-progress__bar" style={progress === null ? undefined : { width: `${progress}%` }} />
            </div>
            <div className="fe-progress__speed">{`${speed.toFixed(1)} Mbps · baixando em alta…`}</div>
          </div>
        )}
        {phase === "error" && (
          <div className="fe-overlay fe-overlay--error" role="alert">
            <CloseIcon size={28} />
            <div>{error}</div>
          </div>
        )}
        {phase === "saving" && (
          <div className="fe-overlay">
            <span className="spinner" />
            <div>Processando em alta e enviando…</div>
          </div>
        )}
      </div>
      <div className="fe-zoombar">
        <button
          type="button"
          className="btn btn--sm btn--ghost"
          title="Diminuir"
          disabled={zoom <= 1 || !ready || compare !== "off"}
          onClick={() => zoomTo(zoom / 1.4, centre())}
        >
          −
        </button>
        <button type="button" className="btn btn--sm btn--ghost" title="Encaixar" onClick={() => zoomTo(1, centre())}>
          {`${Math.round(zoom * 100)}%`}
        </button>
        <button
          type="button"
          className="btn btn--sm btn--ghost"
          title="Aumentar"
          disabled={zoom >= MAX_ZOOM || !ready || compare !== "off"}
          onClick={() => zoomTo(zoom * 1.4, centre())}
        >
          +
        </button>
      </div>
    </div>
  );
}
