// Galeria step of the galeria mode: the new gallery's form, then the hand-off of the photos.
import { useEffect, useRef, useState } from "react";
import { useToast } from "../../platform/ui/Toast";
import {
  createGallery,
  getGalleryPhotoIndex,
  listAvailablePlans,
  listClasses,
  type PlanoOuExtra,
  type Turma,
} from "../../platform/api";
import { ComboBox } from "../../studio";
import { errorText } from "./editJob";
import { busyText, useHandoffRun } from "./EntregaStep";
import type { StepProps } from "./stepContract";
import { sendToGallery } from "./flows";
import { deliveredFotos, exportFoto } from "./handoff";
import type { GaleriaDraft } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";

export const galleryCategories = [
  { value: "fotos", label: "Fotos", text: "Upload de imagens" },
  { value: "selecao-pedido", label: "Seleção + Pedido", text: "Formandos escolhem e compram" },
] as const;

export const galleryTypes = [
  { value: "photoshoot", label: "Ensaio fotográfico" },
  { value: "party", label: "Festa" },
  { value: "graduation", label: "Formatura" },
  { value: "ceremony", label: "Cerimônia" },
  { value: "meeting", label: "Reunião" },
  { value: "personal", label: "Pessoal" },
  { value: "other", label: "Outro" },
] as const;

export function classText(t: Turma): string {
  return [t.nome || "Turma", t.curso, t.anoFormatura]
    .filter((x) => x !== null && x !== undefined && x !== "")
    .join(" · ");
}

