// The photo editor's footer: the printer's folder, the last file written and the two outputs.
import { CheckSquareIcon, PrinterIcon } from "../../platform/ui/icons";
import type { FotoEditorState } from "./useFotoEditor";

export function FotoFooter({
  phase,
  printDir,
  lastSaved,
  pickPrintDir,
  saveAs,
  sendToPrinter,
}: Pick<FotoEditorState, "phase" | "printDir" | "lastSaved" | "pickPrintDir" | "saveAs" | "sendToPrinter">) {
  return (
    <div className="fe-foot">
      <span className="fe-foot__dir" title={printDir || undefined}>
        {printDir || "Pasta da impressora não configurada"}
      </span>
      <button type="button" className="btn btn--sm btn--ghost" onClick={() => void pickPrintDir()}>
        {printDir ? "Trocar" : "Escolher"}
      </button>
      {lastSaved && (
        <span className="fe-foot__saved" title={lastSaved}>
          <CheckSquareIcon width={14} height={14} /> Salvo
        </span>
      )}
      <span className="fe-foot__spacer" />
      <button
        type="button"
        className="btn btn--ghost"
        title="Salvar a foto editada em alta num arquivo"
        disabled={phase !== "ready"}
        onClick={() => void saveAs()}
      >
        Salvar como…
      </button>
      <button
        type="button"
        className="btn btn--primary"
        disabled={phase !== "ready"}
        onClick={() => void sendToPrinter()}
      >
        <PrinterIcon width={16} height={16} /> Enviar para impressão
      </button>
    </div>
  );
}
