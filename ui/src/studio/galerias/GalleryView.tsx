// The workspace of one gallery: header with statistics and storage, the facial cards, the upload
// area behind the name check, and the paged photo grid with cover, preview and delete.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isAbortError } from "../../platform/api";
import { openEditGalleryWindow, openLtvUploadWindow } from "../../platform/childwindows/openers";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { onGalleryUpdated, onPhotoRemoved } from "../../platform/events";
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatBytes } from "../../platform/ui/format";
import {
  DeleteIcon,
  DownloadIcon,
  EditIcon,
  ImageIcon,
  ScanImageIcon,
  SearchIcon,
  ShowIcon,
  StarIcon,
  VideoIcon,
} from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import {
  deleteAllGalleryPhotos,
  deleteGallery,
  galleryCategoryLabel,
  getGallery,
  getGalleryPhotoIndex,
  getStorageStatus,
  isVideoCategory,
  listGalleryPhotos,
  setGalleryCover,
  storageProviderLabel,
  type Galeria,
  type StorageStatus,
} from "../api";
import { FacialCard } from "../facial/FacialCard";
import { SeparacaoCard } from "../facial/SeparacaoCard";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { Pagination } from "../Pagination";
import { DuplicadasModal } from "./DuplicadasModal";
import {
  deletePhotoByProvider,
  saveTextFile,
  UploadDropzone,
  useGalleryUploads,
  type DropItem,
  type UploadTarget,
} from "./engine";
import { EditarGaleriaModal } from "./GaleriaForm";
import {
  buildPhotosCsv,
  csvFileName,
  nameIndexOf,
  photoImage,
  photoName,
  type GalleryPhoto,
  type IndexedPhoto,
} from "./photoList";
import { SameNameDialog } from "./SameNameDialog";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import "./gallery.css";

export const GALLERY_PAGE_SIZE = 40;

interface PageInfo {
  page: number;
  totalPages: number;
  total: number;
}

type IndexState =
  { status: "loading" } | { status: "ok"; fotos: IndexedPhoto[] } | { status: "error"; message: string };

export const INDEX_FAILED_TEXT = "Não foi possível verificar as fotos já existentes na galeria.";

export interface GalleryViewProps {
  galeriaId: number;
  onChanged: () => void;
  onDeleted: () => void;
}

