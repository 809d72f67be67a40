// Revisão step: one card per photo with its edited preview, its decision and single-photo
// adjustments in the editor panel.
import { useCallback, useEffect, useRef, useState } from "react";
import { CloseIcon, EditIcon, RefreshIcon, ShowIcon } from "../../platform/ui/icons";
import type { Adjustments } from "../pixels/adjustments";
import { FotoEditor } from "../editor/FotoEditor";
import type { StepProps } from "./stepContract";
import { fonteLabel } from "./finder";
import type { Preview } from "./pipeline";
import { photosToProcess, reviewSummary } from "./review";
import type { Decisao, EsteiraFoto } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";

const DECISOES: { value: Decisao; label: string }[] = [
  { value: "editar", label: "Editada" },
  { value: "original", label: "Sem edição" },
  { value: "excluir", label: "Não entregar" },
];

export function RevisaoStep({ state, update, pipeline, onBack, onNext }: StepProps) {
  const [cards, setCards] = useState<Record<number, Preview>>(() =>
    Object.fromEntries(state.fotos.map((f) => [f.selecaoFotoId, pipeline.get(f.selecaoFotoId)])),
  );
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [editing, setEditing] = useState<EsteiraFoto | null>(null);
  const latest = useRef(state);
  latest.current = state;
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const onChange = useCallback((id: number, p: Preview) => {
    if (mounted.current) setCards((c) => ({ ...c, [id]: p }));
  }, []);
  const adjFor = useCallback((f: EsteiraFoto) => f.adj ?? latest.current.baseAdj, []);

  const processPending = useCallback(async () => {
    const todo = photosToProcess(latest.current.fotos, pipeline);
    setProgress({ done: 0, total: todo.length });
    try {
      await pipeline.processAll(
        todo,
        adjFor,
        onChange,
        (done, total) => mounted.current && setProgress({ done, total }),
      );
    } finally {
      if (mounted.current) {
        setProgress(null);
        setCards(Object.fromEntries(latest.current.fotos.map((f) => [f.selecaoFotoId, pipeline.get(f.selecaoFotoId)])));
      }
    }
  }, [pipeline, adjFor, onChange]);

  useEffect(() => {
    void processPending();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const processing = progress !== null;
  const previewOf = (id: number) => cards[id] ?? pipeline.get(id);
  const sum = reviewSummary(state.fotos, previewOf, processing);
  const approveCount = sum.editar + sum.original;

  useStepNav(
    {
      back: onBack,
      backDisabled: processing,
      primary: {
        label: `Aprovar e continuar (${approveCount} foto(s))`,
        onClick: onNext,
        disabled: !sum.canApprove,
        title: sum.errors > 0 ? "Resolva as fotos com erro (retentar, usar original ou excluir)" : undefined,
      },
    },
    [processing, approveCount, sum.canApprove, sum.errors > 0],
  );

  const setFoto = (id: number, patch: Partial<EsteiraFoto>) =>
    update((s) => ({ fotos: s.fotos.map((f) => (f.selecaoFotoId === id ? { ...f, ...patch } : f)) }));

  const retry = (f: EsteiraFoto) => void pipeline.processOne(f, adjFor(f), onChange);

  const applyEdit = (f: EsteiraFoto, adj: Adjustments) => {
    setEditing(null);
    setFoto(f.selecaoFotoId, { adj });
    void pipeline.processOne({ ...f, adj }, adj, onChange);
  };

  const backToPreset = (f: EsteiraFoto) => {
    setFoto(f.selecaoFotoId, { adj: null });
    void pipeline.processOne({ ...f, adj: null }, latest.current.baseAdj, onChange);
  };

  return (
    <section className="esteira-step">
      <div className="esteira-review__head">
        {processing ? (
          <>
            <span>
              Processando {progress.done}/{progress.total}…
            </span>
            <progress className="esteira-progress" value={progress.done} max={Math.max(1, progress.total)} />
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => pipeline.cancel()}>
              <CloseIcon size={14} /> Cancelar processamento
            </button>
          </>
        ) : (
          <>
            <span data-testid="esteira-review-counts">
              {sum.ready} editada(s) · {sum.original} sem edição · {sum.excluir} excluída(s)
              {sum.errors > 0 && ` · ${sum.errors} com erro`}
            </span>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => void processPending()}>
              <RefreshIcon size={14} /> Reprocessar pendentes
            </button>
          </>
        )}
      </div>
      <div className="esteira-grid">
        {state.fotos.map((f) => (
          <ReviewCard
            key={f.selecaoFotoId}
            foto={f}
            preview={previewOf(f.selecaoFotoId)}
            onDecision={(decisao) => setFoto(f.selecaoFotoId, { decisao })}
            onRetry={() => retry(f)}
            onAdjust={() => setEditing(f)}
            onBackToPreset={() => backToPreset(f)}
          />
        ))}
      </div>
      {editing && (
        <EditOverlay
          foto={editing}
          base={state.baseAdj}
          onCancel={() => setEditing(null)}
          onApply={(adj) => applyEdit(editing, adj)}
        />
      )}
    </section>
  );
}

