// The photo editor: one photo at full resolution with automatic levels and colour, the sliders,
// looks and company presets, a histogram, before/after comparison, zoom and pan, and full-size
// output to the printer's folder or a chosen file.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  adjustmentGroups,
  computeHistogram,
  defaultAdjustments,
  describeAdjustments,
  neutralAutoParams,
  normalizeAdjustments,
  type AdjustmentSlider,
  type Adjustments,
  type Histogram,
} from "../pixels";
import { isDesktopShell } from "../../platform/shell/core";
import { closeCurrentWindow } from "../../platform/childwindows/openers";
import { useToast } from "../../platform/ui/Toast";
import { userMessage } from "../../platform/errors/userMessage";
import { CheckSquareIcon, CloseIcon, PrinterIcon } from "../../platform/ui/icons";
import {
  chooseSaveJpegTarget,
  choosePrintDir,
  getPrintDir,
  printFileName,
  readImageDataUrl,
  savePrintFile,
} from "../../platform/files/nativeFiles";
import { downloadImageWithProgress } from "../../platform/preview";
import {
  CHANGES_SECTION,
  HIST_SECTION,
  MAX_ZOOM,
  clampPan,
  dataUrlToBlob,
  readCollapsed,
  sliderMove,
  sliderReset,
  sliderView,
  wheelFactor,
  writeCollapsed,
  zoomAbout,
  type Point,
} from "./editorModel";
import {
  buildBuffers,
  decodeToCanvas,
  originalImage,
  paint,
  renderCopy,
  renderFullJpeg,
  type EditorBuffers,
} from "./imageBuffers";
import { RenderScheduler } from "./renderScheduler";
import { Section } from "./EditorSection";
import { PresetsSection } from "./PresetsSection";
import "./editor.css";

export interface FotoEditorProps {
  url?: string | null;
  /** A local file; takes precedence over `url`. */
  localPath?: string | null;
  nome?: string;
  display?: "window" | "modal";
  embed?: boolean;
  initialAdj?: Partial<Adjustments> | null;
  onAdjChange?: (adj: Adjustments) => void;
}

type Phase = "loading" | "ready" | "error" | "saving";
type Compare = "off" | "split" | "side";

class LoadError extends Error {}

const fail = (err: unknown, fallback: string) => new LoadError(userMessage(err, fallback));

async function loadSource(
  url: string | null | undefined,
  localPath: string | null | undefined,
  onProgress: (progress: number | null, speedMbps: number) => void,
): Promise<Blob> {
  if (localPath) {
    if (!isDesktopShell()) throw new LoadError("Edição de fotos locais disponível apenas no aplicativo.");
    let dataUrl: string;
    try {
      dataUrl = await readImageDataUrl(localPath);
    } catch (err) {
      throw fail(err, "Não foi possível abrir a imagem local.");
    }
    try {
      return dataUrlToBlob(dataUrl);
    } catch (err) {
      throw fail(err, "Falha ao carregar a imagem.");
    }
  }
  let address = url ?? "";
  if (isDesktopShell()) {
    try {
      address = await downloadImageWithProgress(address, (p) => {
        const total = Number(p.total) || 0;
        const progress = total > 0 ? Math.min(100, Math.round((Number(p.downloaded) / total) * 100)) : null;
        onProgress(progress, ((Number(p.speed) || 0) * 8) / 1_000_000);
      });
    } catch (err) {
      throw fail(err, "Não foi possível baixar a foto em alta.");
    }
  }
  try {
    const res = await fetch(address);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return await res.blob();
  } catch (err) {
    throw fail(err, "Falha ao carregar a imagem.");
  }
}

/** Which copy the canvas shows and with which adjustments (read by the end-to-end tests). */
function markRendered(canvas: HTMLCanvasElement | null, copy: "live" | "detail", adj: Adjustments): void {
  if (!canvas) return;
  canvas.dataset.rendered = copy;
  canvas.dataset.adj = JSON.stringify(adj);
}

