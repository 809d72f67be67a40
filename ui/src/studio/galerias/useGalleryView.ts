// The state and actions of the gallery workspace: what is loaded (useGalleryData), the photos
// ticked on the page, the photo being deleted or set as cover, the files held by the same-name
// check, the export and which dialog is open.
import { useEffect, useMemo, useRef, useState } from "react";
import { openEditGalleryWindow } from "../../platform/childwindows/openers";
import { errorMessage } from "../../platform/errors/errorMessage";
import { onGalleryUpdated, onPhotoRemoved } from "../../platform/events";
import { useToast } from "../../platform/ui/Toast";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { deleteAllGalleryPhotos, deleteGallery, isVideoCategory, setGalleryCover, storageProviderLabel } from "../api";
import { deletePhotoByProvider, saveTextFile, useGalleryUploads, type DropItem, type UploadTarget } from "./engine";
import { buildPhotosCsv, csvFileName, nameIndexOf, type GalleryPhoto } from "./photoList";
import { useGalleryData } from "./useGalleryData";

export interface GalleryViewProps {
  galeriaId: number;
  onChanged: () => void;
  onDeleted: () => void;
}

export type GalleryDialog = "edit" | "delete-gallery" | "delete-all" | "duplicates" | null;

const plural = (n: number, word: string) => `${word}${n !== 1 ? "s" : ""}`;

