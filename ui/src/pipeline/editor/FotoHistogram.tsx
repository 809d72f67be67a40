// The histogram section's body: the channels drawn on a canvas and the exposure reading.
import type { FotoEditorState } from "./useFotoEditor";

export function FotoHistogram({ hist, histCanvasRef }: Pick<FotoEditorState, "hist" | "histCanvasRef">) {
  return (
    <>
      <canvas ref={histCanvasRef} className="fe-hist" width={512} height={150} data-testid="fe-hist" />
      {hist && (
        <div className="fe-exposure">
          <div className="fe-exposure__title">Avaliação de exposição</div>
          <div className="fe-exposure__row">
            <span>Luminância média</span>
            <div className="fe-meter">
              <div className="fe-meter__bar" style={{ width: `${Math.round((hist.meanLum / 255) * 100)}%` }} />
            </div>
            <b>{`${Math.round((hist.meanLum / 255) * 100)}%`}</b>
          </div>
          <div className="fe-exposure__chips">
            <span
              className={`fe-chip${hist.clipLowPct >= 0.5 ? " is-warn" : ""}`}
              title="Percentual de pixels empretecidos (sombras estouradas)"
            >
              Sombras {`${hist.clipLowPct.toFixed(1)}%`}
            </span>
            <span
              className={`fe-chip${hist.clipHighPct >= 0.5 ? " is-warn" : ""}`}
              title="Percentual de pixels estourados (realces queimados)"
            >
              Realces {`${hist.clipHighPct.toFixed(1)}%`}
            </span>
          </div>
        </div>
      )}
    </>
  );
}
