// The photo editor: one photo at full resolution with automatic levels and colour, the sliders,
// looks and company presets, a histogram, before/after comparison, zoom and pan, and full-size
// output to the printer's folder or a chosen file.
import { useFotoEditor, type FotoEditorProps } from "./useFotoEditor";
import { FotoTopBar } from "./FotoTopBar";
import { FotoStage } from "./FotoStage";
import { FotoPanel } from "./FotoPanel";
import { FotoFooter } from "./FotoFooter";
import "./editor.css";

export type { FotoEditorProps } from "./useFotoEditor";

export function FotoEditor(props: FotoEditorProps) {
  const { display = "window", embed = false, nome } = props;
  const s = useFotoEditor(props);
  const rootClass = `foto-editor foto-editor--${embed ? "embed" : display}`;

  return (
    <div className={rootClass} data-phase={s.phase}>
      <FotoTopBar
        adj={s.adj}
        setAdj={s.setAdj}
        locked={s.locked}
        nome={nome}
        compare={s.compare}
        setCompareMode={s.stage.setCompareMode}
      />

      <div className="fe-main">
        <FotoStage {...s} />
        <FotoPanel {...s} />
      </div>

      <FotoFooter {...s} />
    </div>
  );
}
