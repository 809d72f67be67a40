// The "Editor" section: local photos gathered into collections, edited one at a time with the
// embedded photo editor and exported at full resolution as JPEG files. Nothing is uploaded and the
// source files are never changed; the working set survives closing the application.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { normalizeAdjustments, type Adjustments } from "../pixels";
import { useToast } from "../../platform/ui/Toast";
import { CloseIcon, FolderImageIcon, ImageIcon, PaletteIcon } from "../../platform/ui/icons";
import {
  extensionOf,
  folderNameOf,
  isRawPath,
  pickFolder,
  pickLocalPhotoFolder,
  pickLocalPhotos,
  readImageDataUrl,
  savePrintFile,
} from "../../platform/files/nativeFiles";
import { invokeCommand } from "../../platform/shell/core";
import { FotoEditor } from "./FotoEditor";
import { decodeToCanvas } from "./imageBuffers";
import { userMessage } from "../../platform/errors/userMessage";
import {
  ADD_SLICE,
  ALL_COLLECTIONS,
  EditorStateSaver,
  LOOSE_COLLECTION_ID,
  LOOSE_COLLECTION_NAME,
  addPhotos,
  appendToCollection,
  chooseCollection,
  editedPhotos,
  exportEditedPhotos,
  exportMessage,
  isEdited,
  readEditorState,
  removeCollection,
  removePhotos,
  setEdit,
  visiblePhotos,
  writeEditorState,
  type EditorCollection,
  type EditorPhoto,
  type ExportDeps,
  type LocalEditorState,
} from "./localEditor";
import { useFloatingClearance } from "./floatingClearance";
import { rawThumbs } from "./rawThumbs";
import { useQueuedThumb } from "./useQueuedThumb";
import "./editor.css";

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

// Every photo shows the shell's small preview, asked once it comes near the visible part of the
// strip; never the original file, which the web engine would decode at full size.
function Thumb({ photo, stripRef }: { photo: EditorPhoto; stripRef: React.RefObject<HTMLDivElement | null> }) {
  const [thumb, ref] = useQueuedThumb<HTMLDivElement>(rawThumbs, photo.path, true, stripRef);
  return (
    <div ref={ref} className="le-thumb__img">
      {thumb?.state === "ready" && <img src={thumb.url} alt="" draggable={false} />}
      {!thumb && <span className="le-thumb__placeholder" />}
      {thumb?.state === "failed" && (
        <span className="le-thumb__placeholder is-failed">
          {isRawPath(photo.path) ? "RAW" : extensionOf(photo.path).toUpperCase()}
        </span>
      )}
    </div>
  );
}

// One tile of the strip; redrawn only when its own photo, mark or badge changes, so that a change
// elsewhere (a slider of the editor, the next slice of an add) does not redraw thousands of tiles.
const StripTile = memo(function StripTile({
  photo,
  selected,
  edited,
  stripRef,
  onSelect,
  onRemove,
}: {
  photo: EditorPhoto;
  selected: boolean;
  edited: boolean;
  stripRef: React.RefObject<HTMLDivElement | null>;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
}) {
  return (
    <div
      role="button"
      tabIndex={0}
      className={`le-thumb${selected ? " is-selected" : ""}${edited ? " is-edited" : ""}`}
      data-path={photo.path}
      title={photo.name}
      onClick={() => onSelect(photo.id)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onSelect(photo.id);
        }
      }}
    >
      <Thumb photo={photo} stripRef={stripRef} />
      <span className="le-thumb__name">{photo.name}</span>
      {edited && <span className="le-thumb__badge">Editada</span>}
      <button
        type="button"
        className="le-thumb__remove"
        title="Remover do editor (não apaga o arquivo)"
        aria-label={`Remover ${photo.name}`}
        onClick={(e) => {
          e.stopPropagation();
          onRemove(photo.id);
        }}
      >
        ×
      </button>
    </div>
  );
});

