// The film strip under the editor: the photos of the chosen collection, one tile each.
import { memo } from "react";
import { CloseIcon, ImageIcon } from "../../platform/ui/icons";
import { extensionOf, isRawPath } from "../../platform/files/nativeFiles";
import { isEdited, type EditorPhoto } from "./localEditor";
import { rawThumbs } from "./rawThumbs";
import { useQueuedThumb } from "./useQueuedThumb";
import type { EditorViewState } from "./useEditorView";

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

type StripProps = Pick<
  EditorViewState,
  "state" | "setState" | "visible" | "selected" | "stripRef" | "removeSelected" | "selectPhoto" | "removePhoto"
>;

export function EditorStrip({
  state,
  setState,
  visible,
  selected,
  stripRef,
  removeSelected,
  selectPhoto,
  removePhoto,
}: StripProps) {
  return state.stripHidden ? (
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
  );
}
