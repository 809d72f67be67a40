// The state of the open selection: the selection loaded (again after an upload of its photos or a
// change from another window), the photo asked about or being removed, the gown preview and the
// detail overlay, and the photos' actions.
import { useCallback, useEffect, useRef, useState } from "react";
import { openPhotoEditorWindow, openSelectionWindow } from "../../platform/childwindows/openers";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import { errorMessage } from "../../platform/errors/errorMessage";
import { onSelectionChanged } from "../../platform/events";
import { resolveDashboardUrl } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { deleteSelectionPhoto, getSelection } from "../api";
import { isOn } from "../format";
import type { Selecao } from "./status";

export interface WorkspaceFoto {
  id: number;
  nome_arquivo?: string | null;
  url_thumbnail?: string | null;
  url_original?: string | null;
  tamanho_bytes?: number | null;
  selecionada?: unknown;
  favorita?: unknown;
  convite?: unknown;
  observacao?: string | null;
  opcional_nome?: string | null;
  opcional_cor?: string | null;
  opcional_icone?: string | null;
}

const photosOf = (s: Selecao | null): WorkspaceFoto[] => (Array.isArray(s?.fotos) ? (s.fotos as WorkspaceFoto[]) : []);

export function useSelecaoView(selecaoId: number, onChanged?: () => unknown) {
  const { notify } = useToast();
  const { lastUploaded } = useUploads();
  const [selecao, setSelecao] = useState<Selecao | null>(null);
  const [loading, setLoading] = useState(true);
  const [asking, setAsking] = useState<number | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [toga, setToga] = useState<WorkspaceFoto | null>(null);
  const [detailOpen, setDetailOpen] = useState(false);
  const seq = useRef(0);

  // a load the caller can wait for (the actions stay busy until the new state is shown); only the
  // latest load's answer is kept
  const load = useCallback(async () => {
    const mine = ++seq.current;
    setLoading(true);
    try {
      const s = (await getSelection(selecaoId)) as Selecao;
      if (mine !== seq.current) return;
      setSelecao(s);
      const fotos = photosOf(s);
      if (fotos.length > 0) {
        console.info(
          "[SelecaoView]",
          selecaoId,
          fotos.length,
          fotos.map((f) => ({ id: f.id, nome: f.nome_arquivo, urls: [f.url_thumbnail, f.url_original] })),
        );
      }
    } catch (err) {
      if (mine === seq.current) notify(errorMessage(err, "Erro ao carregar seleção"), "error");
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [selecaoId, notify]);

  useEffect(() => {
    setSelecao(null);
    setAsking(null);
    void load();
  }, [load]);

  const reloadAndTell = async () => {
    await load();
    await onChanged?.();
  };

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "selecao" && lastUploaded.id === selecaoId ? lastUploaded.ts : null;
  const lastTs = useRef<number | null>(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === lastTs.current) return;
    lastTs.current = uploadedTs;
    void reloadAndTell();
    // only when a new upload of this selection finished
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [uploadedTs]);

  useWindowEvent(onSelectionChanged, (p) => {
    if (p.id === selecaoId && !p.deleted) void reloadAndTell();
  });

  const fotos = photosOf(selecao);
  const escolhidas = fotos.filter((f) => isOn(f.selecionada)).length;
  const nome = selecao?.formando_nome || "";
  const cover =
    resolveDashboardUrl(selecao?.formando_avatar) || fotos[0]?.url_thumbnail || fotos[0]?.url_original || null;

  const detalhes = async () => {
    if (!selecao) return;
    if (!(await openSelectionWindow({ id: selecao.id, nome: selecao.formando_nome || undefined }))) setDetailOpen(true);
  };

  const remove = async (f: WorkspaceFoto) => {
    setDeleting(f.id);
    try {
      await deleteSelectionPhoto(selecaoId, f.id);
      setSelecao((s) => (s ? { ...s, fotos: photosOf(s).filter((x) => x.id !== f.id) } : s));
      notify("Foto removida", "success");
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao remover foto"), "error");
    } finally {
      setDeleting(null);
      setAsking(null);
    }
  };

  const quickEdit = async (f: WorkspaceFoto) => {
    const url = f.url_original || f.url_thumbnail;
    if (!url) return notify("Foto sem arquivo em alta para editar.", "error");
    if (!(await openPhotoEditorWindow({ fotoId: f.id, url, nome: f.nome_arquivo })))
      notify("A edição rápida está disponível apenas no aplicativo.", "error");
  };

  const preview = (f: WorkspaceFoto) =>
    void openPhotoPreview({ url: f.url_original || f.url_thumbnail || "", nome: f.nome_arquivo ?? undefined });

  return {
    selecao,
    loading,
    fotos,
    escolhidas,
    nome,
    cover,
    asking,
    setAsking,
    deleting,
    toga,
    setToga,
    detailOpen,
    setDetailOpen,
    reloadAndTell,
    detalhes,
    remove,
    quickEdit,
    preview,
  };
}
