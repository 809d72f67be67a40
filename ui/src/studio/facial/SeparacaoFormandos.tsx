// The separation card's tab per graduate: the pre-selection switch, the progress and a card per
// graduate that opens their photos.
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { UserIcon } from "../../platform/ui/icons";
import { graduatePill, num } from "./status";
import type { Separacao, SeparacaoView } from "./useSeparacao";

export function SeparacaoFormandos({ s, v }: { s: Separacao; v: SeparacaoView }) {
  const { acting, switchPreselection, openGraduate } = s;
  const { preOn, apto, counts, running, status, generalTotal, formandos } = v;
  return (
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
  );
}
