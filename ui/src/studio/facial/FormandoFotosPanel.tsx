// The photos the separation gave one graduate: a new reading within the daily limit, deleting all
// of them, and the link editor.
import { useCallback, useEffect, useRef, useState } from "react";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { CloseIcon, DeleteIcon, EditIcon, RefreshIcon, UserIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { deleteGraduatePhotos, listGraduatePhotos, requestGraduateRereading, type ApiRecord } from "../api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { photoImage, type GalleryPhoto } from "../galerias/photoList";
import { EditarVinculosPanel } from "./EditarVinculosPanel";
import { PanelFrame, type DisplayForm } from "./PanelFrame";
import { isRunningStatus, num } from "./status";
import "./facial.css";

export const GRADUATE_PAGE = 24;
export const DEFAULT_READINGS_LIMIT = 3;
export type { DisplayForm };

export interface FormandoFotosPanelProps {
  galeriaId: number;
  formandoId: number | string;
  usuarioId: number | string;
  nome: string;
  leiturasRestantes?: number | null;
  leiturasLimite?: number | null;
  onClose: () => void;
  onChanged: () => void;
  onOpenEditVinculos?: () => void;
  /** Told the remaining re-readings after each one, so that a rebuilt panel keeps the count. */
  onReadingsLeft?: (left: number) => void;
  display?: DisplayForm;
}

export function FormandoFotosPanel({
  galeriaId,
  formandoId,
  usuarioId,
  nome,
  leiturasRestantes,
  leiturasLimite,
  onClose,
  onChanged,
  onOpenEditVinculos,
  onReadingsLeft,
  display = "overlay",
}: FormandoFotosPanelProps) {
  const { notify } = useToast();
  const limit = leiturasLimite ?? DEFAULT_READINGS_LIMIT;
  const [remaining, setRemaining] = useState(leiturasRestantes ?? limit);
  const [fotos, setFotos] = useState<GalleryPhoto[]>([]);
  const [answer, setAnswer] = useState<ApiRecord | null>(null);
  const [loading, setLoading] = useState(true);
  const [more, setMore] = useState(false);
  const [rereading, setRereading] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [editing, setEditing] = useState(false);
  const live = useRef(true);
  const moreRef = useRef(false);

  const loadPage = useCallback(
    async (page: number) => {
      const res = await listGraduatePhotos(galeriaId, formandoId, page, GRADUATE_PAGE);
      if (!live.current) return;
      const list = (Array.isArray(res?.fotos) ? res.fotos : []) as GalleryPhoto[];
      setFotos((prev) => (page === 1 ? list : [...prev, ...list]));
      setAnswer(res ?? null);
    },
    [galeriaId, formandoId],
  );

  const reloadFirst = useCallback(() => {
    setLoading(true);
    return loadPage(1)
      .catch((err) => {
        if (live.current) notify(errorMessage(err, "Erro ao carregar fotos"), "error");
      })
      .finally(() => {
        if (live.current) setLoading(false);
      });
  }, [loadPage, notify]);

  useEffect(() => {
    live.current = true;
    void reloadFirst();
    return () => {
      live.current = false;
    };
  }, [reloadFirst]);

  const pagination = (answer?.pagination ?? {}) as ApiRecord;
  const formando = (answer?.formando ?? {}) as ApiRecord;
  const separacao = (formando.separacao ?? {}) as ApiRecord;
  const total = num(pagination.total);
  const runningSep = isRunningStatus(separacao.status);
  const exhausted = remaining <= 0;

  const loadMore = async () => {
    if (moreRef.current) return;
    moreRef.current = true;
    setMore(true);
    try {
      await loadPage(num(pagination.page) + 1);
    } catch (err) {
      if (live.current) notify(errorMessage(err, "Erro ao carregar mais"), "error");
    } finally {
      moreRef.current = false;
      if (live.current) setMore(false);
    }
  };

  const reread = async () => {
    setRereading(true);
    try {
      const res = await requestGraduateRereading(galeriaId, usuarioId);
      const left = num(res?.leituras_restantes);
      if (!live.current) return;
      setRemaining(left);
      onReadingsLeft?.(left);
      notify(`Nova leitura enfileirada. Restam ${left} hoje para este formando.`, "success");
      onChanged();
      void reloadFirst();
    } catch (err) {
      if (live.current) notify(errorMessage(err, "Não foi possível efetuar a leitura."), "error");
    } finally {
      if (live.current) setRereading(false);
    }
  };

  const openLinks = () => {
    if (onOpenEditVinculos) onOpenEditVinculos();
    else setEditing(true);
  };

  const rereadButton = (
    <button
      type="button"
      className="btn btn--ghost btn--sm"
      disabled={rereading || runningSep || exhausted}
      title={
        runningSep
          ? "Aguarde a leitura atual concluir"
          : exhausted
            ? `Limite de ${limit} leituras por dia atingido`
            : "Reprocessa o reconhecimento facial deste formando"
      }
      onClick={() => void reread()}
    >
      <RefreshIcon size={14} /> Efetuar nova leitura{" "}
      <span
        className={`pill ${remaining <= 0 ? "pill--err" : "pill--muted"}`}
        data-testid="leituras-badge"
      >{`${remaining}/${limit}`}</span>
    </button>
  );
  const linksButton = (
    <button type="button" className="btn btn--ghost btn--sm" onClick={openLinks}>
      <EditIcon size={14} /> Editar vínculos
    </button>
  );
  const face = (formando.foto_facial_url || formando.foto_perfil_url || null) as string | null;

  return (
    <PanelFrame display={display} label={`Fotos · ${nome}`} onClose={onClose}>
      <div className="fpanel__head">
        {face ? (
          <ImageWithFallback src={face} alt={nome} className="fpanel__avatar" fallback={<UserIcon size={20} />} />
        ) : (
          <span className="fpanel__avatar fpanel__avatar--empty" />
        )}
        <div className="fpanel__who">
          <b>{nome}</b>
          <span data-testid="formando-total">{`${total} foto${total !== 1 ? "s" : ""} encontrada${total !== 1 ? "s" : ""}`}</span>
        </div>
        <button type="button" className="icon-btn icon-btn--xs" aria-label="Fechar" title="Fechar" onClick={onClose}>
          <CloseIcon size={16} />
        </button>
      </div>
      <div className="fpanel__body">
        {loading && fotos.length === 0 ? (
          <div className="fpanel__grid">
            {Array.from({ length: 8 }, (_, i) => (
              <div key={i} className="fpanel__photo skeleton" />
            ))}
          </div>
        ) : fotos.length === 0 ? (
          <div className="empty-state">
            <div className="empty-state__title">Nenhuma foto atribuída</div>
            <div className="empty-state__text">
              A separação facial ainda não encontrou fotos deste formando. Você pode efetuar uma nova leitura ou
              vincular fotos manualmente.
            </div>
            <div className="fpanel__empty-actions">
              {rereadButton}
              {linksButton}
            </div>
          </div>
        ) : (
          <>
            <div className="fpanel__grid">
              {fotos.map((f) => (
                <button
                  type="button"
                  key={f.id}
                  className="fpanel__photo"
                  title="Abrir preview em alta"
                  data-testid="formando-foto"
                  onClick={() => void openPhotoPreviewForPhoto(f)}
                >
                  <ImageWithFallback src={photoImage(f) || null} alt={f.nome_original ?? ""} loading="lazy" />
                </button>
              ))}
            </div>
            {pagination.hasNext === true && (
              <button type="button" className="btn btn--ghost btn--sm" disabled={more} onClick={() => void loadMore()}>
                Carregar mais
              </button>
            )}
          </>
        )}
      </div>
      <div className="fpanel__foot">
        {total > 0 && (
          <button
            type="button"
            className="btn btn--danger-ghost btn--sm"
            title="Excluir todas as fotos deste formando da galeria e do armazenamento"
            onClick={() => setConfirmDelete(true)}
          >
            <DeleteIcon size={14} /> Excluir fotos
          </button>
        )}
        {linksButton}
        {rereadButton}
        <span className="fcard__spacer" />
        <button type="button" className="btn btn--ghost btn--sm" onClick={onClose}>
          Fechar
        </button>
      </div>
      {confirmDelete && (
        <ConfirmModal
          title="Excluir todas as fotos do formando?"
          danger
          requireText="EXCLUIR"
          confirmLabel="Excluir fotos"
          message={
            <>
              As <b>{total}</b> foto{total !== 1 ? "s" : ""} vinculada{total !== 1 ? "s" : ""} a <b>{nome}</b> serão
              removidas da galeria <b>e do armazenamento (S3)</b>. Fotos de grupo em que outros formandos aparecem
              também serão apagadas para todos. Esta ação é irreversível.
            </>
          }
          onClose={() => setConfirmDelete(false)}
          onConfirm={async () => {
            const res = await deleteGraduatePhotos(galeriaId, formandoId);
            setConfirmDelete(false);
            notify(`${num(res?.deleted)} foto(s) de ${nome} excluída(s) da galeria e do armazenamento.`, "success");
            onChanged();
            onClose();
          }}
        />
      )}
      {editing && (
        <EditarVinculosPanel
          galeriaId={galeriaId}
          usuarioId={usuarioId}
          nome={nome}
          onClose={() => setEditing(false)}
          onSaved={() => {
            onChanged();
            void reloadFirst();
          }}
        />
      )}
    </PanelFrame>
  );
}
