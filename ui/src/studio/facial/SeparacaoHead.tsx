// The separation card's head: its title and status, the progress summary while folded, and the
// start, retry and bulk re-reading actions while unfolded.
import { num } from "./status";
import type { Separacao, SeparacaoView } from "./useSeparacao";

export function SeparacaoHead({ s, v }: { s: Separacao; v: SeparacaoView }) {
  const { open, setOpen, acting, bulk, start, retry, rereadAll } = s;
  const { state, pill, running, counts, totalGrads, apto, formandos, bulkOut } = v;
  return (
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
  );
}
