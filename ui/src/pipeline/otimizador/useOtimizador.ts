// State of the "Otimizar" section: the queue, the chosen options and the running batch.
import { useCallback, useEffect, useRef, useState } from "react";
import { useToast } from "../../platform/ui/Toast";
import { pickFolder, pickLocalPhotoFolder, pickLocalPhotos } from "../../platform/files/nativeFiles";
import {
  OptimizeRun,
  addToQueue,
  collidingRows,
  levelOf,
  optimizeOutputModes,
  optimizeTotals,
  rowsWritingOverInput,
  runnableRows,
  type CancelCall,
  type OptimizeCall,
  type OptimizeLevelKey,
  type OptimizeOutputMode,
  type OtimItem,
} from "./optimize";

export function useOtimizador(optimize?: OptimizeCall, cancel?: CancelCall) {
  const { notify } = useToast();
  const [queue, setQueue] = useState<OtimItem[]>([]);
  const [level, setLevel] = useState<OptimizeLevelKey>("alta");
  const [mode, setMode] = useState<OptimizeOutputMode>("suffix");
  const [destDir, setDestDir] = useState<string | null>(null);
  const [keepMetadata, setKeepMetadata] = useState(true);
  const [running, setRunning] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const runRef = useRef<OptimizeRun | null>(null);
  const queueRef = useRef(queue);
  queueRef.current = queue;
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const add = useCallback(
    (files: readonly { path: string; name?: string }[]) => {
      const { queue: next, ignored } = addToQueue(queueRef.current, files);
      queueRef.current = next;
      setQueue(next);
      if (ignored > 0) notify(`${ignored} arquivo(s) ignorado(s) — só JPEG é otimizado.`, "info");
    },
    [notify],
  );

  const addPhotos = async () => {
    try {
      add(await pickLocalPhotos());
    } catch {
      // a failed dialog adds nothing
    }
  };
  const addFolder = async () => {
    try {
      const picked = await pickLocalPhotoFolder();
      if (picked) add(picked.photos);
    } catch {
      // a failed listing adds nothing and says nothing
    }
  };
  const chooseDest = async () => {
    const dir = await pickFolder("Escolher pasta de destino");
    if (dir) setDestDir(dir);
  };

  const update = useCallback((id: string, patch: Partial<OtimItem>) => {
    if (!mounted.current) return;
    setQueue((q) => q.map((row) => (row.id === id ? { ...row, ...patch } : row)));
  }, []);

  const startRun = () => {
    const rows = runnableRows(queueRef.current);
    if (rows.length === 0) return;
    const l = levelOf(level);
    const run = new OptimizeRun({
      rows,
      options: {
        mode: "ssim",
        ssimTarget: l.ssimTarget,
        minQuality: l.minQuality,
        maxQuality: l.maxQuality,
        keepMetadata,
      },
      mode,
      destDir,
      blocked: collidingRows(rows, queueRef.current, mode, destDir),
      update,
      optimize,
      cancel,
    });
    runRef.current = run;
    setRunning(true);
    void run.done.then(() => {
      runRef.current = null;
      if (!mounted.current) return;
      setRunning(false);
      if (run.cancelled) notify("Otimização interrompida.", "info");
    });
  };

  const onOptimize = () => {
    const rows = runnableRows(queueRef.current);
    if (rows.length === 0) {
      notify("Nenhuma foto pendente na fila.", "info");
      return;
    }
    if (mode === "folder" && !destDir) {
      notify("Escolha a pasta de destino primeiro.", "error");
      return;
    }
    if (mode === "overwrite" || rowsWritingOverInput(rows, mode, destDir).length > 0) {
      setConfirmOpen(true);
      return;
    }
    startRun();
  };

  const onCancel = () => runRef.current?.cancel();

  const totals = optimizeTotals(queue);
  const pendingCount = runnableRows(queue).length;
  const hasFinished = queue.some((q) => q.status === "done" || q.status === "skipped");
  const modeInfo = optimizeOutputModes.find((m) => m.key === mode)!;
  const levelInfo = levelOf(level);

  return {
    queue,
    setQueue,
    level,
    setLevel,
    mode,
    setMode,
    destDir,
    keepMetadata,
    setKeepMetadata,
    running,
    confirmOpen,
    setConfirmOpen,
    addPhotos,
    addFolder,
    chooseDest,
    startRun,
    onOptimize,
    onCancel,
    totals,
    pendingCount,
    hasFinished,
    modeInfo,
    levelInfo,
  };
}
