// The video section of the main window: for now the way into "Enviar vídeo" (its own child
// window, or an overlay where no window can be opened); the catalog console comes next.
import { useState } from "react";
import { PendingView } from "../platform/appshell/pending";
import { openLtvUploadWindow } from "../platform/childwindows/openers";
import { CloudUploadIcon } from "../platform/ui/icons";
import { LtvUploadView } from "./LtvUploadView";

export default function LumivardaTvView() {
  const [overlay, setOverlay] = useState(false);
  const enviar = async () => {
    if (!(await openLtvUploadWindow())) setOverlay(true);
  };
  return (
    <div className="ltv-section-view">
      <div className="ltv-section-view__bar">
        <button type="button" className="btn btn--primary" onClick={() => void enviar()}>
          <CloudUploadIcon size={16} /> Enviar vídeo
        </button>
      </div>
      <PendingView title="LumivardaTv" />
      {overlay && <LtvUploadView display="overlay" onClose={() => setOverlay(false)} onDone={() => setOverlay(false)} />}
    </div>
  );
}
