// "Enviar vídeo": pick a local video, fill in its catalog record and convert it here into an HLS
// package that goes straight to object storage; the console follows the run.
import type { ChangeEvent } from "react";
import { CloudUploadIcon } from "../platform/ui/icons";
import { LtvFrame } from "./FormPieces";
import { LtvUploadConsole } from "./LtvUploadConsole";
import { LeaveDuringUpload, MediaToolsPanel, ProbeVerdictBox, VideoForm, VideoSource } from "./LtvUploadParts";
import { uploadStateLine, useLtvUpload } from "./useLtvUpload";
import "./ltv.css";

export { CONVERSION_REASONS } from "./useLtvUpload";
export { useMediaTools, type MediaToolsState } from "./useMediaTools";

export interface LtvUploadViewProps {
  onClose: () => void;
  onDone: () => void;
  display?: "overlay" | "window";
}

export function LtvUploadView({ onClose, onDone, display = "overlay" }: LtvUploadViewProps) {
  const u = useLtvUpload(display);
  const { telemetria, chosen, media, shell } = u;

  if (u.runState === "uploading" && telemetria) {
    const fase = telemetria.fase;
    const cancelavel = fase !== "publicando" && fase !== "concluido";
    return (
      <LtvFrame display={display} wide chrome={false} padding={false}>
        <LtvUploadConsole
          telemetria={telemetria}
          arquivo={chosen.escolha?.nome || "vídeo"}
          janela={display === "window"}
          onCancelar={cancelavel ? u.cancelar : undefined}
          onFechar={fase === "concluido" ? onDone : onClose}
        />
        {u.pedindoSaida && u.running && (
          <LeaveDuringUpload onStay={() => u.setPedindoSaida(false)} onLeave={() => u.sairDuranteEnvio()} />
        )}
      </LtvFrame>
    );
  }

  const estado = uploadStateLine(u);
  const footer = (
    <div className="ltv-upload__footer">
      <span className={`ltv-upload__state${estado.tone ? ` is-${estado.tone}` : ""}`}>{estado.text}</span>
      <button type="button" className="btn btn--ghost" onClick={onClose}>
        Cancelar
      </button>
      <button type="button" className="btn btn--primary" disabled={!estado.pode} onClick={u.comecar}>
        <CloudUploadIcon size={16} /> Converter e enviar
      </button>
    </div>
  );

  return (
    <LtvFrame
      title="Enviar vídeo"
      subtitle="O vídeo é convertido nesta máquina e enviado pronto para o LumivardaTv."
      wide
      display={display}
      onClose={onClose}
      footer={footer}
    >
      <div className="ltv-upload">
        <div className="ltv-upload__source">
          <input
            ref={u.fileInput}
            type="file"
            accept="video/*"
            hidden
            data-testid="ltv-file-input"
            onChange={(e: ChangeEvent<HTMLInputElement>) => {
              const f = e.target.files?.[0];
              if (f) chosen.escolherArquivo(f);
              e.target.value = "";
            }}
          />
          <VideoSource u={u} />
          <ProbeVerdictBox
            probeState={chosen.probeState}
            verdict={chosen.verdict}
            probeErro={chosen.probeErro}
            conversionPossible={u.conversionPossible}
            toolsIncomplete={media.pronto === false || !shell}
            reason={u.reason}
          />
          <MediaToolsPanel media={media} shell={shell} />
        </div>
        <VideoForm u={u} />
      </div>
    </LtvFrame>
  );
}
