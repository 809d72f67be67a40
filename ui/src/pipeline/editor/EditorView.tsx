// The "Editor" section: local photos gathered into collections, edited one at a time with the
// embedded photo editor and exported at full resolution as JPEG files. Nothing is uploaded and the
// source files are never changed; the working set survives closing the application.
import { PaletteIcon, FolderImageIcon, ImageIcon } from "../../platform/ui/icons";
import { FotoEditor } from "./FotoEditor";
import { EditorCollections } from "./EditorCollections";
import { EditorStrip } from "./EditorStrip";
import { useEditorView } from "./useEditorView";
import "./editor.css";

export function EditorView() {
  const s = useEditorView();
  const { busy, rootRef, clearance, selected, selectedAdj, addFiles, addFolder, onAdjChange } = s;

  return (
    <div
      ref={rootRef}
      className="local-editor"
      style={clearance > 0 ? { paddingBottom: clearance } : undefined}
      data-clearance={clearance || undefined}
    >
      <EditorCollections {...s} />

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

        <EditorStrip {...s} />
      </div>
    </div>
  );
}

export default EditorView;