export function EditorView() {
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

  const exportTitle = exporting
    ? `Exportando ${exporting.done}/${exporting.total}`
    : "Exportar as fotos editadas em alta resolução";
  const exportButton = (rail: boolean) => (
    <button
      type="button"
      className={`btn btn--primary le-export${rail ? " le-export--rail" : ""}`}
      title={rail ? exportTitle : "Exportar as fotos editadas em alta resolução"}
      disabled={busy || exporting !== null || edited.length === 0}
      onClick={() => void runExport()}
    >
      {exporting ? (
        <>
          <span className="spinner spinner--sm" /> {`${exporting.done}/${exporting.total}`}
        </>
      ) : (
        <>
          <PaletteIcon size={16} />
          {!rail && " Exportar editadas"}
        </>
      )}
      <span className="le-badge">{edited.length}</span>
    </button>
  );

  const countIn = (colId: string) => state.photos.filter((p) => p.collectionId === colId).length;
  const editedIn = (colId: string) =>
    state.photos.filter((p) => p.collectionId === colId && isEdited(state.edits, p.id)).length;

  return (
    <div
      ref={rootRef}
      className="local-editor"
      style={clearance > 0 ? { paddingBottom: clearance } : undefined}
      data-clearance={clearance || undefined}
    >
      {state.sidebarHidden ? (
        <div className="le-rail">
          <button
            type="button"
            className="icon-btn"
            title="Mostrar coleções"
            aria-label="Mostrar coleções"
            onClick={() => setState((s) => ({ ...s, sidebarHidden: false }))}
          >
            <FolderImageIcon size={18} />
          </button>
          {exportButton(true)}
        </div>
      ) : (
        <aside className="le-cols">
          <div className="le-cols__head">
            <span className="le-cols__title">Coleções</span>
            <button
              type="button"
              className="icon-btn"
              title="Adicionar fotos"
              aria-label="Adicionar fotos"
              disabled={busy}
              onClick={() => void addFiles()}
            >
              <ImageIcon size={16} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="Adicionar pasta"
              aria-label="Adicionar pasta"
              disabled={busy}
              onClick={() => void addFolder()}
            >
              <FolderImageIcon size={16} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="Ocultar coleções"
              aria-label="Ocultar coleções"
              onClick={() => setState((s) => ({ ...s, sidebarHidden: true }))}
            >
              <CloseIcon size={14} />
            </button>
          </div>
          <div className="le-cols__list">
            {state.photos.length === 0 ? (
              <p className="le-muted">Nenhuma coleção ainda</p>
            ) : (
              <button
                type="button"
                className={`le-col${state.activeCol === ALL_COLLECTIONS ? " is-active" : ""}`}
                onClick={() => setState((s) => chooseCollection(s, ALL_COLLECTIONS))}
              >
                <span className="le-col__name">Todas</span>
                <span className="le-col__count">{state.photos.length}</span>
              </button>
            )}
            {state.collections.map((c) => {
              const n = editedIn(c.id);
              return (
                <div
                  key={c.id}
                  className={`le-col${state.activeCol === c.id ? " is-active" : ""}`}
                  data-collection={c.id}
                >
                  <button
                    type="button"
                    className="le-col__pick"
                    title={c.id === LOOSE_COLLECTION_ID ? c.name : c.id}
                    onClick={() => setState((s) => chooseCollection(s, c.id))}
                  >
                    {c.id === LOOSE_COLLECTION_ID ? <ImageIcon size={14} /> : <FolderImageIcon size={14} />}
                    <span className="le-col__name">{c.name}</span>
                    {n > 0 && <span className="le-col__dot" title={`${n} editada(s)`} />}
                    <span className="le-col__count">{countIn(c.id)}</span>
                  </button>
                  <button
                    type="button"
                    className="le-col__remove"
                    title="Remover coleção"
                    aria-label={`Remover coleção ${c.name}`}
                    onClick={() => setState((s) => removeCollection(s, c.id))}
                  >
                    ×
                  </button>
                </div>
              );
            })}
          </div>
          <div className="le-cols__foot">{exportButton(false)}</div>
        </aside>
      )}

      <div className="le-main">
        <div className="le-stage">
          {selected ? (
            <FotoEditor
              key={selected.id}
              localPath={selected.path}
              nome={selected.name}
              display="modal"
              embed
              initialAdj={selectedAdj}
              onAdjChange={(adj) => onAdjChange(selected.id, adj)}
            />
          ) : (
            <div className="le-empty">
              <PaletteIcon size={40} />
              <h3>Editor de fotos</h3>
              <p>Adicione fotos ou uma pasta para começar a editar.</p>
              <div className="le-empty__actions">
                <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void addFiles()}>
                  <ImageIcon size={16} /> Adicionar fotos
                </button>
                <button type="button" className="btn btn--ghost" disabled={busy} onClick={() => void addFolder()}>
                  <FolderImageIcon size={16} /> Adicionar pasta
                </button>
              </div>
            </div>
          )}
        </div>

        {state.stripHidden ? (
          <button
            type="button"
            className="btn btn--sm btn--ghost le-strip-show"
            title="Mostrar tira de filme"
            onClick={() => setState((s) => ({ ...s, stripHidden: false }))}
          >
            <ImageIcon size={14} /> Fotos
          </button>
        ) : (
          <div className="le-strip">
            <div className="le-strip__bar">
              <span>{visible.length === 0 ? "" : `${visible.length} ${visible.length === 1 ? "foto" : "fotos"}`}</span>
              <span className="le-strip__spacer" />
              <button
                type="button"
                className="btn btn--sm btn--ghost"
                disabled={!selected}
                title={
                  selected
                    ? `Remover “${selected.name}” do editor (Delete) — o arquivo continua no disco`
                    : "Remover a foto selecionada do editor"
                }
                onClick={removeSelected}
              >
                Remover
              </button>
              <button
                type="button"
                className="icon-btn"
                title="Ocultar tira de filme"
                aria-label="Ocultar tira de filme"
                onClick={() => setState((s) => ({ ...s, stripHidden: true }))}
              >
                <CloseIcon size={14} />
              </button>
            </div>
            <div className="le-strip__list" ref={stripRef}>
              {visible.length === 0 ? (
                <p className="le-muted">{state.photos.length > 0 ? "Coleção vazia" : "Nenhuma foto adicionada"}</p>
              ) : (
                visible.map((p) => (
                  <StripTile
                    key={p.id}
                    photo={p}
                    selected={p.id === state.selectedId}
                    edited={isEdited(state.edits, p.id)}
                    stripRef={stripRef}
                    onSelect={selectPhoto}
                    onRemove={removePhoto}
                  />
                ))
              )}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

export default EditorView;
