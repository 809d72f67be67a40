// State of the photo editor: loading the photo, rendering it as the adjustments change, the panel's
// sections, and writing the full-size output.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { computeHistogram, neutralAutoParams, normalizeAdjustments, type Adjustments, type Histogram } from "../pixels";
import { isDesktopShell } from "../../platform/shell/core";
import { closeCurrentWindow } from "../../platform/childwindows/openers";
import { useToast } from "../../platform/ui/Toast";
import { userMessage } from "../../platform/errors/userMessage";
import {
  chooseSaveJpegTarget,
  choosePrintDir,
  getPrintDir,
  printFileName,
  readImageDataUrl,
  savePrintFile,
} from "../../platform/files/nativeFiles";
import { downloadImageWithProgress } from "../../platform/preview";
import { HIST_SECTION, dataUrlToBlob, readCollapsed, writeCollapsed } from "./editorModel";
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
import { useStageZoom, type Compare } from "./useStageZoom";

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

export function useFotoEditor({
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

  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const origRef = useRef<HTMLCanvasElement | null>(null);
  const editedRef = useRef<HTMLCanvasElement | null>(null);
  const histCanvasRef = useRef<HTMLCanvasElement | null>(null);

  const ready = phase === "ready" || phase === "saving";
  const locked = !ready || phase === "saving";
  const stage = useStageZoom({ ready, compare, setCompare, compareRef, buffers });
  const { resetView } = stage;

  // -- loading ---------------------------------------------------------------------------------
  useEffect(() => {
    let stale = false;
    buffers.current = null;
    setPhase("loading");
    setError("");
    setProgress(localPath || !isDesktopShell() ? null : 0);
    setSpeed(0);
    resetView();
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
  }, [url, localPath, resetView]);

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

  return {
    phase,
    progress,
    speed,
    error,
    adj,
    setAdj,
    adjRef,
    buffers,
    printDir,
    lastSaved,
    compare,
    collapsed,
    hist,
    canvasRef,
    origRef,
    editedRef,
    histCanvasRef,
    ready,
    locked,
    stage,
    toggle,
    sendToPrinter,
    saveAs,
    pickPrintDir,
  };
}

export type FotoEditorState = ReturnType<typeof useFotoEditor>;
