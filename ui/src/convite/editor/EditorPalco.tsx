// The centre of the layout editor: the sample and view bar (zoom, x-ray of the art) and the stage,
// the live render with a box per element to drag and resize.
import type { ConviteItem, ConviteLayout } from "../model";
import { ConvitePreview } from "../ConvitePreview";
import { HANDLES } from "./geometry";
import type { ConviteEditorState } from "./useConviteEditor";

const pct = (v: number, total: number) => `${(v / total) * 100}%`;

export function EditorPalco({
  template,
  editor,
  amostra,
  amostras,
  onTrocarAmostra,
}: {
  template: ConviteLayout;
  editor: ConviteEditorState;
  amostra: ConviteItem | null;
  amostras: readonly ConviteItem[];
  onTrocarAmostra: (id: string) => void;
}) {
  const { selecionado, zoom, setZoomBy, raioX, setRaioX } = editor;
  const p = template.pagina;
  const W = p.largura + 2 * p.sangria;
  const H = p.altura + 2 * p.sangria;
  return (
    <section className="convite-editor__centro">
      <div className="convite-editor__barra">
        {amostras.length > 0 && (
          <label className="convite-editor__amostra">
            Pré-visualizar com{" "}
            <select
              className="input"
              aria-label="Pré-visualizar com"
              value={amostra?.id ?? ""}
              onChange={(e) => onTrocarAmostra(e.target.value)}
            >
              <option value="">Dados de exemplo</option>
              {amostras.map((i) => (
                <option key={i.id} value={i.id}>
                  {i.formandoNome}
                </option>
              ))}
            </select>
          </label>
        )}
        {editor.temArte && (
          <label
            className="convite-editor__raiox"
            title="Deixa a arte translúcida para você enxergar e posicionar o que está atrás dela. Não afeta a exportação."
          >
            <input type="checkbox" checked={raioX} onChange={(e) => setRaioX(e.target.checked)} /> Raio-X da arte
          </label>
        )}
        <div className="convite-editor__zoom">
          <button
            type="button"
            className="btn btn--ghost btn--xs"
            aria-label="Diminuir zoom"
            onClick={() => setZoomBy(-0.1)}
          >
            −
          </button>
          <span className="convite-editor__zoom-valor">{`${Math.round(zoom * 100)}%`}</span>
          <button
            type="button"
            className="btn btn--ghost btn--xs"
            aria-label="Aumentar zoom"
            onClick={() => setZoomBy(0.1)}
          >
            +
          </button>
        </div>
      </div>
      <div className="convite-editor__rolagem">
        <div ref={editor.palcoRef} className="convite-palco" style={{ aspectRatio: `${W} / ${H}` }} {...editor.stage}>
          <ConvitePreview
            template={template}
            item={amostra}
            maxPx={900}
            guias
            alta
            arteFantasma={raioX ? 0.35 : 1}
            className="convite-palco__preview"
          />
          {template.elementos.map((el) => {
            const ativo = el.id === selecionado;
            return (
              <div
                key={el.id}
                data-id={el.id}
                className={`convite-box${ativo ? " is-active" : ""}${el.travado ? " is-locked" : ""}`}
                title={el.nome}
                style={{
                  left: pct(el.x + p.sangria, W),
                  top: pct(el.y + p.sangria, H),
                  width: pct(el.largura, W),
                  height: pct(el.altura, H),
                  transform: el.rotacao ? `rotate(${el.rotacao}deg)` : undefined,
                }}
              >
                {ativo &&
                  !el.travado &&
                  HANDLES.map((h) => (
                    <span key={h} className={`convite-box__handle convite-box__handle--${h}`} data-handle={h} />
                  ))}
              </div>
            );
          })}
        </div>
      </div>
      <p className="convite-nota convite-editor__dica">
        {
          "Arraste para posicionar, use as alças para redimensionar. Setas movem 0,5 mm (com Shift, 5 mm) e Delete apaga o elemento selecionado. Solte um PNG/JPG aqui (ou cole com Ctrl+V) para adicioná-lo como imagem; solte no painel "
        }
        <b>Página e arte</b>
        {" para virar o fundo."}
      </p>
    </section>
  );
}
