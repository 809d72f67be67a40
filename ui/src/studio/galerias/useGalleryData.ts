// What the gallery workspace loads from the backend: the gallery itself, the storage in use, one
// page of its photos and the index of every photo's names (which gates the upload area). Each is
// reloaded on demand; an answer for a load that was replaced never reaches the screen.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { isAbortError } from "../../platform/api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { useToast } from "../../platform/ui/Toast";
import { useResource, type Resource } from "../../platform/ui/useResource";
import {
  getGallery,
  getGalleryPhotoIndex,
  getStorageStatus,
  listGalleryPhotos,
  type Galeria,
  type StorageStatus,
} from "../api";
import type { GalleryPhoto, IndexedPhoto } from "./photoList";

export const GALLERY_PAGE_SIZE = 40;

export const INDEX_FAILED_TEXT = "Não foi possível verificar as fotos já existentes na galeria.";

export interface PageInfo {
  page: number;
  totalPages: number;
  total: number;
}

export type IndexState =
  { status: "loading" } | { status: "ok"; fotos: IndexedPhoto[] } | { status: "error"; message: string };

interface PhotoPage {
  fotos: GalleryPhoto[];
  pagination: PageInfo | null;
  /** The page shown: the one the backend answered, else the one asked for. */
  page: number;
}

/** Page `n` of the gallery's photos; a page past the end (after deletions) gives the new last page. */
async function fetchPhotoPage(id: number, n: number): Promise<PhotoPage> {
  const read = (answer: { pagination?: unknown; fotos?: unknown } | null | undefined) => ({
    pg: (answer?.pagination ?? null) as PageInfo | null,
    fotos: (Array.isArray(answer?.fotos) ? answer.fotos : []) as GalleryPhoto[],
  });
  let { pg, fotos } = read(await listGalleryPhotos(id, n, GALLERY_PAGE_SIZE, "recent"));
  if (fotos.length === 0 && pg && pg.totalPages >= 1 && n > pg.totalPages) {
    ({ pg, fotos } = read(await listGalleryPhotos(id, pg.totalPages, GALLERY_PAGE_SIZE, "recent")));
  }
  return { fotos, pagination: pg, page: pg?.page ?? n };
}

/** Toasts each failure of a load (a load that starts again clears the last one). */
function useFailureToast(error: unknown, fallback: string) {
  const { notify } = useToast();
  useEffect(() => {
    if (error && !isAbortError(error)) notify(errorMessage(error, fallback), "error");
  }, [error, fallback, notify]);
}

export interface GalleryData {
  galeria: Galeria | null;
  setGaleria: Resource<Galeria | null>["setData"];
  storage: StorageStatus | null;
  photos: GalleryPhoto[];
  pagination: PageInfo | null;
  page: number;
  photosLoading: boolean;
  index: IndexState;
  reloadGallery: () => void;
  reloadIndex: () => void;
  /** Shows page `n`; `scroll` brings the photos' heading into view once it arrives. */
  showPage: (n: number, scroll?: boolean) => void;
  reloadPage: () => void;
}

export function useGalleryData(galeriaId: number, headingRef: RefObject<HTMLElement>): GalleryData {
  // a gallery answer without a record keeps the one shown
  const shown = useRef<Galeria | null>(null);
  const gallery = useResource(async () => (await getGallery(galeriaId)) || shown.current, [galeriaId], {
    initial: null,
  });
  shown.current = gallery.data;
  useFailureToast(gallery.error, "Erro ao carregar galeria");

  const storage = useResource(async () => (await getStorageStatus()) ?? null, [], { initial: null });

  const [wanted, setWanted] = useState({ page: 1, scroll: false });
  const photos = useResource(
    async (signal) => {
      const answer = await fetchPhotoPage(galeriaId, wanted.page);
      if (wanted.scroll && !signal.aborted)
        headingRef.current?.scrollIntoView?.({ behavior: "smooth", block: "start" });
      return answer;
    },
    [galeriaId, wanted],
    { initial: { fotos: [], pagination: null, page: 1 } },
  );
  useFailureToast(photos.error, "Erro ao carregar fotos");
  const pageRef = useRef(photos.data.page);
  pageRef.current = photos.data.page;

  const names = useResource(
    async (signal) => (await getGalleryPhotoIndex(galeriaId, signal)) as unknown as IndexedPhoto[],
    [galeriaId],
    { initial: [], keepPrevious: false },
  );
  useFailureToast(names.error, INDEX_FAILED_TEXT);
  const index = useMemo<IndexState>(
    () =>
      names.loading || isAbortError(names.error)
        ? { status: "loading" }
        : names.error
          ? { status: "error", message: errorMessage(names.error, INDEX_FAILED_TEXT) }
          : { status: "ok", fotos: names.data },
    [names.loading, names.error, names.data],
  );

  const showPage = useCallback((n: number, scroll = false) => setWanted({ page: n, scroll }), []);
  const reloadPage = useCallback(() => setWanted({ page: pageRef.current, scroll: false }), []);

  return {
    galeria: gallery.data,
    setGaleria: gallery.setData,
    storage: storage.data,
    photos: photos.data.fotos,
    pagination: photos.data.pagination,
    page: photos.data.page,
    photosLoading: photos.loading,
    index,
    reloadGallery: gallery.reload,
    reloadIndex: names.reload,
    showPage,
    reloadPage,
  };
}
