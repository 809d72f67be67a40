// The state of a gallery's facial card: the index statistics, the reading queue and the failed
// readings, loaded together; the photos without recognition a page at a time; and the check that
// sends them to the facial engine (through the backend's queue, or one by one from here).
import { useCallback, useEffect, useRef, useState } from "react";
import { sleep } from "../../platform/async/sleep";
import { errorMessage } from "../../platform/errors/errorMessage";
import { useToast } from "../../platform/ui/Toast";
import {
  enqueueFacial,
  getFacialQueueStatus,
  getGalleryFacesStatus,
  getGalleryFaceStatistics,
  listFaceIndexFailures,
  retryAllFaceIndexFailures,
  type ApiRecord,
} from "../api";
import { indexPhotoFaces } from "../galerias/engine";
import { coveragePill, num } from "./status";

export const NO_FACE_PAGE = 50;
export const LOOP_PACING_MS = 150;
export const LOOP_RELOAD_MS = 60_000;

interface Statistics {
  totalFotos?: number;
  fotosIndexadas?: number;
  totalFaces?: number;
  coverage?: string;
  mediaFacesPorFoto?: number;
}

export interface NoFacePhoto {
  fotoId: number;
  nomeArquivo?: string | null;
  urlThumbnail?: string | null;
}

interface RunRecord {
  running: boolean;
  total: number;
  index: number;
  comRosto: number;
  semRosto: number;
  erros: number;
  atual: string;
  interrompida: boolean;
  concluida: boolean;
}

const idleRun: RunRecord = {
  running: false,
  total: 0,
  index: 0,
  comRosto: 0,
  semRosto: 0,
  erros: 0,
  atual: "",
  interrompida: false,
  concluida: false,
};

