// The collections column of the "Editor" section (or its narrow rail when hidden), with the
// export of the edited photos.
import { CloseIcon, FolderImageIcon, ImageIcon, PaletteIcon } from "../../platform/ui/icons";
import { ALL_COLLECTIONS, LOOSE_COLLECTION_ID, chooseCollection, removeCollection } from "./localEditor";
import type { EditorViewState } from "./useEditorView";

function ExportButton({
  rail,
  busy,
  exporting,
  edited,
  runExport,
}: {
  rail: boolean;
  busy: boolean;
  exporting: EditorViewState["exporting"];
  edited: EditorViewState["edited"];
  runExport: () => Promise<void>;
}) {
  const exportTitle = exporting
    ? `Exportando ${exporting.done}/${exporting.total}`
    : "Exportar as fotos editadas em alta resolução";
  return (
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
}

type CollectionsProps = Pick<
  EditorViewState,
  | "state"
  | "setState"
  | "busy"
  | "exporting"
  | "edited"
  | "addFiles"
  | "addFolder"
  | "runExport"
  | "countIn"
  | "editedIn"
>;

export function EditorCollections({
  state,
  setState,
  busy,
  exporting,
  edited,
  addFiles,
  addFolder,
  runExport,
  countIn,
  editedIn,
}: CollectionsProps) {
  const exportButton = (rail: boolean) => (
    <ExportButton rail={rail} busy={busy} exporting={exporting} edited={edited} runExport={runExport} />
  );
  return state.sidebarHidden ? (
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
            <div key={c.id} className={`le-col${state.activeCol === c.id ? " is-active" : ""}`} data-collection={c.id}>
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
  );
}
