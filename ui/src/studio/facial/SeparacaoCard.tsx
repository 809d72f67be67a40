// The per-graduate separation of a gallery: its status and progress (polled while it runs), start,
// retry and bulk re-reading, the pre-selection switch, a card per graduate, and the photos without
// a detected face that can be assigned by hand.
import { useCallback, useEffect, useRef, useState } from "react";
import { openGraduatePhotosWindow } from "../../platform/childwindows/openers";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { onFacialChanged } from "../../platform/events";
import { isDesktopShell } from "../../platform/shell/core";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { ShowIcon, UserIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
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
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { photoImage, type GalleryPhoto } from "../galerias/photoList";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { FormandoFotosPanel } from "./FormandoFotosPanel";
import { graduatePill, isRunningStatus, num, separationPill } from "./status";
import { VincularFormandoModal, type ClassGraduate } from "./VincularFormandoModal";
import "./facial.css";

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

interface Snapshot {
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

export function SeparacaoCard({ galeriaId, embedded = false }: { galeriaId: number; embedded?: boolean }) {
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

  const { validation, summary, status } = snap;
  if (first) {
    return (
      <section className={`scard${embedded ? " scard--embedded" : ""}`} data-testid="separacao-card">
        <div className="scard__head">
          <h4 className="fcard__title">Separação por formando</h4>
          <span className="spinner spinner--xs" />
        </div>
      </section>
    );
  }
  if (validation?.motivo === "galeria_sem_turma") {
    return (
      <section className={`scard${embedded ? " scard--embedded" : ""}`} data-testid="separacao-card">
        <div className="scard__head">
          <h4 className="fcard__title">Separação por formando</h4>
        </div>
        <p className="fcard__note">
          Esta galeria não está vinculada a uma turma, então a separação por formando não está disponível.
        </p>
      </section>
    );
  }

  const state = (status?.separacao_status as string) || "nao_iniciado";
  const pill = separationPill(state);
  const running = separationRunning(snap);
  const counts = (status?.formandos ?? {}) as ApiRecord;
  const formandos = graduatesOf(summary);
  const totalGrads = num(counts.total) || formandos.length;
  const apto = validation?.apto === true;
  const generalTotal = num(summary?.total_fotos_gerais);
  const preOn = isOn(summary?.pre_selecao_facial_ativada);
  const bulkOut = bulk !== null && bulk.restantes <= 0;
  const selectedPhotos = general.fotos.filter((f) => picked.includes(f.id));

  return (
    <section className={`scard${embedded ? " scard--embedded" : ""}`} data-testid="separacao-card">
      <div className="scard__head" onClick={() => setOpen((o) => !o)}>
        <h4 className="fcard__title">Separação por formando</h4>
        <span className={`pill pill--${pill.style}`} data-testid="separacao-status">
          {pill.label}
        </span>
        {running && <span className="spinner spinner--xs" />}
        {!open && totalGrads > 0 && (
          <span className="scard__done">{`${num(counts.concluidos)}/${totalGrads} concluído(s)`}</span>
        )}
        <span className="fcard__spacer" />
        {open && (
          <span className="scard__actions" onClick={(e) => e.stopPropagation()}>
            {["nao_iniciado", "erro", "concluido"].includes(state) && (
              <button
                type="button"
                className="btn btn--primary btn--sm"
                disabled={acting || !apto}
                onClick={() => void start()}
              >
                {state === "concluido" ? "Reprocessar tudo" : "Iniciar separação"}
              </button>
            )}
            {num(counts.erros) > 0 && (
              <button type="button" className="btn btn--ghost btn--sm" disabled={acting} onClick={() => void retry()}>
                Reprocessar pendências
              </button>
            )}
            {formandos.length > 0 && bulk !== null && (
              <button
                type="button"
                className="btn btn--ghost btn--sm"
                disabled={acting || running || bulkOut}
                title={
                  bulkOut
                    ? `Limite de ${bulk.limite} leituras em massa por dia atingido   tente amanhã`
                    : "Reprocessa a separação facial de todos os formandos da turma"
                }
                onClick={rereadAll}
              >
                Nova leitura em todos <span className="pill pill--muted">{`${bulk.restantes}/${bulk.limite}`}</span>
              </button>
            )}
          </span>
        )}
        <button
          type="button"
          className="link-btn scard__toggle"
          aria-expanded={open}
          onClick={(e) => {
            e.stopPropagation();
            setOpen((o) => !o);
          }}
        >
          {open ? "Recolher" : "Expandir"}
        </button>
      </div>
      {open && (
        <div className="scard__body">
          {num(validation?.sem_facial) > 0 && (
            <div className="alert alert--info">
              {`${num(validation?.sem_facial)} de ${num(validation?.total_formandos)} formando(s) ainda não têm foto facial cadastrada. A separação só fica disponível quando todos tiverem facial.`}
            </div>
          )}
          <div className="scard__tabs" role="tablist">
            <button
              type="button"
              role="tab"
              aria-selected={tab === "formandos"}
              className={`chip${tab === "formandos" ? " is-active" : ""}`}
              onClick={() => setTab("formandos")}
            >
              Por formando
            </button>
            <button
              type="button"
              role="tab"
              aria-selected={tab === "gerais"}
              className={`chip${tab === "gerais" ? " is-active" : ""}`}
              onClick={() => setTab("gerais")}
            >
              {`Sem facial${generalTotal > 0 ? ` · ${generalTotal}` : ""}`}
            </button>
          </div>
          {tab === "formandos" ? (
            <div className="scard__tab">
              <label className="toggle-row scard__switch">
                <span>
                  <b>Pré-seleção ativada</b>
                  <small>Cada formando vê apenas as próprias fotos + as fotos gerais.</small>
                </span>
                <span className="switch">
                  <input
                    type="checkbox"
                    aria-label="Pré-seleção ativada"
                    checked={preOn}
                    disabled={acting || (!preOn && !apto)}
                    onChange={(e) => void switchPreselection(e.target.checked)}
                  />
                  <span className="switch__track" />
                </span>
              </label>
              {num(counts.total) > 0 && (
                <div className="scard__progress">
                  {running && (
                    <div className="bar" data-testid="separacao-barra">
                      <div className="bar__fill" style={{ width: `${num(status?.separacao_progresso)}%` }} />
                    </div>
                  )}
                  <div className="scard__counts" data-testid="separacao-contagens">
                    <span>{`${num(counts.concluidos)} concluído(s)`}</span>
                    <span>{`${num(counts.processando)} processando`}</span>
                    <span>{`${num(counts.pendentes)} na fila`}</span>
                    {num(counts.erros) > 0 && <span>{`${num(counts.erros)} com erro`}</span>}
                    {num(counts.sem_facial) > 0 && <span>{`${num(counts.sem_facial)} sem facial`}</span>}
                    <span>{`${generalTotal} foto(s) gerais`}</span>
                  </div>
                </div>
              )}
              {formandos.length === 0 ? (
                <p className="fcard__note">Nenhum formando encontrado na turma.</p>
              ) : (
                <div className="scard__grads">
                  {formandos.map((g) => {
                    const gp = graduatePill(g.separacao_status);
                    const n = num(g.total_fotos);
                    return (
                      <button
                        type="button"
                        key={g.usuario_id}
                        className="scard__grad"
                        title="Ver fotos do formando"
                        data-testid="formando-card"
                        onClick={() => void openGraduate(g)}
                      >
                        <ImageWithFallback
                          src={g.foto_facial_url || g.foto_perfil_url || null}
                          alt={g.nome ?? ""}
                          className="scard__avatar"
                          fallback={<UserIcon size={20} />}
                        />
                        <span className="scard__grad-name">{g.nome || "Formando"}</span>
                        <span className={`pill pill--${gp.style}`}>{gp.label}</span>
                        <span className="scard__grad-count">{`${n} foto${n !== 1 ? "s" : ""}`}</span>
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
          ) : (
            <div className="scard__tab">
              <div className="scard__general-head">
                <p className="fcard__note">
                  {selecting
                    ? "Selecione as fotos e vincule todas ao mesmo formando."
                    : "Fotos em que nenhum rosto foi detectado. Clique numa foto para vinculá-la a um formando."}
                </p>
                {selecting ? (
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    onClick={() => {
                      setSelecting(false);
                      setPicked([]);
                    }}
                  >
                    Cancelar seleção
                  </button>
                ) : (
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => setSelecting(true)}>
                    Selecionar
                  </button>
                )}
              </div>
              {selecting && picked.length > 0 && (
                <div className="scard__selbar">
                  <span>{`${picked.length} foto${picked.length !== 1 ? "s" : ""} selecionada${picked.length !== 1 ? "s" : ""}`}</span>
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => setPicked([])}>
                    Limpar
                  </button>
                  <button type="button" className="btn btn--primary btn--sm" onClick={() => setLinking(selectedPhotos)}>
                    Vincular selecionadas
                  </button>
                </div>
              )}
              {!general.loaded && general.loading ? (
                <div className="scard__photos">
                  {Array.from({ length: 8 }, (_, i) => (
                    <div key={i} className="scard__photo skeleton" />
                  ))}
                </div>
              ) : general.fotos.length === 0 ? (
                <p className="fcard__note">Nenhuma foto sem facial detectada.</p>
              ) : (
                <div className="scard__photos">
                  {general.fotos.map((f) => {
                    const on = picked.includes(f.id);
                    return (
                      <div
                        key={f.id}
                        className={`scard__photo${on ? " is-selected" : ""}`}
                        title={selecting ? "Selecionar foto" : "Vincular a um formando"}
                        data-testid="foto-geral"
                        onClick={() => {
                          if (selecting)
                            setPicked((p) => (p.includes(f.id) ? p.filter((x) => x !== f.id) : [...p, f.id]));
                          else setLinking([f]);
                        }}
                      >
                        <ImageWithFallback src={photoImage(f) || null} alt={f.nome_original ?? ""} loading="lazy" />
                        <button
                          type="button"
                          className="scard__view"
                          title="Visualizar foto em alta"
                          onClick={(e) => {
                            e.stopPropagation();
                            void openPhotoPreviewForPhoto(f);
                          }}
                        >
                          <ShowIcon size={12} /> Visualizar
                        </button>
                        {selecting ? (
                          <input
                            type="checkbox"
                            className="scard__check"
                            checked={on}
                            readOnly
                            aria-label="Selecionar foto"
                          />
                        ) : (
                          <span className="scard__link"> Vincular</span>
                        )}
                      </div>
                    );
                  })}
                </div>
              )}
              {general.hasNext && (
                <button
                  type="button"
                  className="btn btn--ghost btn--sm"
                  disabled={general.loading}
                  onClick={() => void loadGeneral(general.page + 1)}
                >
                  Carregar mais
                </button>
              )}
            </div>
          )}
        </div>
      )}
      {linking && (
        <VincularFormandoModal
          galeriaId={galeriaId}
          fotos={linking}
          formandos={graduates ?? []}
          onClose={() => setLinking(null)}
          onVinculado={(ids) => {
            setGeneral((g) => ({ ...g, fotos: g.fotos.filter((f) => !ids.includes(f.id)) }));
            setPicked((p) => p.filter((x) => !ids.includes(x)));
            setLinking(null);
            void refresh();
          }}
        />
      )}
      {inlineGraduate && (
        <FormandoFotosPanel
          galeriaId={galeriaId}
          formandoId={inlineGraduate.formando_id}
          usuarioId={inlineGraduate.usuario_id}
          nome={inlineGraduate.nome || "Formando"}
          leiturasRestantes={readings.get(Number(inlineGraduate.usuario_id))?.restantes}
          leiturasLimite={readings.get(Number(inlineGraduate.usuario_id))?.limite}
          onClose={() => setInlineGraduate(null)}
          onChanged={() => void refresh()}
        />
      )}
    </section>
  );
}
