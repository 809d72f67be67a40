// The layer column of the layout editor: adding elements, the stack of layers (the class art among
// them) with show, lock and delete, and the order of the selected element.
import { DeleteIcon, HideIcon, LockIcon, ShowIcon } from "../../platform/ui/icons";
import {
  artLayerIndex,
  moveArtLayer,
  newImageElement,
  newPhotoElement,
  newShapeElement,
  newTextElement,
  type ConviteElemento,
  type ConviteLayout,
} from "../model";
import type { ConviteEditorState } from "./useConviteEditor";

const BADGE: Record<ConviteElemento["tipo"], string> = { foto: "F", texto: "T", imagem: "I", forma: "◆" };

type Row = { kind: "arte" } | { kind: "el"; el: ConviteElemento };

/** The layers from the top down, the art (when there is one) at its place among the elements. */
function layerRows(template: ConviteLayout, temArte: boolean): Row[] {
  const ordem = artLayerIndex(template);
  const pilha: Row[] = [];
  template.elementos.forEach((el, i) => {
    if (temArte && i === ordem) pilha.push({ kind: "arte" });
    pilha.push({ kind: "el", el });
  });
  if (temArte && ordem >= template.elementos.length) pilha.push({ kind: "arte" });
  return pilha.reverse();
}

/** The photo slot a new photo element takes: one past the highest in use. */
function nextSlot(template: ConviteLayout): number {
  const fotos = template.elementos.filter((e) => e.tipo === "foto");
  return fotos.length === 0 ? 0 : 1 + Math.max(...fotos.map((f) => (f.tipo === "foto" ? f.indiceFoto : 0)));
}

export function EditorCamadas({ template, editor }: { template: ConviteLayout; editor: ConviteEditorState }) {
  const { selecionado, elemento, select, emit, patchElement, addElement, deleteElement } = editor;
  return (
    <aside className="convite-editor__camadas">
      <div className="convite-editor__add">
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          onClick={() => addElement(newPhotoElement(nextSlot(template)))}
        >
          + Foto
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newTextElement())}>
          + Texto
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newShapeElement())}>
          + Forma
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => addElement(newImageElement())}>
          + Imagem
        </button>
      </div>
      {template.elementos.length === 0 && (
        <p className="convite-nota">Nenhum elemento ainda. Comece adicionando a foto do formando.</p>
      )}
      <ul className="convite-camadas">
        {layerRows(template, editor.temArte).map((row) =>
          row.kind === "arte" ? (
            <li
              key="__arte"
              className="convite-camada convite-camada--arte"
              title="A arte da turma é uma camada: o que estiver abaixo dela aparece pelo vazado do PNG"
            >
              <button type="button" className="convite-camada__nome" onClick={() => select(null, "pagina")}>
                <span className="convite-camada__badge">A</span> Arte da turma
              </button>
              <button
                type="button"
                className="btn btn--ghost btn--xs"
                title="Subir a arte (cobre mais camadas)"
                onClick={() => emit(moveArtLayer(template, 1))}
              >
                ↑
              </button>
              <button
                type="button"
                className="btn btn--ghost btn--xs"
                title="Descer a arte (deixa mais camadas por cima)"
                onClick={() => emit(moveArtLayer(template, -1))}
              >
                ↓
              </button>
            </li>
          ) : (
            <li
              key={row.el.id}
              data-id={row.el.id}
              className={`convite-camada${row.el.id === selecionado ? " is-active" : ""}${row.el.visivel ? "" : " is-hidden"}`}
            >
              <button
                type="button"
                className="convite-camada__nome"
                title={row.el.nome}
                onClick={() => select(row.el.id, "elemento")}
              >
                <span className="convite-camada__badge">{BADGE[row.el.tipo]}</span> {row.el.nome}
              </button>
              <button
                type="button"
                className="btn btn--ghost btn--xs"
                title={row.el.visivel ? "Ocultar" : "Mostrar"}
                onClick={() => patchElement(row.el.id, { visivel: !row.el.visivel })}
              >
                {row.el.visivel ? <ShowIcon size={14} /> : <HideIcon size={14} />}
              </button>
              <button
                type="button"
                className={`btn btn--ghost btn--xs${row.el.travado ? " is-active" : ""}`}
                title={row.el.travado ? "Destravar" : "Travar"}
                aria-pressed={row.el.travado}
                onClick={() => patchElement(row.el.id, { travado: !row.el.travado })}
              >
                <LockIcon size={14} />
              </button>
              <button
                type="button"
                className="btn btn--ghost btn--xs"
                title="Excluir"
                onClick={() => deleteElement(row.el.id)}
              >
                <DeleteIcon size={14} />
              </button>
            </li>
          ),
        )}
      </ul>
      {elemento && (
        <div className="convite-editor__ordem">
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => editor.moveSelected(1)}>
            Trazer à frente
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => editor.moveSelected(-1)}>
            Enviar para trás
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={editor.duplicate}>
            Duplicar
          </button>
        </div>
      )}
    </aside>
  );
}
