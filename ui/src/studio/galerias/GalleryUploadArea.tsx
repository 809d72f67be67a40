// The upload area of the gallery workspace: shut while the names already in the gallery are being
// read (or could not be), the video upload window for a video gallery, else the drop area.
import { openLtvUploadWindow } from "../../platform/childwindows/openers";
import { VideoIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { UploadDropzone, type DropItem, type UploadTarget } from "./engine";
import { INDEX_FAILED_TEXT, type IndexState } from "./useGalleryData";

export interface GalleryUploadAreaProps {
  index: IndexState;
  video: boolean;
  target: UploadTarget;
  existingNames: Set<string>;
  onRetryIndex: () => void;
  onDuplicates: (items: DropItem[], dropped: number) => void;
}

export function GalleryUploadArea({
  index,
  video,
  target,
  existingNames,
  onRetryIndex,
  onDuplicates,
}: GalleryUploadAreaProps) {
  const { notify } = useToast();
  return (
    <section className="gview__upload" data-testid="galeria-upload">
      {index.status === "loading" ? (
        <div className="gview__upload-wait">
          <span className="spinner spinner--sm" />
          <div>
            <b>Carregando informações…</b>
            <p>Verificando as fotos já existentes na galeria antes de liberar o envio.</p>
          </div>
        </div>
      ) : index.status === "error" ? (
        <div className="gview__upload-wait gview__upload-wait--error" role="alert">
          <p>{INDEX_FAILED_TEXT}</p>
          <button type="button" className="btn btn--ghost btn--sm" onClick={onRetryIndex}>
            Tentar novamente
          </button>
        </div>
      ) : video ? (
        // videos go up converted, through the video upload window, never through the photo queue
        <div className="gview__upload-wait gview__upload-video">
          <VideoIcon size={22} />
          <div>
            <b>Galeria de vídeo</b>
            <p>Os vídeos são convertidos nesta máquina e enviados pela janela “Enviar vídeo”.</p>
          </div>
          <button
            type="button"
            className="btn btn--primary btn--sm"
            onClick={() =>
              void openLtvUploadWindow().then((opened) => {
                if (!opened) notify("O envio de vídeo exige o aplicativo instalado.", "info");
              })
            }
          >
            Enviar vídeo
          </button>
        </div>
      ) : (
        <UploadDropzone
          target={target}
          existingNames={existingNames}
          onDuplicates={onDuplicates}
          allowOriginalSemProcessamento
        />
      )}
    </section>
  );
}
