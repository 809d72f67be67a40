// The galleries section's home: a searchable grid of gallery cards, 24 per page.
import { useMemo, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { ImageIcon, PlusIcon, VideoIcon } from "../../platform/ui/icons";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { galleryCategoryLabel, isVideoCategory, type Galeria } from "../api";
import { CardGridHome } from "../CardGridHome";
import { HOME_PAGE_SIZE, pageCountOf, pageSlice, searchHome } from "./filters";

export interface GaleriasHomeProps {
  galleries: readonly Galeria[];
  loading: boolean;
  onOpen: (id: number) => void;
  onNew: () => void;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function GaleriasHome({ galleries, loading, onOpen, onNew }: GaleriasHomeProps) {
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const uploads = useUploads();
  const shown = useMemo(() => searchHome(galleries, search), [galleries, search]);
  const pageCount = pageCountOf(shown.length, HOME_PAGE_SIZE);
  // a shrinking result lowers the page to its last one
  if (page > pageCount) setPage(pageCount);
  const current = Math.min(page, pageCount);

  const newButton = (
    <button type="button" className="btn btn--primary" onClick={onNew}>
      <PlusIcon size={16} /> Nova galeria
    </button>
  );

  return (
    <CardGridHome
      title="Galerias"
      total={plural(galleries.length, "galeria")}
      search={{
        label: "Buscar galeria…",
        placeholder: "Buscar galeria…",
        value: search,
        onChange: (value) => {
          setSearch(value);
          setPage(1);
        },
      }}
      action={newButton}
      loading={loading}
      empty={
        shown.length === 0
          ? {
              icon: <ImageIcon size={36} className="empty-state__icon" />,
              foundTitle: "Nenhuma galeria encontrada",
              noneTitle: "Nenhuma galeria ainda",
              noneText: "Crie a primeira galeria para começar a enviar fotos.",
            }
          : null
      }
      page={current}
      pageCount={pageCount}
      onPage={setPage}
    >
      {pageSlice(shown, current, HOME_PAGE_SIZE).map((g) => {
        const video = isVideoCategory(g.categoria);
        const sending = uploads.activeCount("gallery", g.id);
        const fotos = Number(g.qtd_fotos) || 0;
        const faces = Number(g.qtd_faces) || 0;
        return (
          <button key={g.id} type="button" className="gal-card" onClick={() => onOpen(g.id)}>
            <span className="gal-card__cover">
              <ImageWithFallback src={g.foto_capa_url} alt="" loading="lazy" fallback={<ImageIcon size={28} />} />
              <span className="gal-card__badges">
                {video && (
                  <span className="gal-badge gal-badge--video" title="Galeria de vídeo">
                    <VideoIcon size={12} /> Galeria de vídeo
                  </span>
                )}
                <span className="gal-badge">{galleryCategoryLabel(g.categoria)}</span>
                {sending > 0 && (
                  <span className="gal-badge gal-badge--upload" title={`${sending} enviando`}>
                    <span className="spinner spinner--xs" /> {sending}
                  </span>
                )}
              </span>
            </span>
            <span className="gal-card__body">
              <span className="gal-card__name">{g.nome}</span>
              {g.turma_nome && <span className="gal-card__class">{g.turma_nome}</span>}
              <span className="gal-card__meta">
                {plural(fotos, "foto")}
                {faces !== 0 && <> · {plural(faces, "face")}</>}
              </span>
            </span>
          </button>
        );
      })}
    </CardGridHome>
  );
}
