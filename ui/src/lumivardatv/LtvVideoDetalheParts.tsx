// The view pieces of a catalog video's detail: its head, the player with facts and the editable
// record, and the footer with its questions.
import { formatDate } from "../platform/ui/format";
import { CloseIcon, DeleteIcon, ShowIcon, StarIcon } from "../platform/ui/icons";
import { startWindowDrag } from "../platform/windowing";
import { isTruthyFlag, type LtvVideo } from "./api";
import { ltvStatusBadge } from "./catalog";
import { LtvCategoryChips, LtvRatingPicker, SwitchRow, TurmaCombo } from "./FormPieces";
import { LtvPlayer } from "./LtvPlayer";
import type { LtvVideoDetalheState } from "./useLtvVideoDetalhe";
import { clockText, type LtvVideoForm } from "./videoForm";

interface HeadProps {
  video: LtvVideo | null;
  /** The record is shown (not a message): the close button asks before leaving unsaved changes. */
  shown: boolean;
  janela: boolean;
  onClose: () => void;
}

export function DetalheHead({ video, shown, janela, onClose }: HeadProps) {
  return (
    <div className="ltv-frame__head" onMouseDown={janela ? startWindowDrag : undefined}>
      <div className="ltv-frame__titles ltv-detail__titles">
        {video && shown ? (
          <>
            <span className={`ltv-badge ltv-badge--${ltvStatusBadge(video).tone ?? "none"}`}>
              {ltvStatusBadge(video).label}
            </span>
            <h2 className="ltv-frame__title">{video.titulo}</h2>
            {isTruthyFlag(video.is_destaque) && (
              <span className="ltv-badge" title="Em destaque">
                <StarIcon size={12} /> Destaque
              </span>
            )}
          </>
        ) : (
          <h2 className="ltv-frame__title">Vídeo</h2>
        )}
      </div>
      <button type="button" className="ltv-frame__close" aria-label="Fechar" onClick={onClose}>
        <CloseIcon size={16} />
      </button>
    </div>
  );
}

export function DetalheBody({ s, video, form }: { s: LtvVideoDetalheState; video: LtvVideo; form: LtvVideoForm }) {
  const address = video.video_hls_url || video.video_url;
  return (
    <div className="ltv-detail">
      <div className="ltv-detail__main">
        {address ? (
          <LtvPlayer src={address} poster={video.thumbnail_landscape_url} />
        ) : (
          <div className="ltv-detail__placeholder">
            {video.status === "processando"
              ? "O vídeo ainda está sendo preparado no streaming."
              : video.status === "falha"
                ? "A preparação deste vídeo falhou."
                : "Este vídeo não tem endereço de reprodução."}
          </div>
        )}
        <dl className="ltv-detail__facts">
          <div>
            <dt>Duração</dt>
            <dd>{video.duracao_formatada || clockText(video.duracao_segundos) || "-"}</dd>
          </div>
          <div>
            <dt>Visualizações</dt>
            <dd>
              <ShowIcon size={14} /> {video.total_visualizacoes ?? 0}
            </dd>
          </div>
          <div>
            <dt>Enviado</dt>
            <dd>{formatDate(video.publicado_em || video.created_at)}</dd>
          </div>
          <div>
            <dt>ID no streaming</dt>
            <dd>{video.provider_video_id || "-"}</dd>
          </div>
        </dl>
        <section className="ltv-section">
          <h3>Publicação</h3>
          <SwitchRow
            label="Público"
            hint="Aparece para qualquer pessoa com acesso ao LumivardaTv."
            checked={form.isPublica}
            onChange={(v) => s.set("isPublica", v)}
          />
          <SwitchRow
            label="Destaque"
            hint="Entra na faixa principal da tela inicial."
            checked={form.isDestaque}
            onChange={(v) => s.set("isDestaque", v)}
          />
        </section>
      </div>
      <div className="ltv-detail__side">
        <section className="ltv-section">
          <h3>Identificação</h3>
          <label className="ltv-field">
            <span className="ltv-field__label">Título</span>
            <input className="input" value={form.titulo} onChange={(e) => s.set("titulo", e.target.value)} />
          </label>
          <label className="ltv-field">
            <span className="ltv-field__label">Subtítulo</span>
            <input
              className="input"
              placeholder="Opcional"
              value={form.subtitulo}
              onChange={(e) => s.set("subtitulo", e.target.value)}
            />
          </label>
          <label className="ltv-field">
            <span className="ltv-field__label">Descrição</span>
            <textarea
              className="input"
              rows={5}
              placeholder="Opcional"
              value={form.descricao}
              onChange={(e) => s.set("descricao", e.target.value)}
            />
          </label>
        </section>
        <section className="ltv-section">
          <h3>Organização</h3>
          <LtvCategoryChips
            cats={s.cats}
            selected={form.catIds}
            onToggle={(cid) =>
              s.set("catIds", form.catIds.includes(cid) ? form.catIds.filter((x) => x !== cid) : [...form.catIds, cid])
            }
          />
          <TurmaCombo
            turmas={s.turmas}
            carregando={s.carregando}
            valorId={form.turmaId}
            valorNome={form.turmaNome}
            onSelecionar={(t) =>
              s.setForm((f) => (f ? { ...f, turmaId: t ? t.id : null, turmaNome: t ? t.nome : null } : f))
            }
          />
          <LtvRatingPicker valor={form.classificacao} onSelecionar={(v) => s.set("classificacao", v)} />
          <label className="ltv-field">
            <span className="ltv-field__label">Data do evento</span>
            <input
              className="input"
              type="date"
              value={form.dataEvento}
              onChange={(e) => s.set("dataEvento", e.target.value)}
            />
          </label>
        </section>
      </div>
    </div>
  );
}

