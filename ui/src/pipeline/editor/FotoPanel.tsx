// The photo editor's side panel: the sliders by group, the looks and presets, what was changed and
// the histogram, each in a collapsible section.
import { adjustmentGroups, describeAdjustments, type AdjustmentSlider, type AutoParams } from "../pixels";
import { CHANGES_SECTION, HIST_SECTION, sliderMove, sliderReset, sliderView } from "./editorModel";
import { Section } from "./EditorSection";
import { PresetsSection } from "./PresetsSection";
import { FotoHistogram } from "./FotoHistogram";
import type { FotoEditorState } from "./useFotoEditor";

function SliderRow({
  s,
  adj,
  setAdj,
  locked,
  auto,
  buffers,
}: Pick<FotoEditorState, "adj" | "setAdj" | "locked" | "buffers"> & { s: AdjustmentSlider; auto: AutoParams | null }) {
  const v = sliderView(s, adj, auto);
  return (
    <div className="fe-slider" data-key={s.key}>
      <div className="fe-slider__head">
        <label
          className="fe-slider__label"
          title="Duplo-clique zera"
          htmlFor={`fe-${s.key}`}
          onDoubleClick={() => !locked && setAdj((a) => sliderReset(s.key, a, auto))}
        >
          {s.label}
        </label>
        <span
          className={`fe-slider__value${v.isSet ? " is-set" : ""}${v.isAuto ? " is-auto" : ""}`}
          title={v.isAuto ? "Valor aplicado pelos automáticos" : undefined}
        >
          {v.shown}
        </span>
      </div>
      <input
        id={`fe-${s.key}`}
        type="range"
        className="fe-slider__input"
        aria-label={s.label}
        min={v.min}
        max={v.max}
        step={1}
        value={v.position}
        disabled={locked}
        onChange={(e) => {
          const pos = Number(e.target.value);
          setAdj((a) => sliderMove(s.key, pos, a, buffers.current?.auto ?? null));
        }}
        onDoubleClick={() => !locked && setAdj((a) => sliderReset(s.key, a, auto))}
      />
    </div>
  );
}

export function FotoPanel({
  adj,
  setAdj,
  adjRef,
  locked,
  buffers,
  collapsed,
  toggle,
  hist,
  histCanvasRef,
}: Pick<
  FotoEditorState,
  "adj" | "setAdj" | "adjRef" | "locked" | "buffers" | "collapsed" | "toggle" | "hist" | "histCanvasRef"
>) {
  const auto = buffers.current?.auto ?? null;
  const changes = describeAdjustments(adj, auto);
  return (
    <aside className="fe-panel">
      {adjustmentGroups.map((g) => (
        <Section key={g.title} id={g.title} title={g.title} collapsed={collapsed} onToggle={toggle}>
          {g.sliders.map((s) => (
            <SliderRow key={s.key} s={s} adj={adj} setAdj={setAdj} locked={locked} auto={auto} buffers={buffers} />
          ))}
        </Section>
      ))}

      <PresetsSection adjRef={adjRef} setAdj={setAdj} locked={locked} collapsed={collapsed} onToggle={toggle} />

      <Section
        id={CHANGES_SECTION}
        title="O que foi alterado"
        count={changes.length}
        collapsed={collapsed}
        onToggle={toggle}
      >
        {changes.length === 0 ? (
          <p className="fe-muted">Nenhuma alteração, foto no original.</p>
        ) : (
          <ul className="fe-changes">
            {changes.map((c) => (
              <li key={c.label}>
                <span>{c.label}</span>
                <b>{c.value}</b>
              </li>
            ))}
          </ul>
        )}
      </Section>

      <Section id={HIST_SECTION} title="Histograma" collapsed={collapsed} onToggle={toggle}>
        <FotoHistogram hist={hist} histCanvasRef={histCanvasRef} />
      </Section>
    </aside>
  );
}
