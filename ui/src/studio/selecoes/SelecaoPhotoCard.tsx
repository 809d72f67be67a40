// One photo of the open selection: its picture, the graduate's marks (chosen, favourite, invitation,
// note, product), and its tools (preview, quick edit, gown photo, remove asked inline).
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatBytes } from "../../platform/ui/format";
import { CloseIcon, DeleteIcon, EditIcon, GraduatedIcon, ShowIcon, StarIcon } from "../../platform/ui/icons";
import { isOn } from "../format";
import type { WorkspaceFoto } from "./useSelecaoView";
import { IconButton } from "../IconButton";

export interface SelecaoPhotoCardProps {
  foto: WorkspaceFoto;
  asking: boolean;
  deleting: boolean;
  onAsk: (asking: boolean) => void;
  onRemove: () => void;
  onPreview: () => void;
  onQuickEdit: () => void;
  onToga: () => void;
}

export function SelecaoPhotoCard({
  foto: f,
  asking,
  deleting,
  onAsk,
  onRemove,
  onPreview,
  onQuickEdit,
  onToga,
}: SelecaoPhotoCardProps) {
  const note = (f.observacao ?? "").trim();
  return (
    <div className="seld-photo" data-testid="seld-foto">
      <button type="button" className="seld-photo__img" title="Visualizar foto" onClick={onPreview}>
        <ImageWithFallback src={f.url_thumbnail || f.url_original} alt={f.nome_arquivo ?? ""} loading="lazy" />
      </button>
      <span className="seld-photo__badges">
        {isOn(f.selecionada) && <span title="Selecionada">✓</span>}
        {isOn(f.favorita) && (
          <span title="Favorita">
            <StarIcon size={11} />
          </span>
        )}
        {isOn(f.convite) && <span title="Convite">C</span>}
        {note && <span title={`Observação: ${note}`}>✎</span>}
        {f.opcional_nome && (
          <span
            title={`Produto: ${f.opcional_nome}`}
            style={f.opcional_cor ? { background: f.opcional_cor, color: "#fff" } : undefined}
          >
            {f.opcional_icone || f.opcional_nome.charAt(0).toUpperCase()}
          </span>
        )}
      </span>
      <span className="seld-photo__tools">
        {asking ? (
          <>
            Remover?
            <button type="button" className="btn btn--danger btn--sm" disabled={deleting} onClick={onRemove}>
              {deleting ? <span className="spinner spinner--xs" /> : "Sim"}
            </button>
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              aria-label="Não"
              disabled={deleting}
              onClick={() => onAsk(false)}
            >
              <CloseIcon size={12} />
            </button>
          </>
        ) : (
          <>
            <IconButton label="Visualizar foto" small onClick={onPreview}>
              <ShowIcon size={13} />
            </IconButton>
            <IconButton label="Edição rápida para impressão" small onClick={onQuickEdit}>
              <EditIcon size={13} />
            </IconButton>
            <IconButton label="Definir como foto de toga do formando" small onClick={onToga}>
              <GraduatedIcon size={13} />
            </IconButton>
            <IconButton label="Remover foto" small danger onClick={() => onAsk(true)}>
              <DeleteIcon size={13} />
            </IconButton>
          </>
        )}
      </span>
      <span className="seld-photo__caption">
        <span className="seld-photo__name">{f.nome_arquivo}</span>
        <span className="pd-muted">{formatBytes(f.tamanho_bytes)}</span>
      </span>
    </div>
  );
}