interface FootProps {
  s: LtvVideoDetalheState;
  form: LtvVideoForm;
  onClose: () => void;
}

function FootQuestion({ s, form, onClose }: FootProps) {
  return s.footer === "discard" ? (
    <div className="ltv-detail__question">
      <span>Há alterações não salvas nesta ficha.</span>
      <button type="button" className="btn btn--ghost" onClick={() => s.setFooter("normal")}>
        Continuar editando
      </button>
      <button type="button" className="btn btn--danger-ghost" onClick={onClose}>
        Descartar e fechar
      </button>
      <button
        type="button"
        className="btn btn--primary"
        disabled={s.saving || form.titulo.trim() === ""}
        onClick={() => {
          void s.save().then((ok) => {
            if (ok) onClose();
          });
        }}
      >
        Salvar e fechar
      </button>
    </div>
  ) : s.footer === "delete" ? (
    <div className="ltv-detail__question">
      <span>Excluir o vídeo e o arquivo no streaming?</span>
      <button type="button" className="btn btn--ghost" disabled={s.deleting} onClick={() => s.setFooter("normal")}>
        Não
      </button>
      <button type="button" className="btn btn--danger" disabled={s.deleting} onClick={() => void s.excluir()}>
        Sim, excluir
      </button>
    </div>
  ) : (
    <button type="button" className="btn btn--danger-ghost" onClick={() => s.setFooter("delete")}>
      <DeleteIcon size={14} /> Excluir
    </button>
  );
}

export function DetalheFoot({ s, form, onClose }: FootProps) {
  return (
    <div className="ltv-detail__foot">
      <FootQuestion s={s} form={form} onClose={onClose} />
      {s.footer !== "discard" && (
        <div className="ltv-detail__save">
          <span className={`ltv-detail__state${s.dirty ? " is-dirty" : ""}`}>
            {s.dirty ? "Alterações não salvas" : " Tudo salvo"}
          </span>
          <button
            type="button"
            className="btn btn--ghost"
            disabled={!s.dirty || s.saving}
            onClick={() => s.setForm(s.saved)}
          >
            Descartar
          </button>
          <button type="button" className="btn btn--primary" disabled={!s.canSave} onClick={() => void s.save()}>
            {s.saving ? "Salvando…" : "Salvar"}
          </button>
        </div>
      )}
    </div>
  );
}