export function useFacialCard(galeriaId: number) {
  const { notify } = useToast();
  const [stats, setStats] = useState<Statistics | null>(null);
  const [facesStatus, setFacesStatus] = useState<ApiRecord | null>(null);
  const [semFacial, setSemFacial] = useState<NoFacePhoto[]>([]);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [retrying, setRetrying] = useState(false);
  const [failures, setFailures] = useState({ pendente: 0, desistiu: 0 });
  const [queue, setQueue] = useState(0);
  const [enqueuing, setEnqueuing] = useState(false);
  const [run, setRun] = useState<RunRecord>(idleRun);
  const stopRef = useRef(false);
  const runningRef = useRef(false);
  const enqueuingRef = useRef(false);
  const live = useRef(true);
  const current = useRef(galeriaId);
  current.current = galeriaId;

  const load = useCallback(
    async (full: boolean) => {
      const id = galeriaId;
      const [st, fs, fail, q] = await Promise.all([
        getGalleryFaceStatistics(id).catch(() => null),
        getGalleryFacesStatus(id).catch(() => null),
        listFaceIndexFailures(id, "pendente").catch(() => null),
        getFacialQueueStatus(id).catch(() => null),
      ]);
      if (!live.current || current.current !== id) return;
      setStats((st?.statistics as Statistics | null | undefined) ?? null);
      setFacesStatus(fs ?? null);
      const totais = (fail?.totais ?? {}) as ApiRecord;
      setFailures({ pendente: num(totais.pendente), desistiu: num(totais.desistiu) });
      const fila = (q?.fila ?? {}) as ApiRecord;
      setQueue(num(fila.pendente) + num(fila.processando));
      if (full) {
        setSemFacial((st?.photosSemFacial ?? []) as unknown as NoFacePhoto[]);
        setPage(1);
      }
      setLoading(false);
    },
    [galeriaId],
  );

  useEffect(() => {
    live.current = true;
    stopRef.current = false;
    runningRef.current = false;
    enqueuingRef.current = false;
    setRun(idleRun);
    setLoading(true);
    void load(true);
    return () => {
      // a running loop ends after the photo in progress
      stopRef.current = true;
      live.current = false;
    };
  }, [load]);

  const busy = retrying || run.running || enqueuing;

  const retryFailed = async () => {
    setRetrying(true);
    try {
      const r = await retryAllFaceIndexFailures(galeriaId, failures.desistiu > 0);
      if (!live.current) return;
      const text = `${r.relidas} foto(s) relida(s)` + (r.restantes > 0 ? ` · ${r.restantes} continuam com falha` : "");
      notify(text, r.restantes > 0 ? "error" : "success");
      await load(true);
    } catch (err) {
      if (live.current) notify(errorMessage(err, "Erro na varredura de releitura"), "error");
    } finally {
      if (live.current) setRetrying(false);
    }
  };

  const runLoop = async (photos: NoFacePhoto[]) => {
    if (runningRef.current) return;
    stopRef.current = false;
    runningRef.current = true;
    const total = photos.length;
    const c = { index: 0, comRosto: 0, semRosto: 0, erros: 0 };
    setRun({ ...idleRun, running: true, total });
    const timer = setInterval(() => {
      void load(false).catch(() => {});
    }, LOOP_RELOAD_MS);
    const started = Date.now();
    for (let i = 0; i < photos.length; i++) {
      if (stopRef.current) break;
      const p = photos[i];
      const atual = p.nomeArquivo || `Foto ${p.fotoId}`;
      if (live.current) setRun((r) => ({ ...r, atual }));
      try {
        const answer = (await indexPhotoFaces(p.fotoId, true)) as ApiRecord | null;
        const faces = answer?.facesIndexed ?? (Array.isArray(answer?.faces) ? (answer.faces as unknown[]).length : 0);
        if (answer?.success === false) c.erros += 1;
        else if (num(faces) > 0) {
          c.comRosto += 1;
          if (live.current) setSemFacial((list) => list.filter((x) => x.fotoId !== p.fotoId));
        } else c.semRosto += 1;
      } catch (err) {
        c.erros += 1;
        console.warn("[FilaSemFacial]", err);
      }
      c.index += 1;
      if (live.current) setRun((r) => ({ ...r, ...c }));
      if (i < photos.length - 1 && !stopRef.current) await sleep(LOOP_PACING_MS);
    }
    clearInterval(timer);
    runningRef.current = false;
    const interrompida = stopRef.current;
    if (!live.current) return;
    setRun((r) => ({ ...r, ...c, running: false, concluida: true, interrompida }));
    const seconds = Math.round((Date.now() - started) / 1000);
    notify(
      `${c.index} de ${total} foto(s) verificada(s) em ${seconds}s · ${c.comRosto} com rosto, ${c.semRosto} sem rosto, ${c.erros} erro(s)`,
      c.erros > 0 ? "error" : "success",
    );
    await load(true).catch(() => {});
  };

  const checkNoFace = async () => {
    if (runningRef.current || enqueuingRef.current) return;
    if (semFacial.length === 0) {
      notify("Não há fotos sem reconhecimento facial nesta galeria", "info");
      return;
    }
    const photos = semFacial;
    enqueuingRef.current = true;
    setEnqueuing(true);
    let answer: ApiRecord | null;
    try {
      answer = await enqueueFacial(
        galeriaId,
        photos.map((p) => p.fotoId),
      );
    } catch (err) {
      if (live.current) notify(errorMessage(err, "Erro ao enfileirar as fotos"), "error");
      return;
    } finally {
      enqueuingRef.current = false;
      if (live.current) setEnqueuing(false);
    }
    if (!live.current) return;
    if (answer?.queueSupported === true) {
      const n = num(answer.enfileiradas);
      if (n > 0)
        notify(
          `${n} foto(s) na fila de leitura facial · a leitura acontece em segundo plano, você pode fechar esta tela`,
          "success",
        );
      else notify((answer.message as string) || "Nenhuma foto elegível para a fila de leitura facial", "info");
      await load(true);
      return;
    }
    await runLoop(photos);
  };

  const pill = coveragePill(stats?.coverage);
  const totalFotos = stats?.totalFotos ?? num(facesStatus?.total);
  const failed = failures.pendente + failures.desistiu;
  const pages = Math.max(1, Math.ceil(semFacial.length / NO_FACE_PAGE));
  const pagePhotos = semFacial.slice((page - 1) * NO_FACE_PAGE, page * NO_FACE_PAGE);
  const pct = run.total > 0 ? Math.round((run.index / run.total) * 100) : 0;

  return {
    stats,
    queue,
    failures,
    failed,
    loading,
    retrying,
    enqueuing,
    busy,
    run,
    stopRef,
    load,
    retryFailed,
    checkNoFace,
    semFacial,
    page,
    setPage,
    pages,
    pagePhotos,
    pct,
    pill,
    totalFotos,
  };
}
