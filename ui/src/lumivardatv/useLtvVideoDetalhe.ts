// State of one catalog video's detail: the record loaded, the form and its saved copy, saving,
// the footer's questions (discard, delete) and the keys (Ctrl+S saves, Escape asks to close).
import { useCallback, useEffect, useRef, useState } from "react";
import { useToast } from "../platform/ui/Toast";
import { useResource } from "../platform/ui/useResource";
import { deleteLtvVideo, deleteStreamingVideo, getLtvVideo, updateLtvVideo, type LtvVideo } from "./api";
import { ltvLog, useLtvCategorias, useTurmas } from "./catalog";
import { sameForm, toVideoForm, type LtvVideoForm } from "./videoForm";

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

export type DetalheFooter = "normal" | "discard" | "delete";

interface Callbacks {
  onClose: () => void;
  onChanged: () => void;
  onDeleted: () => void;
}

export function useLtvVideoDetalhe(id: number, { onClose, onChanged, onDeleted }: Callbacks) {
  const { notify } = useToast();
  const valid = Number.isFinite(id) && id > 0;
  const [saved, setSaved] = useState<LtvVideoForm | null>(null);
  const [form, setForm] = useState<LtvVideoForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [footer, setFooter] = useState<DetalheFooter>("normal");
  const [deleting, setDeleting] = useState(false);
  const cats = useLtvCategorias();
  const { turmas, carregando } = useTurmas();

  const loaded = useResource<LtvVideo | null>(
    async (signal) => {
      const r = await getLtvVideo(id);
      if (signal.aborted) return null;
      const v = r.video;
      ltvLog("ltv:video", { id, player_src: v.video_hls_url || v.video_url || null, status: v.status, resposta: r });
      const f = toVideoForm(v);
      setSaved(f);
      setForm(f);
      return v;
    },
    [id],
    { initial: null, enabled: valid },
  );
  const video = loaded.data;
  const setVideo = loaded.setData;
  const loadError = loaded.error ? messageOf(loaded.error, "Falha ao carregar o vídeo.") : null;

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
  }, [video, form, notify, onChanged, setVideo]);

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

  const set = <K extends keyof LtvVideoForm>(key: K, value: LtvVideoForm[K]) =>
    setForm((f) => (f ? { ...f, [key]: value } : f));

  return {
    valid,
    video,
    loadError,
    form,
    setForm,
    saved,
    set,
    dirty,
    canSave,
    saving,
    save,
    footer,
    setFooter,
    deleting,
    excluir,
    askClose,
    cats,
    turmas,
    carregando,
  };
}

export type LtvVideoDetalheState = ReturnType<typeof useLtvVideoDetalhe>;
