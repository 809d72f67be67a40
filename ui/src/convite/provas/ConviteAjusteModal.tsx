// The dialog that adjusts one invitation: the framing of each photo slot and the texts of this
// graduate only. Every change goes straight into the batch item.
import { createPortal } from "react-dom";
import { CloseIcon, RefreshIcon } from "../../platform/ui/icons";
import { ConvitePreview } from "../ConvitePreview";
import {
  conviteVariables,
  type ConviteEnquadramento,
  type ConviteFotoElemento,
  type ConviteItem,
  type ConviteLayout,
} from "../model";

export type AjustePatch = Partial<Pick<ConviteItem, "enquadramento" | "overrides">>;

/** Every variable in braces of the layout's texts, lower-cased, each once, in order of first use. */
export function textVariablesOf(layout: ConviteLayout): string[] {
  const out: string[] = [];
  for (const el of layout.elementos) {
    if (el.tipo !== "texto") continue;
    for (const m of el.texto.matchAll(/\{([A-Za-z0-9_]+)\}/g)) {
      const v = m[1].toLowerCase();
      if (!out.includes(v)) out.push(v);
    }
  }
  return out;
}

/** A variable's label: the built-in one, else the custom field's, else its name. */
export function variableLabel(layout: ConviteLayout, chave: string): string {
  return (
    conviteVariables.find((v) => v.chave === chave)?.label ??
    layout.campos.find((c) => c.chave === chave)?.label ??
    chave
  );
}

/** The item's overrides with one variable typed: blank text removes the override. */
export function withOverride(
  overrides: Readonly<Record<string, string>>,
  chave: string,
  text: string,
): Record<string, string> {
  const out = { ...overrides };
  if (text.trim() === "") delete out[chave];
  else out[chave] = text;
  return out;
}

/** The framing shown for a slot: the item's own, else the element's. */
export function framingOf(item: ConviteItem, el: ConviteFotoElemento): ConviteEnquadramento {
  return item.enquadramento[el.id] ?? { zoom: el.zoom, offsetX: el.offsetX, offsetY: el.offsetY };
}

export function ConviteAjusteModal({
  template,
  item,
  indice,
  total,
  onClose,
  onChange,
}: {
  template: ConviteLayout;
  item: ConviteItem;
  indice: number;
  total: number;
  onClose: () => void;
  onChange: (patch: AjustePatch) => void;
}) {
  const fotos = template.elementos.filter((e): e is ConviteFotoElemento => e.tipo === "foto");
  const vars = textVariablesOf(template);

  const setFraming = (el: ConviteFotoElemento, key: keyof ConviteEnquadramento, v: number) =>
    onChange({ enquadramento: { ...item.enquadramento, [el.id]: { ...framingOf(item, el), [key]: v } } });
  const resetFraming = (el: ConviteFotoElemento) => {
    const next = { ...item.enquadramento };
    delete next[el.id];
    onChange({ enquadramento: next });
  };

  return createPortal(
    <div className="modal-overlay" onClick={onClose}>
      <div
        className="modal convite-ajuste"
        role="dialog"
        aria-modal="true"
        aria-label={item.formandoNome}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{item.formandoNome}</h3>
          <button type="button" className="icon-btn icon-btn--xs" aria-label="Fechar" title="Fechar" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="modal__body convite-ajuste__body">
          <ConvitePreview
            template={template}
            item={item}
            indice={indice}
            total={total}
            maxPx={420}
            alta
            className="convite-ajuste__preview"
          />
          <div className="convite-ajuste__controls">
            {fotos.map((el) => {
              const f = framingOf(item, el);
              const foto = item.fotos[el.indiceFoto];
              return (
                <section key={el.id} className="convite-ajuste__slot" data-elemento={el.id}>
                  <div className="convite-ajuste__slot-head">
                    <h4>{el.nome}</h4>
                    <button
                      type="button"
                      className="icon-btn icon-btn--xs"
                      title="Voltar ao enquadramento do layout"
                      aria-label="Voltar ao enquadramento do layout"
                      onClick={() => resetFraming(el)}
                    >
                      <RefreshIcon size={14} />
                    </button>
                  </div>
                  <p className="esteira__muted">
                    {foto
                      ? foto.nomeArquivo
                      : `Este formando não tem a ${el.indiceFoto + 1}ª foto de convite — o slot sai vazio.`}
                  </p>
                  <Slider
                    label="Zoom"
                    shown={`${Math.round(f.zoom * 100)}%`}
                    min={0.3}
                    max={3}
                    value={f.zoom}
                    onChange={(v) => setFraming(el, "zoom", v)}
                  />
                  <Slider
                    label="Horizontal"
                    shown={f.offsetX.toFixed(2)}
                    min={-1}
                    max={1}
                    value={f.offsetX}
                    onChange={(v) => setFraming(el, "offsetX", v)}
                  />
                  <Slider
                    label="Vertical"
                    shown={f.offsetY.toFixed(2)}
                    min={-1}
                    max={1}
                    value={f.offsetY}
                    onChange={(v) => setFraming(el, "offsetY", v)}
                  />
                </section>
              );
            })}
            {vars.length > 0 && (
              <section className="convite-ajuste__textos">
                <h4>Textos deste formando</h4>
                <p className="esteira__muted">
                  Em branco = usa o valor normal. O que você digitar vale só para este convite.
                </p>
                {vars.map((v) => (
                  <label key={v} className="convite-ajuste__campo" data-var={v}>
                    <span>{`${variableLabel(template, v)} · {${v}}`}</span>
                    <input
                      className="input"
                      type="text"
                      placeholder="valor padrão"
                      value={item.overrides[v] ?? ""}
                      onChange={(e) => onChange({ overrides: withOverride(item.overrides, v, e.target.value) })}
                    />
                  </label>
                ))}
              </section>
            )}
          </div>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--primary" onClick={onClose}>
            Concluir ajuste
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

function Slider({
  label,
  shown,
  min,
  max,
  value,
  onChange,
}: {
  label: string;
  shown: string;
  min: number;
  max: number;
  value: number;
  onChange: (v: number) => void;
}) {
  return (
    <label className="convite-ajuste__slider">
      <span>{label}</span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={0.01}
        value={value}
        onChange={(e) => {
          const v = Number(e.target.value);
          if (Number.isFinite(v)) onChange(v);
        }}
      />
      <output>{shown}</output>
    </label>
  );
}
