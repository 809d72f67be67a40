// The per-graduate separation of a gallery: its status and progress (polled while it runs), start,
// retry and bulk re-reading, the pre-selection switch, a card per graduate, and the photos without
// a detected face that can be assigned by hand.
import { FormandoFotosPanel } from "./FormandoFotosPanel";
import { SeparacaoFormandos } from "./SeparacaoFormandos";
import { SeparacaoGerais } from "./SeparacaoGerais";
import { SeparacaoHead } from "./SeparacaoHead";
import { num } from "./status";
import { separationView, useSeparacao } from "./useSeparacao";
import { VincularFormandoModal } from "./VincularFormandoModal";
import "./facial.css";

export { BULK_CONFIRM_TEXT, GENERAL_PAGE, SEPARATION_POLL_MS, separationRunning } from "./useSeparacao";
export type { SummaryGraduate } from "./useSeparacao";

export function SeparacaoCard({ galeriaId, embedded = false }: { galeriaId: number; embedded?: boolean }) {
  const s = useSeparacao(galeriaId);
  const {
    open,
    tab,
    setTab,
    linking,
    setLinking,
    graduates,
    setGeneral,
    setPicked,
    refresh,
    inlineGraduate,
    setInlineGraduate,
    readings,
  } = s;
  if (s.first) {
    return (
      <section className={`scard${embedded ? " scard--embedded" : ""}`} data-testid="separacao-card">
        <div className="scard__head">
          <h4 className="fcard__title">Separação por formando</h4>
          <span className="spinner spinner--xs" />
        </div>
      </section>
    );
  }
  if (s.snap.validation?.motivo === "galeria_sem_turma") {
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
  const v = separationView(s);
  const { validation, generalTotal } = v;

  return (
    <section className={`scard${embedded ? " scard--embedded" : ""}`} data-testid="separacao-card">
      <SeparacaoHead s={s} v={v} />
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
          {tab === "formandos" ? <SeparacaoFormandos s={s} v={v} /> : <SeparacaoGerais s={s} />}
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
