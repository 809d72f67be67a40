// State of the "Editor" section: the stored working set, adding photos and folders, the selection
// and the export of the edited photos.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { normalizeAdjustments, type Adjustments } from "../pixels";
import { useToast } from "../../platform/ui/Toast";
import {
  folderNameOf,
  pickFolder,
  pickLocalPhotoFolder,
  pickLocalPhotos,
  readImageDataUrl,
  savePrintFile,
} from "../../platform/files/nativeFiles";
import { invokeCommand } from "../../platform/shell/core";
import { decodeToCanvas } from "./imageBuffers";
import { userMessage } from "../../platform/errors/userMessage";
import {
  ADD_SLICE,
  EditorStateSaver,
  LOOSE_COLLECTION_ID,
  LOOSE_COLLECTION_NAME,
  addPhotos,
  appendToCollection,
  editedPhotos,
  exportEditedPhotos,
  exportMessage,
  isEdited,
  readEditorState,
  removePhotos,
  setEdit,
  visiblePhotos,
  writeEditorState,
  type EditorCollection,
  type ExportDeps,
  type LocalEditorState,
} from "./localEditor";
import { useFloatingClearance } from "./floatingClearance";

const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

const exportDeps: ExportDeps = {
  listDir: (dir) => invokeCommand<string[]>("list_dir_images", { path: dir }),
  readImageDataUrl,
  decode: async (blob) => {
    try {
      const { canvas, size } = await decodeToCanvas(blob);
      return { canvas, width: size.width, height: size.height };
    } catch {
      throw new Error("Falha ao decodificar a imagem.");
    }
  },
  savePrintFile,
};

/** Hands the event loop back so the page paints and answers input between two slices of an add. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function useEditorView() {
  const { notify } = useToast();
  const [state, setState] = useState<LocalEditorState>(() => readEditorState(storage()));
  const [busy, setBusy] = useState(false);
  const [exporting, setExporting] = useState<{ done: number; total: number } | null>(null);
  const stripRef = useRef<HTMLDivElement | null>(null);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const clearance = useFloatingClearance(rootRef);
  const stateRef = useRef(state);
  stateRef.current = state;

  // the working set is stored once per burst of changes, and whatever waits when the view goes
  const [saver] = useState(() => new EditorStateSaver((s) => writeEditorState(s, storage())));
  const stored = useRef(state);
  useEffect(() => {
    if (state !== stored.current) saver.save(state);
    stored.current = state;
  }, [state, saver]);
  useEffect(() => {
    const flush = () => saver.flush();
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, [saver]);

  const visible = useMemo(() => visiblePhotos(state), [state]);
  const edited = useMemo(() => editedPhotos(state), [state]);
  const selected = state.photos.find((p) => p.id === state.selectedId) ?? null;
  const selectedAdj = useMemo(
    () => (selected ? (state.edits[selected.id] ?? normalizeAdjustments(null)) : null),
    // a new editor per selected photo: its starting adjustments are read once
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [selected?.id],
  );

  /** Adds the photos a slice at a time, the page answering in between; stored once, at the end. */
  const addInSlices = async (col: EditorCollection, list: readonly { id: string; path: string; name: string }[]) => {
    if (list.length === 0) return;
    saver.hold();
    try {
      setState((s) => addPhotos(s, col, list.slice(0, ADD_SLICE)));
      for (let i = ADD_SLICE; i < list.length; i += ADD_SLICE) {
        await nextTask();
        // the collection removed meanwhile ends the add
        if (!stateRef.current.collections.some((c) => c.id === col.id)) break;
        const part = list.slice(i, i + ADD_SLICE);
        setState((s) => appendToCollection(s, col.id, part));
      }
    } finally {
      saver.release();
    }
  };

  const addFiles = async () => {
    setBusy(true);
    try {
      const photos = await pickLocalPhotos();
      await addInSlices({ id: LOOSE_COLLECTION_ID, name: LOOSE_COLLECTION_NAME }, photos);
    } catch (err) {
      notify(userMessage(err, "Não foi possível adicionar as fotos."), "error");
    } finally {
      setBusy(false);
    }
  };

  const addFolder = async () => {
    setBusy(true);
    try {
      const picked = await pickLocalPhotoFolder();
      if (!picked) return;
      if (picked.photos.length === 0) {
        notify("Nenhuma imagem encontrada na pasta.", "info");
        return;
      }
      await addInSlices({ id: picked.dir, name: folderNameOf(picked.dir) }, picked.photos);
    } catch (err) {
      notify(userMessage(err, "Não foi possível adicionar a pasta."), "error");
    } finally {
      setBusy(false);
    }
  };

  const removeSelected = useCallback(() => {
    const id = stateRef.current.selectedId;
    if (id) setState((s) => removePhotos(s, [id]));
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Delete" && e.key !== "Backspace") return;
      const t = e.target as HTMLElement | null;
      if (t && (t.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(t.tagName))) return;
      if (!stateRef.current.selectedId) return;
      e.preventDefault();
      removeSelected();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [removeSelected]);

  const selectPhoto = useCallback((id: string) => setState((s) => ({ ...s, selectedId: id })), []);
  const removePhoto = useCallback((id: string) => setState((s) => removePhotos(s, [id])), []);

  const onAdjChange = useCallback((id: string, adj: Adjustments) => {
    setState((s) => (s.photos.some((p) => p.id === id) ? setEdit(s, id, adj) : s));
  }, []);

  const runExport = async () => {
    const list = editedPhotos(stateRef.current);
    if (list.length === 0) {
      notify("Nenhuma foto editada para exportar.", "info");
      return;
    }
    const dir = await pickFolder("Exportar fotos editadas para…");
    if (!dir) return;
    setExporting({ done: 0, total: list.length });
    try {
      const outcome = await exportEditedPhotos(
        list.map((p) => ({ path: p.path, name: p.name, adj: stateRef.current.edits[p.id] })),
        dir,
        exportDeps,
        (done, total) => setExporting({ done, total }),
      );
      const m = exportMessage(outcome);
      notify(m.text, m.kind);
    } finally {
      setExporting(null);
    }
  };

  const countIn = (colId: string) => state.photos.filter((p) => p.collectionId === colId).length;
  const editedIn = (colId: string) =>
    state.photos.filter((p) => p.collectionId === colId && isEdited(state.edits, p.id)).length;

  return {
    state,
    setState,
    busy,
    exporting,
    stripRef,
    rootRef,
    clearance,
    visible,
    edited,
    selected,
    selectedAdj,
    addFiles,
    addFolder,
    removeSelected,
    selectPhoto,
    removePhoto,
    onAdjChange,
    runExport,
    countIn,
    editedIn,
  };
}

export type EditorViewState = ReturnType<typeof useEditorView>;