function drawHistogram(canvas: HTMLCanvasElement | null, h: Histogram | null): void {
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return;
  const { width, height } = canvas;
  ctx.clearRect(0, 0, width, height);
  if (!h) return;
  const x = (i: number) => (i / 255) * (width - 1);
  const y = (count: number) => height - Math.min(1, count / h.max) * (height - 2);
  ctx.globalCompositeOperation = "lighter";
  const fills: [Uint32Array, string][] = [
    [h.r, "rgba(255,66,66,0.55)"],
    [h.g, "rgba(64,214,96,0.55)"],
    [h.b, "rgba(72,120,255,0.6)"],
  ];
  for (const [bins, colour] of fills) {
    ctx.beginPath();
    ctx.moveTo(0, height);
    for (let i = 0; i < 256; i++) ctx.lineTo(x(i), y(bins[i]));
    ctx.lineTo(width - 1, height);
    ctx.closePath();
    ctx.fillStyle = colour;
    ctx.fill();
  }
  ctx.globalCompositeOperation = "source-over";
  ctx.beginPath();
  for (let i = 0; i < 256; i++) {
    if (i === 0) ctx.moveTo(x(i), y(h.lum[i]));
    else ctx.lineTo(x(i), y(h.lum[i]));
  }
  ctx.strokeStyle = "rgba(210,212,224,0.45)";
  ctx.lineWidth = 1;
  ctx.stroke();
}

