// Entrega step: exports the approved photos at full size into the selection's delivery, then makes
// it available and notifies the graduate.
import { useEffect, useRef, useState } from "react";
import { emitSelectionChanged } from "../../platform/events";
import { useToast } from "../../platform/ui/Toast";
import { createDelivery, listDeliveryPhotos, notifyDelivery, updateDelivery } from "../../platform/api";
import { useHandoffEngine } from "./engine";
import type { StepProps } from "./stepContract";
import { sendToDelivery, type FlowPhase } from "./flows";
import { deliveredFotos, exportFoto, RETRY_ROUNDS, type RetryRecord } from "./handoff";
import { useStepNav } from "../../platform/ui/stepNav";

export type Phase = "idle" | FlowPhase;

export function busyText(
  phase: string,
  progress: { done: number; total: number },
  retry: RetryRecord | null,
): string | null {
  switch (phase) {
    case "render":
      return `Exportando em alta ${progress.done}/${progress.total}…`;
    case "upload":
      return "Enviando as últimas fotos…";
    case "reenvio":
      return `Reenviando ${retry?.total ?? 0} foto(s) que falharam (tentativa ${retry?.tentativa ?? 1}/${RETRY_ROUNDS})…`;
    case "finalize":
      return "Finalizando a entrega…";
    case "criar":
      return "Criando a galeria…";
    default:
      return null;
  }
}

export function useHandoffRun() {
  const engine = useHandoffEngine();
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  const [phase, setPhase] = useState<Phase>("idle");
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState({ done: 0, total: 0 });
  const [retry, setRetry] = useState<RetryRecord | null>(null);
  return { engine, alive, phase, setPhase, error, setError, progress, setProgress, retry, setRetry };
}

export function EntregaStep({ state, update, pipeline, onBack, onDone }: StepProps & { onDone: () => void }) {
  const { notify } = useToast();
  const run = useHandoffRun();
  const { phase, error, progress, retry } = run;
  const [notified, setNotified] = useState(false);
  const stateRef = useRef(state);
  stateRef.current = state;

  const fotos = deliveredFotos(state.fotos);
  const busy = phase === "finalize" || phase === "render" || phase === "upload" || phase === "reenvio";

  const send = async () => {
    run.setError(null);
    run.setRetry(null);
    try {
      const r = await sendToDelivery(
        stateRef.current,
        {
          createDelivery: (rec) => createDelivery(rec),
          updateDelivery: (id, ch) => updateDelivery(id, ch),
          notifyDelivery: (id) => notifyDelivery(id),
          listDeliveryPhotos: (id) => listDeliveryPhotos(id),
          emitSelectionChanged: (id, deleted) => emitSelectionChanged(id, deleted),
        },
        {
          engine: run.engine,
          alive: () => run.alive.current,
          render: (f) => exportFoto(f, stateRef.current, (ff, adj, q) => pipeline.renderAlta(ff, adj, q)),
          onProgress: (done, total) => run.alive.current && run.setProgress({ done, total }),
          onRetry: (r) => run.alive.current && run.setRetry(r),
          warnTag: "[esteira]",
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
      if (run.alive.current) setNotified(r.notified);
    } catch {
      // the phase and message are set
    }
  };

  const done = phase === "done";
  useStepNav(
    done
      ? null
      : {
          back: onBack,
          backDisabled: busy,
          primary: {
            label: phase === "erro" ? "Enviar novamente" : `Enviar ${fotos.length} foto(s)`,
            onClick: () => void send(),
            disabled: busy || fotos.length === 0,
            icon: "send",
          },
        },
    [done, busy, phase === "erro", fotos.length],
  );

  if (done) {
    return (
      <section className="esteira-step esteira-done">
        <h2>Entrega enviada!</h2>
        <p>
          {fotos.length} foto(s) em alta na entrega #{state.entregaId}, já disponível para o formando
          {notified ? " (notificação enviada)" : ""}.
        </p>
        <h3>Fotos enviadas</h3>
        <div className="esteira-strip">
          {fotos.map((f) => {
            const src = pipeline.get(f.selecaoFotoId).afterUrl ?? f.urlThumbnail ?? undefined;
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

  const count = (d: string) => state.fotos.filter((f) => f.decisao === d).length;
  const text = busyText(phase, progress, retry);
  return (
    <section className="esteira-step">
      <h2>Enviar para a Entrega</h2>
      <p className="esteira__muted">
        As fotos aprovadas serão exportadas em alta resolução e enviadas para a{" "}
        {state.entregaId !== null ? (
          <>
            entrega <b>#{state.entregaId}</b> já existente desta seleção
          </>
        ) : (
          <>uma nova entrega vinculada à seleção #{state.selecaoId}</>
        )}
        , que fica disponível para o formando ao final.
      </p>
      <div className="esteira-counters">
        <span>
          <b>{count("editar")}</b> editadas
        </span>
        <span>
          <b>{count("original")}</b> sem edição
        </span>
        <span>
          <b>{count("excluir")}</b> não entregues
        </span>
      </div>
      <label className="esteira-check">
        <input
          type="checkbox"
          checked={state.notificar}
          disabled={busy}
          onChange={(e) => update({ notificar: e.target.checked })}
        />
        <span>
          <b>Notificar o formando</b>
          <small>Avisa no app que as fotos em alta estão disponíveis.</small>
        </span>
      </label>
      {busy && text && (
        <p className="esteira__loading" data-testid="esteira-busy">
          <span className="spinner" /> {text}
        </p>
      )}
      {error && <p className="alert alert--error">{error}</p>}
    </section>
  );
}
