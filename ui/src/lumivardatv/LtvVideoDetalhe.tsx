// The detail of one catalog video: playback, facts, the editable record, and deletion together
// with the streamed file.
import { useCallback, useEffect, useRef, useState } from "react";
import { formatDate } from "../platform/ui/format";
import { useToast } from "../platform/ui/Toast";
import { CloseIcon, DeleteIcon, ShowIcon, StarIcon } from "../platform/ui/icons";
import { startWindowDrag } from "../platform/windowing";
import { deleteLtvVideo, deleteStreamingVideo, getLtvVideo, isTruthyFlag, updateLtvVideo, type LtvVideo } from "./api";
import { ltvLog, ltvStatusBadge, useLtvCategorias, useTurmas } from "./catalog";
import { LtvCategoryChips, LtvRatingPicker, TurmaCombo } from "./FormPieces";
import { LtvPlayer } from "./LtvPlayer";
import { clockText, sameForm, toVideoForm, type LtvVideoForm } from "./videoForm";
import "./ltv.css";

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

export interface LtvVideoDetalheProps {
  id: number;
  display?: "overlay" | "window";
  onClose: () => void;
  onChanged: () => void;
  onDeleted: () => void;
}

function Switch({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="ltv-switch-row">
      <span className="ltv-switch-row__text">
        <strong>{label}</strong>
        <span>{hint}</span>
      </span>
      <span className="switch">
        <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
        <span className="switch__track" />
      </span>
    </label>
  );
}