export function FotoEditor({
  url,
  localPath,
  nome,
  display = "window",
  embed = false,
  initialAdj,
  onAdjChange,
}: FotoEditorProps) {
  const { notify } = useToast();
  const [phase, setPhase] = useState<Phase>("loading");
  const [progress, setProgress] = useState<number | null>(0);
  const [speed, setSpeed] = useState(0);
  const [error, setError] = useState("");
  const [adj, setAdj] = useState<Adjustments>(() => normalizeAdjustments(initialAdj));
  const [printDir, setPrintDir] = useState<string>(() => getPrintDir());
  const [lastSaved, setLastSaved] = useState<string | null>(null);
  const [compare, setCompare] = useState<Compare>("off");
  const [split, setSplit] = useState(0.5);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const [collapsed, setCollapsed] = useState<Set<string>>(() => readCollapsed());
  const [hist, setHist] = useState<Histogram | null>(null);

  const buffers = useRef<EditorBuffers | null>(null);
  const adjRef = useRef(adj);
  adjRef.current = adj;
  const compareRef = useRef(compare);
  compareRef.current = compare;
  const histOpenRef = useRef(!collapsed.has(HIST_SECTION));
  histOpenRef.current = !collapsed.has(HIST_SECTION);
  const onAdjChangeRef = useRef(onAdjChange);
  onAdjChangeRef.current = onAdjChange;

  const stageRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const origRef = useRef<HTMLCanvasElement | null>(null);
  const editedRef = useRef<HTMLCanvasElement | null>(null);
  const histCanvasRef = useRef<HTMLCanvasElement | null>(null);
  const zoomRef = useRef({ zoom, pan });
  zoomRef.current = { zoom, pan };

  const ready = phase === "ready" || phase === "saving";
  const locked = !ready || phase === "saving";

  // -- loading ---------------------------------------------------------------------------------
  useEffect(() => {
    let stale = false;
    buffers.current = null;
    setPhase("loading");
    setError("");
    setProgress(localPath || !isDesktopShell() ? null : 0);
    setSpeed(0);
    setZoom(1);
    setPan({ x: 0, y: 0 });
    (async () => {
      const blob = await loadSource(url, localPath, (p, s) => {
        if (stale) return;
        setProgress(p);
        setSpeed(s);
      });
      if (stale) return;
      let decoded: Awaited<ReturnType<typeof decodeToCanvas>>;
      try {
        decoded = await decodeToCanvas(blob);
      } catch (err) {
        throw fail(err, "Falha ao carregar a imagem.");
      }
      if (stale) return;
      try {
        buffers.current = buildBuffers(decoded.canvas, decoded.size);
      } catch (err) {
        throw fail(err, "Não foi possível preparar a imagem.");
      }
      setPhase("ready");
    })().catch((err: unknown) => {
      if (stale) return;
      setError(userMessage(err, "Falha ao carregar a imagem."));
      setPhase("error");
    });
    return () => {
      stale = true;
    };
  }, [url, localPath]);

  // -- rendering -------------------------------------------------------------------------------
  const renderDetailAndCompare = useCallback(() => {
    const b = buffers.current;
    if (!b) return;
    const edited = renderCopy(b.detail, adjRef.current, b.auto);
    if (compareRef.current === "off") {
      paint(canvasRef.current, edited);
      markRendered(canvasRef.current, "detail", adjRef.current);
    } else {
      paint(origRef.current, originalImage(b.detail));
      paint(editedRef.current, edited);
    }
  }, []);

  const scheduler = useMemo(
    () =>
      new RenderScheduler({
        renderLive: () => {
          const b = buffers.current;
          if (!b || compareRef.current !== "off") return;
          paint(canvasRef.current, renderCopy(b.live, adjRef.current, b.auto));
          markRendered(canvasRef.current, "live", adjRef.current);
        },
        renderDetail: renderDetailAndCompare,
        renderHistogram: () => {
          const b = buffers.current;
          if (!b) return;
          setHist(computeHistogram(renderCopy(b.hist, adjRef.current, b.auto).data));
        },
        histogramOpen: () => histOpenRef.current,
      }),
    [renderDetailAndCompare],
  );
  useEffect(() => () => scheduler.dispose(), [scheduler]);

  useEffect(() => {
    if (ready) scheduler.change();
    // a phase change to "saving" needs no new render
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [adj, phase === "loading" || phase === "error", scheduler]);

  useEffect(() => {
    if (ready && compare !== "off") renderDetailAndCompare();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [compare]);

  const histOpen = !collapsed.has(HIST_SECTION);
  useEffect(() => {
    if (histOpen && ready) scheduler.histogram();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [histOpen, phase === "ready"]);
  useEffect(() => drawHistogram(histCanvasRef.current, hist), [hist, histOpen]);

  useEffect(() => {
    onAdjChangeRef.current?.(adj);
  }, [adj]);

  // -- window keys -----------------------------------------------------------------------------
  useEffect(() => {
    if (display !== "window" || embed) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void closeCurrentWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [display, embed]);

  // -- sections --------------------------------------------------------------------------------
  const toggle = useCallback((id: string) => {
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      writeCollapsed(next);
      return next;
    });
  }, []);

  // -- zoom and pan ----------------------------------------------------------------------------
  const stageSize = () => {
    const r = stageRef.current?.getBoundingClientRect();
    return { width: r?.width ?? 0, height: r?.height ?? 0 };
  };
  const stagePoint = (clientX: number, clientY: number): Point => {
    const r = stageRef.current?.getBoundingClientRect();
    return { x: clientX - (r?.left ?? 0), y: clientY - (r?.top ?? 0) };
  };
  const centre = (): Point => {
    const s = stageSize();
    return { x: s.width / 2, y: s.height / 2 };
  };
  const zoomTo = (z: number, point: Point) => {
    const next = zoomAbout(z, point, zoomRef.current, stageSize());
    setZoom(next.zoom);
    setPan(next.pan);
  };

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (e: WheelEvent) => {
      if (compareRef.current !== "off" || !buffers.current) return;
      e.preventDefault();
      const r = stage.getBoundingClientRect();
      const next = zoomAbout(
        zoomRef.current.zoom * wheelFactor(e.deltaY),
        { x: e.clientX - r.left, y: e.clientY - r.top },
        zoomRef.current,
        { width: r.width, height: r.height },
      );
      setZoom(next.zoom);
      setPan(next.pan);
    };
    stage.addEventListener("wheel", onWheel, { passive: false });
    return () => stage.removeEventListener("wheel", onWheel);
  }, []);

  const drag = useRef<{ x: number; y: number; pan: Point } | null>(null);
  const splitDrag = useRef(false);
  const setSplitAt = (clientX: number) => {
    const r = stageRef.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    setSplit(Math.max(0, Math.min(1, (clientX - r.left) / r.width)));
  };
  const onPointerDown = (e: React.PointerEvent) => {
    if (!ready) return;
    if (compare === "split") {
      splitDrag.current = true;
      setSplitAt(e.clientX);
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      return;
    }
    if (compare === "off" && zoom > 1) {
      drag.current = { x: e.clientX, y: e.clientY, pan };
      setDragging(true);
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    }
  };
  const onPointerMove = (e: React.PointerEvent) => {
    if (splitDrag.current) {
      setSplitAt(e.clientX);
      return;
    }
    const d = drag.current;
    if (!d) return;
    setPan(clampPan({ x: d.pan.x + e.clientX - d.x, y: d.pan.y + e.clientY - d.y }, zoomRef.current.zoom, stageSize()));
  };
  const onPointerUp = () => {
    splitDrag.current = false;
    drag.current = null;
    setDragging(false);
  };
  const onStageDoubleClick = (e: React.MouseEvent) => {
    if (!ready || compare !== "off") return;
    if (zoom > 1) zoomTo(1, centre());
    else zoomTo(2.5, stagePoint(e.clientX, e.clientY));
  };

  const setCompareMode = (mode: Compare) => {
    setCompare((prev) => (prev === mode ? "off" : mode));
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };

  // -- outputs ---------------------------------------------------------------------------------
  const writeOutput = async (dir: string, filename: string, okText: string, failText: string) => {
    setPhase("saving");
    setLastSaved(null);
    await new Promise((r) => setTimeout(r, 30));
    try {
      const b = buffers.current;
      const jpeg = renderFullJpeg(
        b?.full ?? null,
        b?.size ?? { width: 0, height: 0 },
        adjRef.current,
        b?.auto ?? neutralAutoParams,
      );
      const written = await savePrintFile(dir, filename, jpeg);
      setLastSaved(written);
      notify(okText, "success");
    } catch (err) {
      notify(userMessage(err, failText), "error");
    } finally {
      setPhase("ready");
    }
  };

  const sendToPrinter = async () => {
    if (phase !== "ready") return;
    if (!isDesktopShell()) {
      notify("Impressão disponível apenas no aplicativo instalado.", "error");
      return;
    }
    let dir = printDir;
    if (!dir) {
      dir = (await choosePrintDir()) ?? "";
      if (dir) setPrintDir(dir);
    }
    if (!dir) {
      notify("Escolha a pasta da impressora para continuar.", "error");
      return;
    }
    await writeOutput(
      dir,
      printFileName(nome || ""),
      "Foto enviada para a pasta da impressora.",
      "Não foi possível enviar para impressão.",
    );
  };

  const saveAs = async () => {
    if (phase !== "ready") return;
    if (!isDesktopShell()) {
      notify("Disponível apenas no aplicativo instalado.", "error");
      return;
    }
    const target = await chooseSaveJpegTarget(printFileName(nome || ""));
    if (!target) return;
    await writeOutput(target.dir, target.filename, "Foto salva com sucesso.", "Não foi possível salvar a foto.");
  };

  const pickPrintDir = async () => {
    const dir = await choosePrintDir();
    if (dir) setPrintDir(dir);
  };

  // -- pieces ----------------------------------------------------------------------------------
  const auto = buffers.current?.auto ?? null;
  const changes = describeAdjustments(adj, auto);

  const sliderRow = (s: AdjustmentSlider) => {
    const v = sliderView(s, adj, auto);
    return (
      <div className="fe-slider" key={s.key} data-key={s.key}>
        <div className="fe-slider__head">
          <label
            className="fe-slider__label"
            title="Duplo-clique zera"
            htmlFor={`fe-${s.key}`}
            onDoubleClick={() => !locked && setAdj((a) => sliderReset(s.key, a, auto))}
          >
            {s.label}
          </label>
          <span
            className={`fe-slider__value${v.isSet ? " is-set" : ""}${v.isAuto ? " is-auto" : ""}`}
            title={v.isAuto ? "Valor aplicado pelos automáticos" : undefined}
          >
            {v.shown}
          </span>
        </div>
        <input
          id={`fe-${s.key}`}
          type="range"
          className="fe-slider__input"
          aria-label={s.label}
          min={v.min}
          max={v.max}
          step={1}
          value={v.position}
          disabled={locked}
          onChange={(e) => {
            const pos = Number(e.target.value);
            setAdj((a) => sliderMove(s.key, pos, a, buffers.current?.auto ?? null));
          }}
          onDoubleClick={() => !locked && setAdj((a) => sliderReset(s.key, a, auto))}
        />
      </div>
    );
  };

  const rootClass = `foto-editor foto-editor--${embed ? "embed" : display}`;
  const transform = `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`;

  return (
    <div className={rootClass} data-phase={phase}>
      <div className="fe-top">
        <label className="fe-switch" title="Corrige exposição e contraste sem alterar a cor da foto.">
          <input
            type="checkbox"
            checked={adj.autoLevels}
            disabled={locked}
            onChange={() => setAdj((a) => ({ ...a, autoLevels: !a.autoLevels }))}
          />
          <span>Níveis automáticos</span>
        </label>
        <label
          className="fe-switch"
          title="Balanço de branco automático, altera a temperatura/cor. Deixe desligado para manter a cor original."
        >
          <input
            type="checkbox"
            checked={adj.autoColor}
            disabled={locked}
            onChange={() => setAdj((a) => ({ ...a, autoColor: !a.autoColor }))}
          />
          <span>Cor automática</span>
        </label>
        <span className="fe-top__name" title={nome || undefined}>
          {nome || "Edição rápida"}
        </span>
        <button
          type="button"
          className={`btn btn--sm ${compare === "split" ? "btn--primary" : "btn--ghost"}`}
          title="Antes/depois com divisória deslizante"
          disabled={locked}
          aria-pressed={compare === "split"}
          onClick={() => setCompareMode("split")}
        >
          Antes/Depois
        </button>
        <button
          type="button"
          className={`btn btn--sm ${compare === "side" ? "btn--primary" : "btn--ghost"}`}
          title="Original e editada lado a lado"
          disabled={locked}
          aria-pressed={compare === "side"}
          onClick={() => setCompareMode("side")}
        >
          Lado a lado
        </button>
        <button
          type="button"
          className="btn btn--sm btn--ghost"
          disabled={locked}
          onClick={() => setAdj({ ...defaultAdjustments })}
        >
          Redefinir
        </button>
      </div>

      <div className="fe-main">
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
            <button
              type="button"
              className="btn btn--sm btn--ghost"
              title="Encaixar"
              onClick={() => zoomTo(1, centre())}
            >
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

        <aside className="fe-panel">
          {adjustmentGroups.map((g) => (
            <Section key={g.title} id={g.title} title={g.title} collapsed={collapsed} onToggle={toggle}>
              {g.sliders.map(sliderRow)}
            </Section>
          ))}

          <PresetsSection adjRef={adjRef} setAdj={setAdj} locked={locked} collapsed={collapsed} onToggle={toggle} />

          <Section
            id={CHANGES_SECTION}
            title="O que foi alterado"
            count={changes.length}
            collapsed={collapsed}
            onToggle={toggle}
          >
            {changes.length === 0 ? (
              <p className="fe-muted">Nenhuma alteração, foto no original.</p>
            ) : (
              <ul className="fe-changes">
                {changes.map((c) => (
                  <li key={c.label}>
                    <span>{c.label}</span>
                    <b>{c.value}</b>
                  </li>
                ))}
              </ul>
            )}
          </Section>

          <Section id={HIST_SECTION} title="Histograma" collapsed={collapsed} onToggle={toggle}>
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
          </Section>
        </aside>
      </div>

      <div className="fe-foot">
        <span className="fe-foot__dir" title={printDir || undefined}>
          {printDir || "Pasta da impressora não configurada"}
        </span>
        <button type="button" className="btn btn--sm btn--ghost" onClick={() => void pickPrintDir()}>
          {printDir ? "Trocar" : "Escolher"}
        </button>
        {lastSaved && (
          <span className="fe-foot__saved" title={lastSaved}>
            <CheckSquareIcon width={14} height={14} /> Salvo
          </span>
        )}
        <span className="fe-foot__spacer" />
        <button
          type="button"
          className="btn btn--ghost"
          title="Salvar a foto editada em alta num arquivo"
          disabled={phase !== "ready"}
          onClick={() => void saveAs()}
        >
          Salvar como…
        </button>
        <button
          type="button"
          className="btn btn--primary"
          disabled={phase !== "ready"}
          onClick={() => void sendToPrinter()}
        >
          <PrinterIcon width={16} height={16} /> Enviar para impressão
        </button>
      </div>
    </div>
  );
}