export function useGalleryView({ galeriaId, onChanged, onDeleted }: GalleryViewProps) {
  const { notify } = useToast();
  const { addFiles, lastUploaded } = useGalleryUploads();
  const headingRef = useRef<HTMLHeadingElement>(null);
  const data = useGalleryData(galeriaId, headingRef);
  const { galeria, photos, pagination, page, index, reloadGallery, reloadIndex, reloadPage } = data;
  const [busyPhoto, setBusyPhoto] = useState<number | null>(null);
  const [askDelete, setAskDelete] = useState<number | null>(null);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [confirmBulk, setConfirmBulk] = useState(false);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [held, setHeld] = useState<{ items: DropItem[]; dropped: number } | null>(null);
  const [dialog, setDialog] = useState<GalleryDialog>(null);
  const [exporting, setExporting] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // a page (re)load starts with nothing ticked
  const showPage = (n: number, scroll = false) => {
    setSelected(new Set());
    setConfirmBulk(false);
    data.showPage(n, scroll);
  };
  const refreshPage = () => {
    setSelected(new Set());
    setConfirmBulk(false);
    reloadPage();
  };
  const reloadAll = (firstPage: boolean) => {
    reloadGallery();
    if (firstPage) showPage(1);
    else refreshPage();
    reloadIndex();
  };

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "gallery" && Number(lastUploaded.id) === galeriaId ? lastUploaded.ts : null;
  const seenTs = useRef<number | null>(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === seenTs.current) return;
    seenTs.current = uploadedTs;
    reloadAll(true);
    // only when a new upload of this gallery finished
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [uploadedTs]);

  useWindowEvent(
    onGalleryUpdated,
    (p) => {
      if (p.id !== galeriaId) return;
      reloadGallery();
      onChanged();
    },
    [galeriaId],
  );
  useWindowEvent(
    onPhotoRemoved,
    (p) => {
      if (Number(p.galeriaId) !== galeriaId) return;
      refreshPage();
      reloadGallery();
      onChanged();
    },
    [galeriaId],
  );

  const fallbackProvider =
    (galeria?.storage_provider_type as string | undefined) || data.storage?.activeProvider || "local";
  const names = useMemo(() => nameIndexOf(index.status === "ok" ? index.fotos : []), [index]);
  const total = pagination?.total ?? galeria?.qtd_fotos ?? 0;
  const nome = galeria?.nome || `Galeria ${galeriaId}`;
  const target: UploadTarget = { kind: "gallery", id: galeriaId, nome };

  const goTo = (n: number) => {
    if (n < 1 || (pagination && n > pagination.totalPages) || n === page) return;
    showPage(n, true);
  };

  const toggle = (id: number) => {
    setConfirmBulk(false);
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };

  const deleteOne = async (photo: GalleryPhoto) => {
    setAskDelete(null);
    setBusyPhoto(photo.id);
    try {
      await deletePhotoByProvider(photo, fallbackProvider);
      notify("Foto excluída", "success");
      refreshPage();
      reloadIndex();
    } catch (err) {
      notify(errorMessage(err, "Erro ao excluir"), "error");
    } finally {
      setBusyPhoto(null);
    }
  };

  const deleteSelected = async () => {
    const chosen = photos.filter((p) => selected.has(p.id));
    setBulkBusy(true);
    let ok = 0;
    let failed = 0;
    for (const p of chosen) {
      try {
        await deletePhotoByProvider(p, fallbackProvider);
        ok += 1;
      } catch {
        failed += 1;
      }
    }
    if (!mounted.current) return;
    setBulkBusy(false);
    setConfirmBulk(false);
    if (ok > 0) notify(`${ok} ${plural(ok, "foto")} ${plural(ok, "excluída")}`, "success");
    if (failed > 0) notify(`${failed} não puderam ser excluídas`, "error");
    reloadAll(false);
  };

  const setCover = async (photo: GalleryPhoto) => {
    setBusyPhoto(photo.id);
    try {
      await setGalleryCover(galeriaId, photo.id);
      data.setGaleria((g) =>
        g ? { ...g, foto_capa_url: photo.url_medium || photo.url_original || g.foto_capa_url } : g,
      );
      notify("Foto de capa atualizada", "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao definir capa"), "error");
    } finally {
      setBusyPhoto(null);
    }
  };

  const exportCsv = async () => {
    if (index.status === "error") {
      notify(index.message, "error");
      return;
    }
    const rows = index.status === "ok" && index.fotos.length > 0 ? index.fotos : photos;
    if (rows.length === 0) {
      notify("Não há fotos nesta galeria para exportar.", "info");
      return;
    }
    setExporting(true);
    try {
      const saved = await saveTextFile(csvFileName(galeria?.nome), buildPhotosCsv(rows), "csv");
      if (saved) notify(`${rows.length} foto(s) exportada(s) para planilha.`, "success");
    } catch (err) {
      notify(errorMessage(err, "Falha ao exportar a planilha."), "error");
    } finally {
      setExporting(false);
    }
  };

  const edit = async () => {
    if (!galeria) return;
    if (!(await openEditGalleryWindow({ id: galeria.id, nome: galeria.nome }))) setDialog("edit");
  };

  const replaceHeld = () => {
    if (!held) return;
    const items = held.items.map((it) => {
      const refs = names.byName.get(it.name.toLowerCase());
      return refs && refs.length ? { ...it, meta: { ...(it.meta ?? {}), replaceFotos: refs } } : it;
    });
    setHeld(null);
    addFiles(target, items);
  };

  const afterDuplicates = () => {
    reloadAll(false);
    onChanged();
  };

  const deleteAll = async () => {
    const answer = (await deleteAllGalleryPhotos(galeriaId)) as { message?: string; deleted?: number } | null;
    setDialog(null);
    notify(answer?.message || `${answer?.deleted ?? 0} foto(s) excluída(s)`, "success");
    reloadAll(true);
    onChanged();
  };

  const removeGallery = async () => {
    await deleteGallery(galeriaId);
    notify("Galeria excluída", "success");
    setDialog(null);
    onDeleted();
  };

  return {
    galeriaId,
    galeria,
    setGaleria: data.setGaleria,
    photos,
    pagination,
    page,
    loading: data.photosLoading,
    index,
    reloadIndex,
    names,
    total,
    nome,
    target,
    video: isVideoCategory(galeria?.categoria),
    storageLabel: data.storage ? storageProviderLabel(data.storage) : null,
    fallbackProvider,
    headingRef,
    busyPhoto,
    askDelete,
    setAskDelete,
    selected,
    setSelected,
    confirmBulk,
    setConfirmBulk,
    bulkBusy,
    held,
    setHeld,
    dialog,
    setDialog,
    exporting,
    goTo,
    toggle,
    deleteOne,
    deleteSelected,
    setCover,
    exportCsv,
    edit,
    replaceHeld,
    afterDuplicates,
    deleteAll,
    removeGallery,
  };
}

export type GalleryViewState = ReturnType<typeof useGalleryView>;
