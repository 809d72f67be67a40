// The viewer's action bar: full-resolution download, a new face reading, deletion armed by a first
// press and confirmed by a second, and the photo another window sends in place of this one.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { closeCurrentWindow } from "../childwindows/openers";
import { emitFacialChanged, emitPhotoRemoved } from "../events";
import { useWindowEvent } from "../ui/useWindowEvent";
import type { PreviewActions } from "./actions";
import { onPreviewPhotoSet } from "./openers";
import { errorText, facesText, photoFromRequest, type StatusMessage, type ViewerPhoto } from "./viewerPhoto";

/** How long the first press on "Excluir" stays armed, and the presses ignored right after it. */
export const DELETE_ARM_MS = 5000;
export const DELETE_DOUBLE_PRESS_MS = 500;
/** How long the result of a face reading stays in the action bar. */
export const STATUS_MS = 6000;

export function usePreviewActions(
  photo: ViewerPhoto,
  setPhoto: Dispatch<SetStateAction<ViewerPhoto>>,
  actions: PreviewActions,
  inShell: boolean,
) {
  const [downloading, setDownloading] = useState(false);
  const [reading, setReading] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [armed, setArmed] = useState(false);
  const [confirmable, setConfirmable] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armTimers = useRef<Array<ReturnType<typeof setTimeout>>>([]);

  const clearStatusTimer = useCallback(() => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    statusTimer.current = null;
  }, []);
  const clearArmTimers = useCallback(() => {
    for (const id of armTimers.current) clearTimeout(id);
    armTimers.current = [];
  }, []);
  const disarm = useCallback(() => {
    clearArmTimers();
    setArmed(false);
    setConfirmable(false);
  }, [clearArmTimers]);
  useEffect(
    () => () => {
      clearStatusTimer();
      clearArmTimers();
    },
    [clearStatusTimer, clearArmTimers],
  );

  // another window's photo replaces this one
  useWindowEvent(onPreviewPhotoSet, (p) => {
    setPhoto(photoFromRequest(p));
    clearStatusTimer();
    setStatus(null);
    disarm();
  });

  const download = async () => {
    if (downloading || !inShell) return;
    setDownloading(true);
    try {
      await actions.downloadFileTo(photo.urlAlta, photo.nome || "foto.jpg");
    } catch (e) {
      clearStatusTimer();
      setStatus({ tipo: "erro", texto: errorText(e, "Falha ao baixar") });
    } finally {
      setDownloading(false);
    }
  };

  const readFaces = async () => {
    if (reading || photo.fotoId === null) return;
    const { fotoId, galeriaId } = photo;
    setReading(true);
    clearStatusTimer();
    setStatus({ tipo: "info", texto: "Lendo…" });
    try {
      const answer = await actions.indexPhotoFaces(fotoId, true);
      const n =
        typeof answer?.facesIndexed === "number"
          ? answer.facesIndexed
          : Array.isArray(answer?.faces)
            ? answer.faces.length
            : 0;
      setPhoto((p) => (p.fotoId === fotoId ? { ...p, faceCount: n } : p));
      setStatus(n > 0 ? { tipo: "ok", texto: facesText(n) } : { tipo: "erro", texto: "Nenhum rosto encontrado" });
      if (galeriaId !== null) void emitFacialChanged(Number(galeriaId));
    } catch (e) {
      setStatus({ tipo: "erro", texto: errorText(e, "Falha na releitura") });
    } finally {
      setReading(false);
      clearStatusTimer();
      statusTimer.current = setTimeout(() => {
        statusTimer.current = null;
        setStatus(null);
      }, STATUS_MS);
    }
  };

  const onDelete = async () => {
    if (deleting || photo.fotoId === null) return;
    if (!armed) {
      setArmed(true);
      setConfirmable(false);
      armTimers.current = [
        setTimeout(() => setConfirmable(true), DELETE_DOUBLE_PRESS_MS),
        setTimeout(disarm, DELETE_ARM_MS),
      ];
      return;
    }
    // the second click of a double click is not a confirmation
    if (!confirmable) return;
    const { fotoId, galeriaId, provider } = photo;
    setDeleting(true);
    try {
      await actions.deletePhotoByProvider({ id: fotoId, storage_provider: provider }, provider);
    } catch (e) {
      disarm();
      setDeleting(false);
      clearStatusTimer();
      setStatus({ tipo: "erro", texto: errorText(e, "Falha ao excluir") });
      return;
    }
    clearArmTimers();
    if (galeriaId !== null) await emitPhotoRemoved(galeriaId, fotoId);
    await closeCurrentWindow();
  };

  return { downloading, reading, deleting, armed, confirmable, status, download, readFaces, onDelete };
}

export type PreviewActionState = ReturnType<typeof usePreviewActions>;