export function LtvVideoDetalhe({ id, display = "overlay", onClose, onChanged, onDeleted }: LtvVideoDetalheProps) {
  const { notify } = useToast();
  const valid = Number.isFinite(id) && id > 0;
  const [video, setVideo] = useState<LtvVideo | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saved, setSaved] = useState<LtvVideoForm | null>(null);
  const [form, setForm] = useState<LtvVideoForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [footer, setFooter] = useState<"normal" | "discard" | "delete">("normal");
  const [deleting, setDeleting] = useState(false);
  const cats = useLtvCategorias();
  const { turmas, carregando } = useTurmas();

  useEffect(() => {
    if (!valid) return;
    let alive = true;
    getLtvVideo(id)
      .then((r) => {
        if (!alive) return;
        const v = r.video;
        ltvLog("ltv:video", { id, player_src: v.video_hls_url || v.video_url || null, status: v.status, resposta: r });
        setVideo(v);
        const f = toVideoForm(v);
        setSaved(f);
        setForm(f);
      })
      .catch((err: unknown) => {
        if (alive) setLoadError(messageOf(err, "Falha ao carregar o vídeo."));
      });
    return () => {
      alive = false;
    };
  }, [id, valid]);

  const dirty = form !== null && saved !== null && !sameForm(form, saved);
  const canSave = dirty && !saving && form !== null && form.titulo.trim() !== "";

  const save = useCallback(async (): Promise<boolean> => {
    if (!video || !form) return false;
    setSaving(true);
    try {
      await updateLtvVideo(video.id, {
        titulo: form.titulo.trim(),
        subtitulo: form.subtitulo.trim() || null,
        descricao: form.descricao,
        classificacao_etaria: form.classificacao || null,
        data_evento: form.dataEvento || null,
        is_publica: form.isPublica,
        is_destaque: form.isDestaque,
        categoria_ids: form.catIds,
        codigo_turma_id: form.turmaId,
        turma_nome: form.turmaNome,
      });
      setSaved(form);
      setVideo({
        ...video,
        titulo: form.titulo.trim(),
        subtitulo: form.subtitulo.trim() || null,
        is_publica: form.isPublica,
        is_destaque: form.isDestaque,
        codigo_turma_id: form.turmaId,
        turma_nome: form.turmaNome,
      });
      notify("Salvo com sucesso.", "success");
      onChanged();
      return true;
    } catch (err) {
      notify(messageOf(err, "Falha ao salvar."), "error");
      return false;
    } finally {
      setSaving(false);
    }
  }, [video, form, notify, onChanged]);

  const askClose = useCallback(() => {
    if (dirty) setFooter("discard");
    else onClose();
  }, [dirty, onClose]);

  // Ctrl+S / Cmd+S saves a dirty form; Escape asks to close
  const keys = useRef({ canSave, save, askClose });
  useEffect(() => {
    keys.current = { canSave, save, askClose };
  }, [canSave, save, askClose]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
        e.preventDefault();
        if (keys.current.canSave) void keys.current.save();
      } else if (e.key === "Escape") {
        keys.current.askClose();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const excluir = async () => {
    if (!video) return;
    setDeleting(true);
    try {
      if (video.provider === "lumivardatv" && video.provider_video_id)
        await deleteStreamingVideo(video.provider_video_id);
      await deleteLtvVideo(video.id);
      notify("Vídeo excluído.", "success");
      onDeleted();
    } catch (err) {
      notify(messageOf(err, "Falha ao excluir."), "error");
      setDeleting(false);
      setFooter("normal");
    }
  };

  const janela = display === "window";
  const set = <K extends keyof LtvVideoForm>(key: K, value: LtvVideoForm[K]) =>
    setForm((f) => (f ? { ...f, [key]: value } : f));

  let content: JSX.Element | null = null;
  if (!valid) {
    content = (
      <div className="ltv-detail__message">Vídeo não informado. Feche esta janela e abra novamente pela lista.</div>
    );
  } else if (loadError) {
    content = <div className="ltv-detail__message">{loadError}</div>;
  } else if (!video || !form) {
    content = (
      <div className="ltv-detail__message">
        <span className="spinner" />
      </div>
    );
  }

  const head = (
    <div className="ltv-frame__head" onMouseDown={janela ? startWindowDrag : undefined}>
      <div className="ltv-frame__titles ltv-detail__titles">
        {video && form && !content ? (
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
      <button type="button" className="ltv-frame__close" aria-label="Fechar" onClick={content ? onClose : askClose}>
        <CloseIcon size={16} />
      </button>
    </div>
  );

  let body = content;
  let foot: JSX.Element | null = null;
  if (!content && video && form) {
    const address = video.video_hls_url || video.video_url;
    body = (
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
            <Switch
              label="Público"
              hint="Aparece para qualquer pessoa com acesso ao LumivardaTv."
              checked={form.isPublica}
              onChange={(v) => set("isPublica", v)}
            />
            <Switch
              label="Destaque"
              hint="Entra na faixa principal da tela inicial."
              checked={form.isDestaque}
              onChange={(v) => set("isDestaque", v)}
            />
          </section>
        </div>
        <div className="ltv-detail__side">
          <section className="ltv-section">
            <h3>Identificação</h3>
            <label className="ltv-field">
              <span className="ltv-field__label">Título</span>
              <input className="input" value={form.titulo} onChange={(e) => set("titulo", e.target.value)} />
            </label>
            <label className="ltv-field">
              <span className="ltv-field__label">Subtítulo</span>
              <input
                className="input"
                placeholder="Opcional"
                value={form.subtitulo}
                onChange={(e) => set("subtitulo", e.target.value)}
              />
            </label>
            <label className="ltv-field">
              <span className="ltv-field__label">Descrição</span>
              <textarea
                className="input"
                rows={5}
                placeholder="Opcional"
                value={form.descricao}
                onChange={(e) => set("descricao", e.target.value)}
              />
            </label>
          </section>
          <section className="ltv-section">
            <h3>Organização</h3>
            <LtvCategoryChips
              cats={cats}
              selected={form.catIds}
              onToggle={(cid) =>
                set("catIds", form.catIds.includes(cid) ? form.catIds.filter((x) => x !== cid) : [...form.catIds, cid])
              }
            />
            <TurmaCombo
              turmas={turmas}
              carregando={carregando}
              valorId={form.turmaId}
              valorNome={form.turmaNome}
              onSelecionar={(t) =>
                setForm((f) => (f ? { ...f, turmaId: t ? t.id : null, turmaNome: t ? t.nome : null } : f))
              }
            />
            <LtvRatingPicker valor={form.classificacao} onSelecionar={(v) => set("classificacao", v)} />
            <label className="ltv-field">
              <span className="ltv-field__label">Data do evento</span>
              <input
                className="input"
                type="date"
                value={form.dataEvento}
                onChange={(e) => set("dataEvento", e.target.value)}
              />
            </label>
          </section>
        </div>
      </div>
    );
    const left =
      footer === "discard" ? (
        <div className="ltv-detail__question">
          <span>Há alterações não salvas nesta ficha.</span>
          <button type="button" className="btn btn--ghost" onClick={() => setFooter("normal")}>
            Continuar editando
          </button>
          <button type="button" className="btn btn--danger-ghost" onClick={onClose}>
            Descartar e fechar
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={saving || form.titulo.trim() === ""}
            onClick={() => {
              void save().then((ok) => {
                if (ok) onClose();
              });
            }}
          >
            Salvar e fechar
          </button>
        </div>
      ) : footer === "delete" ? (
        <div className="ltv-detail__question">
          <span>Excluir o vídeo e o arquivo no streaming?</span>
          <button type="button" className="btn btn--ghost" disabled={deleting} onClick={() => setFooter("normal")}>
            Não
          </button>
          <button type="button" className="btn btn--danger" disabled={deleting} onClick={() => void excluir()}>
            Sim, excluir
          </button>
        </div>
      ) : (
        <button type="button" className="btn btn--danger-ghost" onClick={() => setFooter("delete")}>
          <DeleteIcon size={14} /> Excluir
        </button>
      );
    foot = (
      <div className="ltv-detail__foot">
        {left}
        {footer !== "discard" && (
          <div className="ltv-detail__save">
            <span className={`ltv-detail__state${dirty ? " is-dirty" : ""}`}>
              {dirty ? "Alterações não salvas" : " Tudo salvo"}
            </span>
            <button type="button" className="btn btn--ghost" disabled={!dirty || saving} onClick={() => setForm(saved)}>
              Descartar
            </button>
            <button type="button" className="btn btn--primary" disabled={!canSave} onClick={() => void save()}>
              {saving ? "Salvando…" : "Salvar"}
            </button>
          </div>
        )}
      </div>
    );
  }

  const inner = (
    <>
      {head}
      <div className="ltv-frame__body">{body}</div>
      {foot && <div className="ltv-frame__foot">{foot}</div>}
    </>
  );
  if (janela) return <div className="ltv-frame ltv-frame--window">{inner}</div>;
  return (
    <div className="ltv-frame__backdrop" onMouseDown={() => (content ? onClose() : askClose())}>
      <div
        className="ltv-frame ltv-frame--overlay ltv-frame--wide"
        role="dialog"
        onMouseDown={(e) => e.stopPropagation()}
      >
        {inner}
      </div>
    </div>
  );
}
