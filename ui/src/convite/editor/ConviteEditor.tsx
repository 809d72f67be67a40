// The invitation layout editor: the layer column, the stage (live render with draggable boxes) and
// the properties of the selected element or of the page and art. It keeps no layout of its own:
// every change is a new layout handed to onChange.
import type { CSSProperties } from "react";
import type { ConviteItem, ConviteLayout } from "../model";
import { ConvitePaginaPanel } from "./ConvitePaginaPanel";
import { ConvitePropsPanel } from "./ConvitePropsPanel";
import { EditorCamadas } from "./EditorCamadas";
import { EditorPalco } from "./EditorPalco";
import { useConviteEditor } from "./useConviteEditor";
import "./editor.css";

export interface ConviteEditorProps {
  template: ConviteLayout;
  onChange: (layout: ConviteLayout) => void;
  amostra: ConviteItem | null;
  amostras: readonly ConviteItem[];
  onTrocarAmostra: (id: string) => void;
}

export function ConviteEditor({ template, onChange, amostra, amostras, onTrocarAmostra }: ConviteEditorProps) {
  const editor = useConviteEditor(template, onChange);
  const { aba, setAba, elemento, destaque } = editor;

  return (
    <div
      className={`convite-editor${destaque ? ` is-drop-${destaque}` : ""}`}
      style={{ "--convite-zoom": editor.zoom } as CSSProperties}
    >
      <EditorCamadas template={template} editor={editor} />
      <EditorPalco
        template={template}
        editor={editor}
        amostra={amostra}
        amostras={amostras}
        onTrocarAmostra={onTrocarAmostra}
      />

      <aside className="convite-editor__props">
        <div className="convite-editor__abas" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={aba === "elemento"}
            className={aba === "elemento" ? "is-active" : ""}
            onClick={() => setAba("elemento")}
          >
            Elemento
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={aba === "pagina"}
            className={aba === "pagina" ? "is-active" : ""}
            onClick={() => setAba("pagina")}
          >
            Página e arte
          </button>
        </div>
        {aba === "elemento" ? (
          elemento ? (
            <ConvitePropsPanel
              key={elemento.id}
              elemento={elemento}
              template={template}
              onChange={(patch) => editor.patchElement(elemento.id, patch)}
            />
          ) : (
            <p className="convite-nota">
              Selecione um elemento no palco ou na lista de camadas para editar as propriedades.
            </p>
          )
        ) : (
          <ConvitePaginaPanel
            template={template}
            onChange={editor.emit}
            dropRef={editor.arteDropRef}
            dropAtivo={destaque === "arte"}
            arte={editor.arte}
          />
        )}
      </aside>
    </div>
  );
}
