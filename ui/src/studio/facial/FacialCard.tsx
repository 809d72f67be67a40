// How far the gallery's face index has come, the reading queue, failed readings, and the photos
// without recognition that can be pushed back to the facial engine.
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { RefreshIcon } from "../../platform/ui/icons";
import { num } from "./status";
import { useFacialCard } from "./useFacialCard";
import "./facial.css";

export { LOOP_PACING_MS, LOOP_RELOAD_MS, NO_FACE_PAGE } from "./useFacialCard";
export type { NoFacePhoto } from "./useFacialCard";

export function FacialCard({ galeriaId, embedded = false }: { galeriaId: number; embedded?: boolean }) {
  const f = useFacialCard(galeriaId);
  const { stats, queue, failures, failed, loading, retrying, enqueuing, busy, run, stopRef, load } = f;
  const { retryFailed, checkNoFace, semFacial, page, setPage, pages, pagePhotos, pct, pill, totalFotos } = f;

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
