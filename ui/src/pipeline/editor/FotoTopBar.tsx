// The photo editor's top bar: the automatic switches, the photo's name, the comparisons and reset.
import { defaultAdjustments } from "../pixels";
import type { FotoEditorState } from "./useFotoEditor";

export function FotoTopBar({
  adj,
  setAdj,
  locked,
  nome,
  compare,
  setCompareMode,
}: Pick<FotoEditorState, "adj" | "setAdj" | "locked" | "compare"> & {
  nome?: string;
  setCompareMode: FotoEditorState["stage"]["setCompareMode"];
}) {
  return (
    <div className="fe-top">
      <label className="fe-switch" title="Corrige exposição e contraste sem alterar a cor da foto.">
        <input
          type="checkbox"
          checked={adj.autoLevels}
          disabled={locked}
          onChange={() => setAdj((a) => ({ ...a, autoLevels: !a.autoLevels }))}
        />
        <span>Níveis automáticos</span>
      </label>
      <label
        className="fe-switch"
        title="Balanço de branco automático, altera a temperatura/cor. Deixe desligado para manter a cor original."
      >
        <input
          type="checkbox"
          checked={adj.autoColor}
          disabled={locked}
          onChange={() => setAdj((a) => ({ ...a, autoColor: !a.autoColor }))}
        />
        <span>Cor automática</span>
      </label>
      <span className="fe-top__name" title={nome || undefined}>
        {nome || "Edição rápida"}
      </span>
      <button
        type="button"
        className={`btn btn--sm ${compare === "split" ? "btn--primary" : "btn--ghost"}`}
        title="Antes/depois com divisória deslizante"
        disabled={locked}
        aria-pressed={compare === "split"}
        onClick={() => setCompareMode("split")}
      >
        Antes/Depois
      </button>
      <button
        type="button"
        className={`btn btn--sm ${compare === "side" ? "btn--primary" : "btn--ghost"}`}
        title="Original e editada lado a lado"
        disabled={locked}
        aria-pressed={compare === "side"}
        onClick={() => setCompareMode("side")}
      >
        Lado a lado
      </button>
      <button
        type="button"
        className="btn btn--sm btn--ghost"
        disabled={locked}
        onClick={() => setAdj({ ...defaultAdjustments })}
      >
        Redefinir
      </button>
    </div>
  );
}
