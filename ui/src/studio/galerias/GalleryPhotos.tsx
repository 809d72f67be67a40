// The photos of the gallery workspace: the heading with the page's selection tools, the grid of
// cards (preview, cover, delete asked inline) and the pager.
import type { RefObject } from "react";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatBytes } from "../../platform/ui/format";
import { DeleteIcon, ScanImageIcon, ShowIcon, StarIcon } from "../../platform/ui/icons";
import { Pagination } from "../Pagination";
import { photoImage, photoName, type GalleryPhoto } from "./photoList";
import type { PageInfo } from "./useGalleryData";
import { IconButton } from "../IconButton";

interface SelectionToolsProps {
  photos: GalleryPhoto[];
  selected: Set<number>;
  confirmBulk: boolean;
  bulkBusy: boolean;
  onSelect: (ids: Set<number>) => void;
  onConfirmBulk: (asking: boolean) => void;
  onDeleteSelected: () => void;
}

function SelectionTools({
  photos,
  selected,
  confirmBulk,
  bulkBusy,
  onSelect,
  onConfirmBulk,
  onDeleteSelected,
}: SelectionToolsProps) {
  return (
    <div className="gview__tools">
      {confirmBulk ? (
        <>
          <span>{`Excluir ${selected.size} foto(s)?`}</span>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={bulkBusy}
            onClick={() => onConfirmBulk(false)}
          >
            Cancelar
          </button>
          <button type="button" className="btn btn--danger btn--sm" disabled={bulkBusy} onClick={onDeleteSelected}>
            {bulkBusy ? <span className="spinner spinner--xs" /> : "Confirmar exclusão"}
          </button>
        </>
      ) : selected.size === 0 ? (
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          onClick={() => onSelect(new Set(photos.map((p) => p.id)))}
        >
          Selecionar página
        </button>
      ) : (
        <>
          <span>{`${selected.size} selecionada(s)`}</span>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => onSelect(new Set())}>
            Limpar
          </button>
          <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => onConfirmBulk(true)}>
            Excluir
          </button>
        </>
      )}
    </div>
  );
}

interface PhotoCardProps {
  photo: GalleryPhoto;
  selected: boolean;
  busy: boolean;
  asking: boolean;
  onToggle: () => void;
  onAsk: (asking: boolean) => void;
  onDelete: () => void;
  onCover: () => void;
}

function PhotoCard({ photo: p, selected, busy, asking, onToggle, onAsk, onDelete, onCover }: PhotoCardProps) {
  return (
    <div className={`gview__card${selected ? " is-selected" : ""}`} data-testid="galeria-foto" onClick={onToggle}>
      <div className="gview__thumb">
        <ImageWithFallback src={photoImage(p) || null} alt={photoName(p)} loading="lazy" />
        <input
          type="checkbox"
          className="gview__check"
          checked={selected}
          title={selected ? "Desmarcar" : "Selecionar"}
          aria-label={selected ? "Desmarcar" : "Selecionar"}
          onClick={(e) => e.stopPropagation()}
          onChange={onToggle}
        />
        {!!p.face_count && (
          <span className="gview__faces" title={`${p.face_count} rosto(s)`}>
            <ScanImageIcon size={12} /> {p.face_count}
          </span>
        )}
      </div>
      <div className="gview__card-name" title={photoName(p)}>
        {photoName(p)}
      </div>
      <div className="gview__card-foot" onClick={(e) => e.stopPropagation()}>
        <span className="gview__size">{formatBytes(p.tamanho_arquivo ?? 0)}</span>
        {asking ? (
          <span className="gview__ask">
            Excluir?
            <button type="button" className="link-btn link-btn--danger" onClick={onDelete}>
              Sim
            </button>
            <button type="button" className="link-btn" onClick={() => onAsk(false)}>
              Não
            </button>
          </span>
        ) : (
          <span className="gview__card-actions">
            <IconButton label="Abrir preview em alta" small onClick={() => void openPhotoPreviewForPhoto(p)}>
              <ShowIcon size={14} />
            </IconButton>
            <IconButton label="Definir como capa" small disabled={busy} onClick={onCover}>
              <StarIcon size={14} />
            </IconButton>
            <IconButton label="Excluir foto" small danger disabled={busy} onClick={() => onAsk(true)}>
              {busy ? <span className="spinner spinner--xs" /> : <DeleteIcon size={14} />}
            </IconButton>
          </span>
        )}
      </div>
    </div>
  );
}

export interface GalleryPhotosProps extends SelectionToolsProps {
  headingRef: RefObject<HTMLHeadingElement>;
  total: number;
  loading: boolean;
  pagination: PageInfo | null;
  page: number;
  busyPhoto: number | null;
  askDelete: number | null;
  onToggle: (id: number) => void;
  onAskDelete: (id: number | null) => void;
  onDelete: (photo: GalleryPhoto) => void;
  onCover: (photo: GalleryPhoto) => void;
  onPage: (n: number) => void;
}

export function GalleryPhotos(props: GalleryPhotosProps) {
  const { headingRef, total, loading, photos, selected, pagination, page, busyPhoto, askDelete } = props;
  return (
    <section className="gview__photos">
      <div className="gview__photos-head">
        <h3 ref={headingRef} className="gview__photos-title">
          Fotos enviadas {total > 0 ? `(${total})` : ""}
        </h3>
        {photos.length > 0 && <SelectionTools {...props} />}
      </div>
      {loading ? (
        <div className="gview__grid" aria-busy="true">
          {Array.from({ length: 12 }, (_, i) => (
            <div key={i} className="gview__card gview__card--skeleton skeleton" />
          ))}
        </div>
      ) : photos.length === 0 ? (
        <div className="empty-state">
          <div className="empty-state__title">Nenhuma foto ainda</div>
          <div className="empty-state__text">Use a área acima para enviar as primeiras fotos.</div>
        </div>
      ) : (
        <div className="gview__grid">
          {photos.map((p) => (
            <PhotoCard
              key={p.id}
              photo={p}
              selected={selected.has(p.id)}
              busy={busyPhoto === p.id}
              asking={askDelete === p.id}
              onToggle={() => props.onToggle(p.id)}
              onAsk={(asking) => props.onAskDelete(asking ? p.id : null)}
              onDelete={() => props.onDelete(p)}
              onCover={() => props.onCover(p)}
            />
          ))}
        </div>
      )}
      {pagination && (
        <div className="gview__pager">
          <span data-testid="galeria-pagina">{`Página ${pagination.page} de ${pagination.totalPages} · ${pagination.total} foto${pagination.total !== 1 ? "s" : ""}`}</span>
          <Pagination page={page} pageCount={pagination.totalPages} onPage={props.onPage} disabled={loading} />
        </div>
      )}
    </section>
  );
}
