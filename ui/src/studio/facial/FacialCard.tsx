// How far the gallery's face index has come, the reading queue, failed readings, and the photos
// without recognition that can be pushed back to the facial engine.
import { useCallback, useEffect, useRef, useState } from "react";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { RefreshIcon } from "../../platform/ui/icons";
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
import { errorMessage } from "../../platform/errors/errorMessage";
import { indexPhotoFaces } from "../galerias/engine";
import { coveragePill, num } from "./status";
import "./facial.css";
import { sleep } from "../../platform/async/sleep";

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

export function FacialCard({ galeriaId, embedded = false }: { galeriaId: number; embedded?: boolean }) {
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

  return (
    <section className={`fcard${embedded ? " fcard--embedded" : ""}`} data-testid="facial-card">
      <div className="fcard__head">
        <h4 className="fcard__title">Reconhecimento facial</h4>
        <span className={`pill pill--${pill.style}`} data-testid="facial-cobertura">
          {pill.label}
        </span>
        {busy && <span className="spinner spinner--xs" />}
        <span className="fcard__spacer" />
        <button type="button" className="btn btn--ghost btn--sm" disabled={busy} onClick={() => void load(true)}>
          <RefreshIcon size={14} /> Atualizar
        </button>
      </div>
      <div className="fcard__metrics">
        {loading ? (
          Array.from({ length: 4 }, (_, i) => <div key={i} className="fcard__metric skeleton" />)
        ) : (
          <>
            <div className="fcard__metric">
              <span>Fotos indexadas</span>
              <b>{`${num(stats?.fotosIndexadas)}/${totalFotos}`}</b>
            </div>
            <div className="fcard__metric">
              <span>Total de rostos</span>
              <b>{num(stats?.totalFaces)}</b>
            </div>
            <div className="fcard__metric">
              <span>Cobertura</span>
              <b>{stats?.coverage || "0%"}</b>
            </div>
            <div className="fcard__metric">
              <span>Média rostos/foto</span>
              <b>{num(stats?.mediaFacesPorFoto)}</b>
            </div>
          </>
        )}
      </div>
      {queue > 0 && (
        <div className="fcard__box">
          <div className="fcard__box-head">
            <b>Fotos aguardando leitura facial</b> <span className="pill pill--info">{queue}</span>
          </div>
          <p className="fcard__note">
            As fotos entram numa fila e são lidas aos poucos, para não sobrecarregar o motor facial quando várias
            pessoas enviam ao mesmo tempo. Vale tanto para o que acabou de ser enviado quanto para a verificação das
            fotos sem reconhecimento. Nada a fazer: a cobertura sobe sozinha em alguns minutos.
          </p>
        </div>
      )}
      {failed > 0 && (
        <div className="fcard__box">
          <div className="fcard__box-head">
            <b>Fotos que falharam na leitura</b> <span className="pill pill--err">{failed}</span>
            <span className="fcard__spacer" />
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              title="Relê no motor facial as fotos cuja leitura falhou"
              disabled={retrying || run.running}
              onClick={() => void retryFailed()}
            >
              Reler fotos que falharam
            </button>
          </div>
          <p className="fcard__note">
            A leitura destas fotos não chegou a acontecer (motor facial indisponível ou lento). Elas ficam guardadas até
            serem relidas com sucesso.
            {failures.desistiu > 0 ? ` ${failures.desistiu} já esgotaram as tentativas automáticas.` : ""}
          </p>
        </div>
      )}
      {semFacial.length > 0 && (
        <div className="fcard__box">
          <div className="fcard__box-head">
            <b>Fotos sem reconhecimento facial</b> <span className="pill pill--muted">{semFacial.length}</span>
            <span className="fcard__spacer" />
            {run.running ? (
              <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => (stopRef.current = true)}>
                Parar
              </button>
            ) : (
              <button
                type="button"
                className="btn btn--ghost btn--sm"
                title="Coloca as fotos sem facial na fila de leitura do reconhecimento facial"
                onClick={() => void checkNoFace()}
              >
                {enqueuing ? "Enfileirando…" : "Verificar fotos sem reconhecimento"}
              </button>
            )}
          </div>
          {(run.running || run.concluida) && (
            <div className="fcard__run" data-testid="facial-loop">
              <div className="fcard__run-line">
                {run.running
                  ? `Lendo foto ${Math.min(run.index + 1, run.total)} de ${run.total}`
                  : `${run.index} de ${run.total} foto(s) verificada(s)${run.interrompida ? " (interrompida)" : ""}`}
              </div>
              <div className="fcard__run-counts">
                <span>{`${run.comRosto} com rosto`}</span>
                <span>{`${run.semRosto} sem rosto`}</span>
                <span>{`${run.erros} erro(s)`}</span>
              </div>
              {run.atual && <div className="fcard__run-file">{run.atual}</div>}
              <div className="bar">
                <div className="bar__fill" style={{ width: `${pct}%` }} />
              </div>
            </div>
          )}
          <div className="fcard__photos">
            {pagePhotos.map((p) => (
              <div key={p.fotoId} className="fcard__photo">
                {p.urlThumbnail ? (
                  <ImageWithFallback src={p.urlThumbnail} alt={p.nomeArquivo ?? ""} loading="lazy" />
                ) : (
                  <span className="fcard__empty" />
                )}
                <span className="fcard__photo-name">{p.nomeArquivo || `Foto ${p.fotoId}`}</span>
                <span className="pill pill--muted">Sem facial</span>
              </div>
            ))}
          </div>
          {pages > 1 && (
            <div className="fcard__pager">
              <button
                type="button"
                className="btn btn--ghost btn--sm"
                disabled={page <= 1}
                onClick={() => setPage((p) => p - 1)}
              >
                Anterior
              </button>
              <span>{`Página ${page} de ${pages}`}</span>
              <button
                type="button"
                className="btn btn--ghost btn--sm"
                disabled={page >= pages}
                onClick={() => setPage((p) => p + 1)}
              >
                Próxima
              </button>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