export function GalleryView({ galeriaId, onChanged, onDeleted }: GalleryViewProps) {
  const { notify } = useToast();
  const { addFiles, lastUploaded } = useGalleryUploads();
  const [galeria, setGaleria] = useState<Galeria | null>(null);
  const [photos, setPhotos] = useState<GalleryPhoto[]>([]);
  const [pagination, setPagination] = useState<PageInfo | null>(null);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [busyPhoto, setBusyPhoto] = useState<number | null>(null);
  const [askDelete, setAskDelete] = useState<number | null>(null);
  const [storage, setStorage] = useState<StorageStatus | null>(null);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [confirmBulk, setConfirmBulk] = useState(false);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [index, setIndex] = useState<IndexState>({ status: "loading" });
  const [held, setHeld] = useState<{ items: DropItem[]; dropped: number } | null>(null);
  const [editing, setEditing] = useState(false);
  const [deletingGallery, setDeletingGallery] = useState(false);
  const [deletingAll, setDeletingAll] = useState(false);
  const [showDuplicates, setShowDuplicates] = useState(false);
  const [exporting, setExporting] = useState(false);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const indexAbort = useRef<AbortController | null>(null);
  const live = useRef(true);
  const current = useRef(galeriaId);
  current.current = galeriaId;
  const pageRef = useRef(1);
  pageRef.current = page;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      indexAbort.current?.abort();
    };
  }, []);

  const still = useCallback((id: number) => live.current && current.current === id, []);

  const loadGallery = useCallback(() => {
    const id = galeriaId;
    return getGallery(id).then(
      (g) => {
        if (still(id) && g) setGaleria(g);
      },
      (err) => {
        if (still(id)) notify(errorMessage(err, "Erro ao carregar galeria"), "error");
      },
    );
  }, [galeriaId, notify, still]);

  const loadPage = useCallback(
    async (n: number, scroll = false) => {
      const id = galeriaId;
      setLoading(true);
      setSelected(new Set());
      setConfirmBulk(false);
      try {
        let answer = await listGalleryPhotos(id, n, GALLERY_PAGE_SIZE, "recent");
        let pg = (answer?.pagination ?? null) as PageInfo | null;
        let fotos = (Array.isArray(answer?.fotos) ? answer.fotos : []) as GalleryPhoto[];
        if (fotos.length === 0 && pg && pg.totalPages >= 1 && n > pg.totalPages) {
          answer = await listGalleryPhotos(id, pg.totalPages, GALLERY_PAGE_SIZE, "recent");
          pg = (answer?.pagination ?? null) as PageInfo | null;
          fotos = (Array.isArray(answer?.fotos) ? answer.fotos : []) as GalleryPhoto[];
        }
        if (!still(id)) return;
        setPhotos(fotos);
        setPagination(pg);
        setPage(pg?.page ?? n);
        if (scroll) headingRef.current?.scrollIntoView?.({ behavior: "smooth", block: "start" });
      } catch (err) {
        if (still(id)) notify(errorMessage(err, "Erro ao carregar fotos"), "error");
      } finally {
        if (still(id)) setLoading(false);
      }
    },
    [galeriaId, notify, still],
  );

  const loadIndex = useCallback(() => {
    const id = galeriaId;
    indexAbort.current?.abort();
    const ctl = new AbortController();
    indexAbort.current = ctl;
    setIndex({ status: "loading" });
    getGalleryPhotoIndex(id, ctl.signal).then(
      (fotos) => {
        if (still(id) && !ctl.signal.aborted) setIndex({ status: "ok", fotos: fotos as unknown as IndexedPhoto[] });
      },
      (err) => {
        if (ctl.signal.aborted || isAbortError(err) || !still(id)) return;
        const message = errorMessage(err, INDEX_FAILED_TEXT);
        setIndex({ status: "error", message });
        notify(message, "error");
      },
    );
  }, [galeriaId, notify, still]);

  useEffect(() => {
    getStorageStatus().then(
      (s) => live.current && setStorage(s ?? null),
      () => {},
    );
  }, []);

  useEffect(() => {
    setGaleria(null);
    setPhotos([]);
    setPagination(null);
    setPage(1);
    setHeld(null);
    void loadGallery();
    void loadPage(1);
    loadIndex();
  }, [loadGallery, loadPage, loadIndex]);

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "gallery" && Number(lastUploaded.id) === galeriaId ? lastUploaded.ts : null;
  const seenTs = useRef<number | null>(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === seenTs.current) return;
    seenTs.current = uploadedTs;
    void loadGallery();
    void loadPage(1);
    loadIndex();
  }, [uploadedTs, loadGallery, loadPage, loadIndex]);

  useWindowEvent(
    onGalleryUpdated,
    (p) => {
      if (p.id !== galeriaId) return;
      void loadGallery();
      onChanged();
    },
    [galeriaId],
  );
  useWindowEvent(
    onPhotoRemoved,
    (p) => {
      if (Number(p.galeriaId) !== galeriaId) return;
      void loadPage(pageRef.current);
      void loadGallery();
      onChanged();
    },
    [galeriaId],
  );

  const fallbackProvider = (galeria?.storage_provider_type as string | undefined) || storage?.activeProvider || "local";
  const names = useMemo(() => nameIndexOf(index.status === "ok" ? index.fotos : []), [index]);
  const total = pagination?.total ?? galeria?.qtd_fotos ?? 0;
  const video = isVideoCategory(galeria?.categoria);
  const nome = galeria?.nome || `Galeria ${galeriaId}`;
  const target: UploadTarget = { kind: "gallery", id: galeriaId, nome };

  const goTo = (n: number) => {
    if (n < 1 || (pagination && n > pagination.totalPages) || n === page) return;
    void loadPage(n, true);
  };

  const toggle = (id: number) => {
    setConfirmBulk(false);
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };

  const deleteOne = async (photo: GalleryPhoto) => {
    setAskDelete(null);
    setBusyPhoto(photo.id);
    try {
      await deletePhotoByProvider(photo, fallbackProvider);
      notify("Foto excluída", "success");
      void loadPage(pageRef.current);
      loadIndex();
    } catch (err) {
      notify(errorMessage(err, "Erro ao excluir"), "error");
    } finally {
      if (live.current) setBusyPhoto(null);
    }
  };

  const deleteSelected = async () => {
    const chosen = photos.filter((p) => selected.has(p.id));
    setBulkBusy(true);
    let ok = 0;
    let failed = 0;
    for (const p of chosen) {
      try {
        await deletePhotoByProvider(p, fallbackProvider);
        ok += 1;
      } catch {
        failed += 1;
      }
    }
    if (!live.current) return;
    setBulkBusy(false);
    setConfirmBulk(false);
    if (ok > 0) notify(`${ok} foto${ok !== 1 ? "s" : ""} excluída${ok !== 1 ? "s" : ""}`, "success");
    if (failed > 0) notify(`${failed} não puderam ser excluídas`, "error");
    void loadGallery();
    void loadPage(pageRef.current);
    loadIndex();
  };

  const setCover = async (photo: GalleryPhoto) => {
    setBusyPhoto(photo.id);
    try {
      await setGalleryCover(galeriaId, photo.id);
      setGaleria((g) => (g ? { ...g, foto_capa_url: photo.url_medium || photo.url_original || g.foto_capa_url } : g));
      notify("Foto de capa atualizada", "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao definir capa"), "error");
    } finally {
      if (live.current) setBusyPhoto(null);
    }
  };

  const exportCsv = async () => {
    if (index.status === "error") {
      notify(index.message, "error");
      return;
    }
    const rows = index.status === "ok" && index.fotos.length > 0 ? index.fotos : photos;
    if (rows.length === 0) {
      notify("Não há fotos nesta galeria para exportar.", "info");
      return;
    }
    setExporting(true);
    try {
      const saved = await saveTextFile(csvFileName(galeria?.nome), buildPhotosCsv(rows), "csv");
      if (saved) notify(`${rows.length} foto(s) exportada(s) para planilha.`, "success");
    } catch (err) {
      notify(errorMessage(err, "Falha ao exportar a planilha."), "error");
    } finally {
      if (live.current) setExporting(false);
    }
  };

  const edit = async () => {
    if (!galeria) return;
    if (!(await openEditGalleryWindow({ id: galeria.id, nome: galeria.nome }))) setEditing(true);
  };

  const replaceHeld = () => {
    if (!held) return;
    const items = held.items.map((it) => {
      const refs = names.byName.get(it.name.toLowerCase());
      return refs && refs.length ? { ...it, meta: { ...(it.meta ?? {}), replaceFotos: refs } } : it;
    });
    setHeld(null);
    addFiles(target, items);
  };

  const afterDuplicates = () => {
    void loadGallery();
    void loadPage(pageRef.current);
    loadIndex();
    onChanged();
  };

  const storageLabel = storage ? storageProviderLabel(storage) : null;
  const noPhotos = total <= 0;

  return (
    <div className="gview">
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
            <button
              type="button"
              className="icon-btn"
              title="Editar galeria"
              aria-label="Editar galeria"
              onClick={() => void edit()}
            >
              <EditIcon size={18} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title="Localizar duplicadas"
              aria-label="Localizar duplicadas"
              disabled={noPhotos}
              onClick={() => setShowDuplicates(true)}
            >
              <SearchIcon size={18} />
            </button>
            <button
              type="button"
              className="icon-btn"
              title={exporting ? "Exportando…" : "Exportar Excel"}
              aria-label="Exportar Excel"
              disabled={noPhotos || exporting}
              onClick={() => void exportCsv()}
            >
              <DownloadIcon size={18} />
            </button>
            <button
              type="button"
              className="icon-btn icon-btn--danger"
              title="Excluir todas as fotos"
              aria-label="Excluir todas as fotos"
              disabled={noPhotos}
              onClick={() => setDeletingAll(true)}
            >
              <ImageIcon size={18} />
            </button>
            <button
              type="button"
              className="icon-btn icon-btn--danger"
              title="Excluir galeria"
              aria-label="Excluir galeria"
              onClick={() => setDeletingGallery(true)}
            >
              <DeleteIcon size={18} />
            </button>
          </div>
        )}
      </header>

      {galeria && isOn(galeria.reconhecimento_facial_ativo) && (
        <div className="gview__facial">
          <FacialCard galeriaId={galeriaId} embedded />
          <SeparacaoCard galeriaId={galeriaId} embedded />
        </div>
      )}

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
            <button type="button" className="btn btn--ghost btn--sm" onClick={loadIndex}>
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
            existingNames={names.existingNames}
            onDuplicates={(items, dropped) => setHeld({ items, dropped })}
            allowOriginalSemProcessamento
          />
        )}
      </section>

      <section className="gview__photos">
        <div className="gview__photos-head">
          <h3 ref={headingRef} className="gview__photos-title">
            Fotos enviadas {total > 0 ? `(${total})` : ""}
          </h3>
          {photos.length > 0 && (
            <div className="gview__tools">
              {confirmBulk ? (
                <>
                  <span>{`Excluir ${selected.size} foto(s)?`}</span>
                  <button
                    type="button"
                    className="btn btn--ghost btn--sm"
                    disabled={bulkBusy}
                    onClick={() => setConfirmBulk(false)}
                  >
                    Cancelar
                  </button>
                  <button
                    type="button"
                    className="btn btn--danger btn--sm"
                    disabled={bulkBusy}
                    onClick={() => void deleteSelected()}
                  >
                    {bulkBusy ? <span className="spinner spinner--xs" /> : "Confirmar exclusão"}
                  </button>
                </>
              ) : selected.size === 0 ? (
                <button
                  type="button"
                  className="btn btn--ghost btn--sm"
                  onClick={() => setSelected(new Set(photos.map((p) => p.id)))}
                >
                  Selecionar página
                </button>
              ) : (
                <>
                  <span>{`${selected.size} selecionada(s)`}</span>
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => setSelected(new Set())}>
                    Limpar
                  </button>
                  <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => setConfirmBulk(true)}>
                    Excluir
                  </button>
                </>
              )}
            </div>
          )}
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
            {photos.map((p) => {
              const isSel = selected.has(p.id);
              const busy = busyPhoto === p.id;
              return (
                <div
                  key={p.id}
                  className={`gview__card${isSel ? " is-selected" : ""}`}
                  data-testid="galeria-foto"
                  onClick={() => toggle(p.id)}
                >
                  <div className="gview__thumb">
                    <ImageWithFallback src={photoImage(p) || null} alt={photoName(p)} loading="lazy" />
                    <input
                      type="checkbox"
                      className="gview__check"
                      checked={isSel}
                      title={isSel ? "Desmarcar" : "Selecionar"}
                      aria-label={isSel ? "Desmarcar" : "Selecionar"}
                      onClick={(e) => e.stopPropagation()}
                      onChange={() => toggle(p.id)}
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
                    {askDelete === p.id ? (
                      <span className="gview__ask">
                        Excluir?
                        <button type="button" className="link-btn link-btn--danger" onClick={() => void deleteOne(p)}>
                          Sim
                        </button>
                        <button type="button" className="link-btn" onClick={() => setAskDelete(null)}>
                          Não
                        </button>
                      </span>
                    ) : (
                      <span className="gview__card-actions">
                        <button
                          type="button"
                          className="icon-btn icon-btn--xs"
                          title="Abrir preview em alta"
                          aria-label="Abrir preview em alta"
                          onClick={() => void openPhotoPreviewForPhoto(p)}
                        >
                          <ShowIcon size={14} />
                        </button>
                        <button
                          type="button"
                          className="icon-btn icon-btn--xs"
                          title="Definir como capa"
                          aria-label="Definir como capa"
                          disabled={busy}
                          onClick={() => void setCover(p)}
                        >
                          <StarIcon size={14} />
                        </button>
                        <button
                          type="button"
                          className="icon-btn icon-btn--xs icon-btn--danger"
                          title="Excluir foto"
                          aria-label="Excluir foto"
                          disabled={busy}
                          onClick={() => setAskDelete(p.id)}
                        >
                          {busy ? <span className="spinner spinner--xs" /> : <DeleteIcon size={14} />}
                        </button>
                      </span>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        )}
        {pagination && (
          <div className="gview__pager">
            <span data-testid="galeria-pagina">{`Página ${pagination.page} de ${pagination.totalPages} · ${pagination.total} foto${pagination.total !== 1 ? "s" : ""}`}</span>
            <Pagination page={page} pageCount={pagination.totalPages} onPage={goTo} disabled={loading} />
          </div>
        )}
      </section>

      {held && (
        <SameNameDialog
          names={held.items.map((it) => it.name)}
          dropped={held.dropped}
          onIgnore={() => setHeld(null)}
          onReplace={replaceHeld}
        />
      )}

      {deletingAll && (
        <ConfirmModal
          title="Excluir TODAS as fotos?"
          danger
          requireText="EXCLUIR"
          confirmLabel="Sim, excluir todas"
          message={
            <>
              <p>{`Esta ação vai remover ${total} foto(s) desta galeria:`}</p>
              <ul>
                <li>Os arquivos serão removidos do armazenamento (S3/local/nuvem).</li>
                <li>Os dados de reconhecimento facial serão apagados.</li>
                <li>A foto de capa será removida.</li>
              </ul>
              <p>Esta ação não pode ser desfeita.</p>
            </>
          }
          onClose={() => setDeletingAll(false)}
          onConfirm={async () => {
            const answer = (await deleteAllGalleryPhotos(galeriaId)) as { message?: string; deleted?: number } | null;
            setDeletingAll(false);
            notify(answer?.message || `${answer?.deleted ?? 0} foto(s) excluída(s)`, "success");
            void loadGallery();
            void loadPage(1);
            loadIndex();
            onChanged();
          }}
        />
      )}

      {deletingGallery && (
        <ConfirmModal
          title="Excluir galeria?"
          danger
          confirmLabel="Sim, excluir"
          message={
            <>
              Deseja realmente excluir a galeria <b>{nome}</b>? Todas as fotos serão excluídas permanentemente. Esta
              ação não pode ser desfeita.
            </>
          }
          onClose={() => setDeletingGallery(false)}
          onConfirm={async () => {
            await deleteGallery(galeriaId);
            notify("Galeria excluída", "success");
            setDeletingGallery(false);
            onDeleted();
          }}
        />
      )}

      {editing && galeria && (
        <EditarGaleriaModal
          galeria={galeria}
          onClose={() => setEditing(false)}
          onSaved={(g) => {
            if (g) setGaleria(g);
            setEditing(false);
            onChanged();
          }}
        />
      )}

      {showDuplicates && (
        <DuplicadasModal
          galeriaId={galeriaId}
          galeriaNome={nome}
          fallbackProvider={fallbackProvider}
          onClose={() => setShowDuplicates(false)}
          onChanged={afterDuplicates}
        />
      )}
    </div>
  );
}