export function GaleriaDadosStep({ state, update, pipeline, onBack, onDone }: StepProps & { onDone: () => void }) {
  const { notify } = useToast();
  const run = useHandoffRun();
  const { phase, error, progress, retry } = run;
  const [classes, setClasses] = useState<Turma[]>([]);
  const [loadingClasses, setLoadingClasses] = useState(true);
  const [plans, setPlans] = useState<PlanoOuExtra[]>([]);
  const [loadingPlans, setLoadingPlans] = useState(false);
  const stateRef = useRef(state);
  stateRef.current = state;
  const d = state.galeriaDraft;
  const setDraft = (patch: Partial<GaleriaDraft>) => update((s) => ({ galeriaDraft: { ...s.galeriaDraft, ...patch } }));

  useEffect(() => {
    listClasses()
      .then(setClasses)
      .catch((err) => notify(errorText(err) || "Erro ao carregar turmas", "error"))
      .finally(() => setLoadingClasses(false));
  }, [notify]);

  useEffect(() => {
    if (d.turmaId === null) {
      setPlans([]);
      return;
    }
    let live = true;
    setLoadingPlans(true);
    listAvailablePlans(d.turmaId)
      .then((list) => live && setPlans(list))
      .catch((err) => live && notify(errorText(err) || "Erro ao carregar planos", "error"))
      .finally(() => live && setLoadingPlans(false));
    return () => {
      live = false;
    };
  }, [d.turmaId, notify]);

  const fotos = deliveredFotos(state.fotos);
  const busy = phase === "criar" || phase === "render" || phase === "upload" || phase === "reenvio";
  const ready = d.nome.trim() !== "" && d.turmaId !== null && fotos.length > 0;

  const send = async () => {
    run.setError(null);
    run.setRetry(null);
    try {
      await sendToGallery(
        stateRef.current,
        {
          createGallery: (rec) => createGallery(rec as never) as never,
          getGalleryPhotoIndex: (id) => getGalleryPhotoIndex(id),
        },
        {
          engine: run.engine,
          alive: () => run.alive.current,
          render: (f) => exportFoto(f, stateRef.current, (ff, adj, q) => pipeline.renderAlta(ff, adj, q)),
          onProgress: (done, total) => run.alive.current && run.setProgress({ done, total }),
          onRetry: (r) => run.alive.current && run.setRetry(r),
          warnTag: "[esteira-galeria]",
          onPhase: (p, err) => {
            if (!run.alive.current) return;
            run.setPhase(p);
            if (err) run.setError(err);
          },
          update: (partial) => {
            stateRef.current = { ...stateRef.current, ...partial };
            update(partial);
          },
          toast: notify,
        },
      );
    } catch {
      // the phase and message are set
    }
  };

  const done = phase === "done";
  const label =
    phase === "erro"
      ? "Tentar novamente"
      : state.galeriaId !== null
        ? `Enviar ${fotos.length} foto(s)`
        : `Criar galeria e enviar ${fotos.length} foto(s)`;
  useStepNav(
    done
      ? null
      : {
          back: onBack,
          backDisabled: busy,
          primary: {
            label,
            onClick: () => void send(),
            disabled: busy || !ready,
            title: ready ? undefined : "Informe o nome e a turma da galeria",
            icon: "send",
          },
        },
    [done, busy, ready, label],
  );

  if (done) {
    return (
      <section className="esteira-step esteira-done">
        <h2>Galeria criada!</h2>
        <p>
          {fotos.length} foto(s) em alta na galeria <b>{d.nome.trim()}</b> (#{state.galeriaId}).
        </p>
        <h3>Fotos enviadas</h3>
        <div className="esteira-strip">
          {fotos.slice(0, 24).map((f) => {
            const src = pipeline.get(f.selecaoFotoId).afterUrl;
            return src ? (
              <img key={f.selecaoFotoId} src={src} alt={f.nomeArquivo} />
            ) : (
              <span key={f.selecaoFotoId} className="esteira-card__placeholder" />
            );
          })}
        </div>
        <button type="button" className="btn btn--primary" onClick={onDone}>
          Concluir esteira
        </button>
      </section>
    );
  }

  const text = busyText(phase, progress, retry);
  const classOptions = classes.map((t) => ({
    value: String(t.id),
    label: classText(t),
    haystack: [t.nome, t.curso, t.codigo, t.anoFormatura],
  }));
  return (
    <section className="esteira-step esteira-galeria-form">
      <h2>Dados da galeria</h2>
      <p className="esteira__muted">
        As {fotos.length} foto(s) aprovadas serão exportadas em alta e enviadas para uma galeria nova com estes dados.
      </p>
      <fieldset disabled={busy} className="esteira-form">
        <span className="esteira__label">Categoria</span>
        <div className="esteira-categories">
          {galleryCategories.map((c) => (
            <button
              key={c.value}
              type="button"
              className={`esteira-category${d.categoria === c.value ? " is-active" : ""}`}
              aria-pressed={d.categoria === c.value}
              onClick={() => setDraft({ categoria: c.value })}
            >
              <strong>{c.label}</strong>
              <small>{c.text}</small>
            </button>
          ))}
        </div>
        <label className="esteira-field">
          <span className="esteira__label">Nome da galeria</span>
          <input
            className="input"
            value={d.nome}
            placeholder="Ex.: Sessão de Formatura Turma 2025"
            onChange={(e) => setDraft({ nome: e.target.value })}
          />
        </label>
        <label className="esteira-field">
          <span className="esteira__label">Descrição (opcional)</span>
          <textarea
            className="input"
            rows={2}
            value={d.descricao}
            placeholder="Detalhes opcionais sobre o conteúdo da galeria"
            onChange={(e) => setDraft({ descricao: e.target.value })}
          />
        </label>
        <div className="esteira-field">
          <span className="esteira__label">Turma</span>
          <ComboBox
            options={classOptions}
            value={d.turmaId === null ? "" : String(d.turmaId)}
            onChange={(v) =>
              v === ""
                ? setDraft({ turmaId: null, restricaoAtiva: false, planos: [] })
                : setDraft({ turmaId: Number(v), planos: [] })
            }
            placeholder={loadingClasses ? "Carregando…" : "Buscar turma…"}
            disabled={busy}
            emptyText="Nenhuma turma encontrada"
            ariaLabel="Turma"
          />
        </div>
        <label className="esteira-field">
          <span className="esteira__label">Tipo</span>
          <select className="input" value={d.tipo} onChange={(e) => setDraft({ tipo: e.target.value })}>
            {galleryTypes.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
        <label className="esteira-check">
          <input
            type="checkbox"
            checked={d.facialAtivo}
            onChange={(e) => setDraft({ facialAtivo: e.target.checked })}
          />
          <span>
            <b>Reconhecimento facial</b>
            <small>Leitura da facial de todas as fotos.</small>
          </span>
        </label>
        <label className="esteira-check">
          <input type="checkbox" checked={d.isPublica} onChange={(e) => setDraft({ isPublica: e.target.checked })} />
          <span>
            <b>Galeria pública</b>
            <small>Disponível para qualquer formando da turma.</small>
          </span>
        </label>
        {d.turmaId !== null && (
          <label className="esteira-check">
            <input
              type="checkbox"
              checked={d.restricaoAtiva}
              onChange={(e) => setDraft({ restricaoAtiva: e.target.checked })}
            />
            <span>
              <b>Restringir por plano</b>
              <small>Apenas formandos com um plano selecionado verão esta galeria.</small>
            </span>
          </label>
        )}
        {d.turmaId !== null && d.restricaoAtiva && (
          <div className="esteira-field">
            <span className="esteira__label">Planos com acesso</span>
            {loadingPlans ? (
              <span className="esteira__muted">Carregando planos…</span>
            ) : plans.length === 0 ? (
              <span className="esteira__muted">Nenhum plano cadastrado para esta turma.</span>
            ) : (
              plans.map((p) => (
                <label key={p.id} className="esteira-check">
                  <input
                    type="checkbox"
                    checked={d.planos.includes(p.id)}
                    onChange={(e) =>
                      setDraft({ planos: e.target.checked ? [...d.planos, p.id] : d.planos.filter((x) => x !== p.id) })
                    }
                  />
                  <span>{p.nome}</span>
                </label>
              ))
            )}
          </div>
        )}
      </fieldset>
      {busy && text && (
        <p className="esteira__loading" data-testid="esteira-busy">
          <span className="spinner" /> {text}
        </p>
      )}
      {error && <p className="alert alert--error">{error}</p>}
    </section>
  );
}
