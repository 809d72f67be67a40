// The head of the gallery workspace: cover, category and storage tags, name, class, description,
// counters, and the gallery's actions.
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { DeleteIcon, DownloadIcon, EditIcon, ImageIcon, SearchIcon, VideoIcon } from "../../platform/ui/icons";
import { galleryCategoryLabel, type Galeria, type storageProviderLabel } from "../api";
import { IconButton } from "../IconButton";

export interface GalleryHeaderProps {
  galeria: Galeria | null;
  video: boolean;
  storageLabel: ReturnType<typeof storageProviderLabel> | null;
  total: number;
  exporting: boolean;
  onEdit: () => void;
  onDuplicates: () => void;
  onExport: () => void;
  onDeleteAll: () => void;
  onDeleteGallery: () => void;
}

export function GalleryHeader({
  galeria,
  video,
  storageLabel,
  total,
  exporting,
  onEdit,
  onDuplicates,
  onExport,
  onDeleteAll,
  onDeleteGallery,
}: GalleryHeaderProps) {
  const noPhotos = total <= 0;
  return (
    <header className="gview__head">
      <div className="gview__cover">
        <ImageWithFallback
          src={galeria?.foto_capa_url || null}
          alt={galeria?.nome ?? ""}
          className="gview__cover-img"
          data-testid="galeria-capa"
          fallback={video ? <VideoIcon size={28} /> : <ImageIcon size={28} />}
        />
        {video && (
          <span className="gview__video-badge" title="Galeria de vídeo">
            <VideoIcon size={14} />
          </span>
        )}
      </div>
      <div className="gview__info">
        <div className="gview__badges">
          <span className="gal-tag">
            {video && <VideoIcon size={12} />} {galleryCategoryLabel(galeria?.categoria)}
          </span>
          {storageLabel && (
            <span className="gal-tag gview__storage" title={storageLabel.detail} data-testid="galeria-storage">
              {storageLabel.short}
              {storageLabel.detail ? ` · ${storageLabel.detail}` : ""}
            </span>
          )}
        </div>
        <h2 className="gview__title" data-testid="galeria-escolhida">
          {galeria ? galeria.nome : "Carregando…"}
        </h2>
        {galeria?.turma_nome && <div className="gview__class">{galeria.turma_nome}</div>}
        {galeria?.descricao && <p className="gview__desc">{galeria.descricao}</p>}
        <div className="gview__stats">
          <span className="gview__stat">
            <b data-testid="galeria-total">{total}</b> Fotos
          </span>
          {!!galeria?.qtd_faces && (
            <span className="gview__stat">
              <b>{galeria.qtd_faces}</b> Faces
            </span>
          )}
        </div>
      </div>
      {galeria && (
        <div className="gview__actions">
          <IconButton label="Editar galeria" onClick={onEdit}>
            <EditIcon size={18} />
          </IconButton>
          <IconButton label="Localizar duplicadas" disabled={noPhotos} onClick={onDuplicates}>
            <SearchIcon size={18} />
          </IconButton>
          <IconButton
            label="Exportar Excel"
            title={exporting ? "Exportando…" : "Exportar Excel"}
            disabled={noPhotos || exporting}
            onClick={onExport}
          >
            <DownloadIcon size={18} />
          </IconButton>
          <IconButton label="Excluir todas as fotos" danger disabled={noPhotos} onClick={onDeleteAll}>
            <ImageIcon size={18} />
          </IconButton>
          <IconButton label="Excluir galeria" danger onClick={onDeleteGallery}>
            <DeleteIcon size={18} />
          </IconButton>
        </div>
      )}
    </header>
  );
}