function ReviewCard({
  foto,
  preview,
  onDecision,
  onRetry,
  onAdjust,
  onBackToPreset,
}: {
  foto: EsteiraFoto;
  preview: Preview;
  onDecision: (d: Decisao) => void;
  onRetry: () => void;
  onAdjust: () => void;
  onBackToPreset: () => void;
}) {
  const [comparing, setComparing] = useState(false);
  const isOriginal = foto.decisao === "original";
  const excluded = foto.decisao === "excluir";
  const unedited = preview.beforeUrl ?? foto.urlThumbnail ?? undefined;
  const shown =
    comparing || isOriginal ? unedited : (preview.afterUrl ?? preview.beforeUrl ?? foto.urlThumbnail ?? undefined);
  return (
    <div
      className={`esteira-card${excluded ? " is-excluded" : ""}${isOriginal ? " is-original" : ""}`}
      data-foto={foto.nomeArquivo}
      data-status={preview.status}
    >
      <div className="esteira-card__thumb">
        {shown ? <img src={shown} alt="" /> : <span className="esteira-card__placeholder" />}
        {preview.status === "processando" && <span className="spinner esteira-card__spinner" />}
        {preview.status === "erro" && !excluded && (
          <div className="esteira-card__error" title={preview.error}>
            Falha ao processar
            <button type="button" className="btn btn--sm" onClick={onRetry}>
              Tentar de novo
            </button>
          </div>
        )}
        <span className="esteira-badges">
          <span className={`esteira-badge esteira-badge--${foto.fonte.tipo}`}>{fonteLabel(foto.fonte.tipo)}</span>
          {foto.adj && !isOriginal && <span className="esteira-badge esteira-badge--exc">Exceção</span>}
          {comparing && <span className="esteira-badge">Original</span>}
        </span>
        {preview.afterUrl && !isOriginal && (
          <button
            type="button"
            className="icon-btn icon-btn--light esteira-card__compare"
            title="Segure para ver o original"
            onMouseDown={() => setComparing(true)}
            onMouseUp={() => setComparing(false)}
            onMouseLeave={() => setComparing(false)}
          >
            <ShowIcon size={14} />
          </button>
        )}
      </div>
      <div className="esteira-card__name">{foto.nomeArquivo}</div>
      <div className="esteira-card__row">
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={excluded}
          title="Ajustar esta foto no editor"
          onClick={onAdjust}
        >
          <EditIcon size={14} /> Ajustar
        </button>
        {foto.adj && (
          <button
            type="button"
            className="icon-btn icon-btn--xs"
            title="Voltar ao preset da esteira"
            onClick={onBackToPreset}
          >
            <RefreshIcon size={12} />
          </button>
        )}
        <select
          className="input esteira-card__decisao"
          aria-label="Decisão"
          value={foto.decisao}
          onChange={(e) => onDecision(e.target.value as Decisao)}
        >
          {DECISOES.map((d) => (
            <option key={d.value} value={d.value}>
              {d.label}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

function EditOverlay({
  foto,
  base,
  onCancel,
  onApply,
}: {
  foto: EsteiraFoto;
  base: Adjustments;
  onCancel: () => void;
  onApply: (adj: Adjustments) => void;
}) {
  const initial = foto.adj ?? base;
  const last = useRef<Adjustments | null>(null);
  const localPath = foto.fonte.localPath;
  return (
    <div className="modal-overlay" onClick={onCancel}>
      <div className="modal esteira-editor" role="dialog" onClick={(e) => e.stopPropagation()}>
        <div className="modal__head">
          <span className="modal__title">Ajustar a foto {foto.nomeArquivo}</span>
        </div>
        <div className="modal__body esteira-editor__body">
          <FotoEditor
            localPath={localPath}
            url={localPath ? undefined : (foto.urlOriginal ?? undefined)}
            nome={foto.nomeArquivo}
            display="modal"
            embed
            initialAdj={initial}
            onAdjChange={(a) => {
              last.current = a;
            }}
          />
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onCancel}>
            Cancelar
          </button>
          <button type="button" className="btn btn--primary" onClick={() => onApply(last.current ?? initial)}>
            Aplicar ajuste
          </button>
        </div>
      </div>
    </div>
  );
}
