// The state of a gallery's per-graduate separation: its snapshot (validation, summary, status and
// each graduate's readings), refreshed every few seconds while the separation runs; the photos
// without a detected face, loaded a page at a time; and the card's actions.
import { useCallback, useEffect, useRef, useState } from "react";
import { openGraduatePhotosWindow } from "../../platform/childwindows/openers";
import { errorMessage } from "../../platform/errors/errorMessage";
import { onFacialChanged } from "../../platform/events";
import { isDesktopShell } from "../../platform/shell/core";
import { useToast } from "../../platform/ui/Toast";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import {
  getPreselectionSummary,
  getPreselectionValidation,
  getSeparationGraduateProgress,
  getSeparationStatus,
  listClassGraduates,
  listGeneralPhotos,
  requestRereadingAll,
  retrySeparation,
  startSeparation,
  updatePreselection,
  type ApiRecord,
} from "../api";
import type { GalleryPhoto } from "../galerias/photoList";
import { isOn } from "../format";
import { isRunningStatus, num, separationPill } from "./status";
import type { ClassGraduate } from "./VincularFormandoModal";

export const SEPARATION_POLL_MS = 4000;
export const GENERAL_PAGE = 60;
export const BULK_CONFIRM_TEXT =
  "Reprocessar a separação facial de TODOS os formandos da turma? Isso consome Rekognition (limite de 3 por dia nesta galeria).";

export interface SummaryGraduate {
  usuario_id: number;
  formando_id: number;
  nome?: string | null;
  foto_facial_url?: string | null;
  foto_perfil_url?: string | null;
  separacao_status?: string | null;
  total_fotos?: number | null;
}

export interface Snapshot {
  validation: ApiRecord | null;
  summary: ApiRecord | null;
  status: ApiRecord | null;
}

const graduatesOf = (summary: ApiRecord | null) =>
  Array.isArray(summary?.formandos) ? (summary.formandos as SummaryGraduate[]) : [];

export function separationRunning(s: Snapshot): boolean {
  if (isRunningStatus(s.status?.separacao_status)) return true;
  return graduatesOf(s.summary).some((g) => isRunningStatus(g.separacao_status));
}

