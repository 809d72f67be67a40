// The graduate's gown portrait: the backend removes a photo's background; the operator approves
// the result (it becomes the profile's gown photo) or refuses it (the stored preview is discarded).
import { useEffect, useRef, useState } from "react";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { confirmToga, discardToga, previewToga } from "../api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { IconButton } from "../IconButton";

export interface TogaFoto {
  id: number;
  url_original?: string | null;
  url_thumbnail?: string | null;
}

export interface TogaPreviewModalProps {
  selecaoId: number;
  foto: TogaFoto;
  formandoNome?: string | null;
  onClose: (confirmed: boolean) => void;
}

type State = "processing" | "ready" | "confirming" | "error";

export function TogaPreviewModal({ selecaoId, foto, formandoNome, onClose }: TogaPreviewModalProps) {
  const { notify } = useToast();
  const [state, setState] = useState<State>("processing");
  const [preview, setPreview] = useState<{ url: string; key: string } | null>(null);
  const [error, setError] = useState("");
  const settled = useRef(false);
  const keyRef = useRef<string | null>(null);
  const closed = useRef(false);

  useEffect(() => {
    previewToga(selecaoId, foto.id).then(
      (answer) => {
        if (closed.current) return;
        const key = typeof answer?.s3_key === "string" ? answer.s3_key : "";
        keyRef.current = key || null;
        setPreview({ url: String(answer?.preview_url ?? answer?.url ?? ""), key });
        setState("ready");
      },
      (err: unknown) => {
        if (closed.current) return;
        setError(errorMessage(err, "Não foi possível gerar a prévia sem fundo."));
        setState("error");
      },
    );
  }, [selecaoId, foto.id]);

  const busy = state === "processing" || state === "confirming";

  const refuse = () => {
    if (busy || closed.current) return;
    closed.current = true;
    if (keyRef.current && !settled.current) {
      settled.current = true;
      discardToga(selecaoId, keyRef.current).catch(() => {});
    }
    onClose(false);
  };

  const approve = async () => {
    if (state !== "ready" || !preview) return;
    setState("confirming");
    try {
      await confirmToga(selecaoId, preview.key);
    } catch (err) {
      notify(errorMessage(err, "Erro ao definir a foto de toga"), "error");
      setState("ready");
      return;
    }
    settled.current = true;
    closed.current = true;
    notify("Foto de toga definida para o formando.", "success");
    onClose(true);
  };

  return (
    <div className="modal-overlay" onClick={refuse}>
      <div className="modal toga" role="dialog" aria-label="Foto de toga" onClick={(e) => e.stopPropagation()}>
        <div className="modal__head">
          <h3 className="modal__title">Foto de toga{formandoNome ? ` ${formandoNome}` : ""}</h3>
          {!busy && (
            <IconButton label="Fechar" small onClick={refuse}>
              <CloseIcon size={16} />
            </IconButton>
          )}
        </div>
        <div className="modal__body">
          <p className="sdm-hint">
            Confira como a foto ficou sem fundo. Aprove para enviar como foto de toga do perfil ou recuse para
            descartar.
          </p>
          <div className="toga__figures">
            <figure>
              <figcaption>Original</figcaption>
              <img src={foto.url_original || foto.url_thumbnail || ""} alt="Original" />
            </figure>
            <figure>
              <figcaption>Sem fundo {state === "processing" && "(gerando…)"}</figcaption>
              {state === "processing" ? (
                <p className="sdm-hint">
                  <span className="spinner spinner--xs" /> Removendo o fundo com IA… pode levar alguns segundos.
                </p>
              ) : state === "error" ? (
                <p className="sdm-hint">{error}</p>
              ) : (
                <img src={preview?.url} alt="Foto sem fundo" />
              )}
            </figure>
          </div>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={refuse}>
            {state === "error" ? "Fechar" : "Recusar"}
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={state !== "ready"}
            onClick={() => void approve()}
          >
            {state === "confirming" ? <span className="spinner spinner--xs" /> : "Aprovar e enviar"}
          </button>
        </div>
      </div>
    </div>
  );
}