export function useSeparacao(galeriaId: number) {
  const { notify } = useToast();
  const [snap, setSnap] = useState<Snapshot>({ validation: null, summary: null, status: null });
  const [readings, setReadings] = useState<Map<number, { restantes: number; limite: number }>>(new Map());
  const [bulk, setBulk] = useState<{ restantes: number; limite: number } | null>(null);
  const [first, setFirst] = useState(true);
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<"formandos" | "gerais">("formandos");
  const [acting, setActing] = useState(false);
  const [general, setGeneral] = useState<{
    fotos: GalleryPhoto[];
    page: number;
    hasNext: boolean;
    loading: boolean;
    loaded: boolean;
  }>({
    fotos: [],
    page: 0,
    hasNext: false,
    loading: false,
    loaded: false,
  });
  const [graduates, setGraduates] = useState<ClassGraduate[] | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [picked, setPicked] = useState<number[]>([]);
  const [linking, setLinking] = useState<GalleryPhoto[] | null>(null);
  const [inlineGraduate, setInlineGraduate] = useState<SummaryGraduate | null>(null);
  const snapRef = useRef(snap);
  const live = useRef(true);
  const current = useRef(galeriaId);
  current.current = galeriaId;
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const refresh = useCallback(async (): Promise<boolean> => {
    const id = galeriaId;
    const [validation, summary, status, progress] = await Promise.all([
      getPreselectionValidation(id).catch(() => undefined),
      getPreselectionSummary(id).catch(() => undefined),
      getSeparationStatus(id).catch(() => undefined),
      getSeparationGraduateProgress(id).catch(() => undefined),
    ]);
    if (!live.current || current.current !== id) return false;
    const prev = snapRef.current;
    const next: Snapshot = {
      validation: validation !== undefined ? (validation ?? null) : prev.validation,
      summary: summary !== undefined ? (summary ?? null) : prev.summary,
      status: status !== undefined ? (status ?? null) : prev.status,
    };
    snapRef.current = next;
    setSnap(next);
    if (progress) {
      const map = new Map<number, { restantes: number; limite: number }>();
      for (const row of Array.isArray(progress.data) ? (progress.data as ApiRecord[]) : []) {
        map.set(Number(row.formando_usuario_id), {
          restantes: num(row.leituras_restantes),
          limite: num(row.leituras_limite),
        });
      }
      setReadings(map);
      const massa = progress.leituras_massa as ApiRecord | undefined;
      setBulk(massa ? { restantes: num(massa.restantes), limite: num(massa.limite) } : null);
    }
    setFirst(false);
    return separationRunning(next);
  }, [galeriaId]);

  const pollGen = useRef(0);
  const stopPoll = useCallback(() => {
    pollGen.current += 1;
    if (pollTimer.current !== null) clearTimeout(pollTimer.current);
    pollTimer.current = null;
  }, []);

  /** Refreshes every 4 s until a refresh finds the separation no longer running. */
  const startPoll = useCallback(() => {
    stopPoll();
    const gen = pollGen.current;
    const tick = async () => {
      const running = await refresh();
      if (!live.current || gen !== pollGen.current) return;
      pollTimer.current = running ? setTimeout(() => void tick(), SEPARATION_POLL_MS) : null;
    };
    pollTimer.current = setTimeout(() => void tick(), SEPARATION_POLL_MS);
  }, [refresh, stopPoll]);

  useEffect(() => {
    live.current = true;
    snapRef.current = { validation: null, summary: null, status: null };
    setFirst(true);
    setGeneral({ fotos: [], page: 0, hasNext: false, loading: false, loaded: false });
    setGraduates(null);
    void refresh().then((running) => {
      if (running && live.current) startPoll();
    });
    return () => {
      live.current = false;
      stopPoll();
    };
  }, [refresh, startPoll, stopPoll]);

  useWindowEvent(
    onFacialChanged,
    (p) => {
      if (p.galeriaId === galeriaId) void refresh();
    },
    [galeriaId],
  );

  const loadGeneral = useCallback(
    async (page: number) => {
      const id = galeriaId;
      setGeneral((g) => ({ ...g, loading: true }));
      try {
        const [answer, grads] = await Promise.all([
          listGeneralPhotos(id, page, GENERAL_PAGE),
          graduates === null ? listClassGraduates(id) : Promise.resolve(null),
        ]);
        if (!live.current || current.current !== id) return;
        if (grads) setGraduates(grads as unknown as ClassGraduate[]);
        const fotos = (Array.isArray(answer?.fotos) ? answer.fotos : []) as GalleryPhoto[];
        const pg = (answer?.pagination ?? {}) as ApiRecord;
        setGeneral((g) => ({
          fotos: page === 1 ? fotos : [...g.fotos, ...fotos],
          page: num(pg.page) || page,
          hasNext: pg.hasNext === true,
          loading: false,
          loaded: true,
        }));
      } catch (err) {
        if (!live.current) return;
        setGeneral((g) => ({ ...g, loading: false, loaded: true }));
        notify(errorMessage(err, "Erro ao carregar fotos sem facial"), "error");
      }
    },
    [galeriaId, graduates, notify],
  );

  useEffect(() => {
    if (open && tab === "gerais" && !general.loaded && !general.loading) void loadGeneral(1);
  }, [open, tab, general.loaded, general.loading, loadGeneral]);

  const act = async (run: () => Promise<void>) => {
    setActing(true);
    try {
      await run();
    } finally {
      if (live.current) setActing(false);
    }
  };

  const start = () =>
    act(async () => {
      try {
        const answer = await startSeparation(galeriaId);
        notify(`Separação iniciada   ${num(answer?.formandos_pendentes)} formando(s) na fila`, "success");
        await refresh();
        startPoll();
      } catch (err) {
        notify(errorMessage(err, "Erro ao iniciar separação"), "error");
      }
    });

  const retry = () =>
    act(async () => {
      try {
        await retrySeparation(galeriaId);
        notify("Pendências reenfileiradas", "success");
        await refresh();
        startPoll();
      } catch (err) {
        notify(errorMessage(err, "Erro ao reprocessar pendências"), "error");
      }
    });

  const rereadAll = () => {
    if (!window.confirm(BULK_CONFIRM_TEXT)) return;
    void act(async () => {
      try {
        const answer = await requestRereadingAll(galeriaId);
        notify(
          `${num(answer?.reenfileirados)} formando(s) reenfileirado(s). Restam ${num(answer?.leituras_restantes)} leituras em massa hoje.`,
          "success",
        );
        await refresh();
        startPoll();
      } catch (err) {
        notify(errorMessage(err, "Não foi possível reprocessar todos."), "error");
      }
    });
  };

  const switchPreselection = (on: boolean) =>
    act(async () => {
      try {
        await updatePreselection(galeriaId, on);
        notify(on ? "Pré-seleção ativada" : "Pré-seleção desativada", "success");
        await refresh();
      } catch (err) {
        notify(errorMessage(err, "Erro ao alterar pré-seleção"), "error");
      }
    });

  const openGraduate = async (g: SummaryGraduate) => {
    const r = readings.get(Number(g.usuario_id));
    if (isDesktopShell()) {
      await openGraduatePhotosWindow({
        galeriaId,
        usuarioId: g.usuario_id,
        formandoId: g.formando_id,
        nome: g.nome || "Formando",
        leiturasRestantes: r?.restantes,
        leiturasLimite: r?.limite,
      });
    } else {
      setInlineGraduate(g);
    }
  };

  return {
    snap,
    readings,
    bulk,
    first,
    open,
    setOpen,
    tab,
    setTab,
    acting,
    general,
    setGeneral,
    loadGeneral,
    graduates,
    selecting,
    setSelecting,
    picked,
    setPicked,
    linking,
    setLinking,
    inlineGraduate,
    setInlineGraduate,
    refresh,
    start,
    retry,
    rereadAll,
    switchPreselection,
    openGraduate,
  };
}

export type Separacao = ReturnType<typeof useSeparacao>;

/** What the card shows, worked out from the snapshot. */
export function separationView(s: Separacao) {
  const { validation, summary, status } = s.snap;
  const state = (status?.separacao_status as string) || "nao_iniciado";
  const counts = (status?.formandos ?? {}) as ApiRecord;
  const formandos = graduatesOf(summary);
  return {
    validation,
    status,
    state,
    pill: separationPill(state),
    running: separationRunning(s.snap),
    counts,
    formandos,
    totalGrads: num(counts.total) || formandos.length,
    apto: validation?.apto === true,
    generalTotal: num(summary?.total_fotos_gerais),
    preOn: isOn(summary?.pre_selecao_facial_ativada),
    bulkOut: s.bulk !== null && s.bulk.restantes <= 0,
  };
}

export type SeparacaoView = ReturnType<typeof separationView>;
