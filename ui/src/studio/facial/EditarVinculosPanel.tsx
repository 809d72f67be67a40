// Edits one graduate's photo links by hand: remove linked photos, add photos of the gallery that
// the separation did not give him.
import { useCallback, useEffect, useRef, useState } from "react";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { CloseIcon, ShowIcon, UserIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { listLinkablePhotos, listPhotoLinks, savePhotoLinks, type ApiRecord } from "../api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { photoImage, type GalleryPhoto } from "../galerias/photoList";
import { PanelFrame, type DisplayForm } from "./PanelFrame";
import { num } from "./status";

export const LINKS_PAGE = 40;
export const LINK_SEARCH_DELAY_MS = 300;

/** The foot's summary of the pending change: "+2 −1", "+2", "−1" or "Nenhuma alteração". */
export function linkChangeSummary(add: number, remove: number): string {
  const parts: string[] = [];
  if (add > 0) parts.push(`+${add}`);
  if (remove > 0) parts.push(`\u2212${remove}`);
  return parts.length ? parts.join(" ") : "Nenhuma alteração";
}

interface ListState {
  fotos: GalleryPhoto[];
  page: number;
  hasNext: boolean;
  loading: boolean;
  total: number;
}

const emptyList: ListState = { fotos: [], page: 0, hasNext: false, loading: false, total: 0 };

export interface EditarVinculosPanelProps {
  galeriaId: number;
  usuarioId: number | string;
  nome: string;
  onClose: () => void;
  onSaved: () => void;
  display?: DisplayForm;
}

export function EditarVinculosPanel({
  galeriaId,
  usuarioId,
  nome,
  onClose,
  onSaved,
  display = "overlay",
}: EditarVinculosPanelProps) {
  const { notify } = useToast();
  const [tab, setTab] = useState<"vinculadas" | "adicionar">("vinculadas");
  const [linked, setLinked] = useState<ListState>(emptyList);
  const [addable, setAddable] = useState<ListState>(emptyList);
  const [toRemove, setToRemove] = useState<Set<number>>(new Set());
  const [toAdd, setToAdd] = useState<Set<number>>(new Set());
  const [search, setSearch] = useState("");
  const [semFacial, setSemFacial] = useState(false);
  const [saving, setSaving] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const loadLinked = useCallback(
    async (page: number) => {
      setLinked((l) => ({ ...l, loading: true }));
      try {
        const res = await listPhotoLinks(galeriaId, usuarioId, page, LINKS_PAGE);
        if (!live.current) return;
        const fotos = (Array.isArray(res?.fotos) ? res.fotos : []) as GalleryPhoto[];
        const pg = (res?.pagination ?? {}) as ApiRecord;
        setLinked((l) => ({
          fotos: page === 1 ? fotos : [...l.fotos, ...fotos],
          page,
          hasNext: pg.hasNext === true,
          loading: false,
          total: num(pg.total),
        }));
      } catch (err) {
        if (!live.current) return;
        setLinked((l) => ({ ...l, loading: false }));
        notify(errorMessage(err, "Erro ao carregar fotos vinculadas"), "error");
      }
    },
    [galeriaId, usuarioId, notify],
  );

  const loadAddable = useCallback(
    async (page: number, q: string, onlyNoFace: boolean) => {
      setAddable((l) => ({ ...l, loading: true }));
      try {
        const res = await listLinkablePhotos(galeriaId, usuarioId, {
          page,
          limit: LINKS_PAGE,
          q: q.trim() || undefined,
          semFacial: onlyNoFace,
        });
        if (!live.current) return;
        const fotos = (Array.isArray(res?.fotos) ? res.fotos : []) as GalleryPhoto[];
        const pg = (res?.pagination ?? {}) as ApiRecord;
        setAddable((l) => ({
          fotos: page === 1 ? fotos : [...l.fotos, ...fotos],
          page,
          hasNext: pg.hasNext === true,
          loading: false,
          total: num(pg.total),
        }));
      } catch (err) {
        if (!live.current) return;
        setAddable((l) => ({ ...l, loading: false }));
        notify(errorMessage(err, "Erro ao carregar fotos disponíveis"), "error");
      }
    },
    [galeriaId, usuarioId, notify],
  );

  useEffect(() => {
    void loadLinked(1);
  }, [loadLinked]);

  // the addable photos reload 300 ms after the tab shows or the last change of the filters
  useEffect(() => {
    if (tab !== "adicionar") return;
    const t = setTimeout(() => void loadAddable(1, search, semFacial), LINK_SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [tab, search, semFacial, loadAddable]);

  const flip = (set: Set<number>, id: number) => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  };

  const save = async () => {
    setSaving(true);
    try {
      const res = await savePhotoLinks(galeriaId, usuarioId, { add: [...toAdd], remove: [...toRemove] });
      notify(
        `Vínculos atualizados (+${num(res?.adicionadas)} / -${num(res?.removidas)}). Total: ${num(res?.total_vinculos)}.`,
        "success",
      );
      onSaved();
      onClose();
    } catch (err) {
      if (live.current) {
        notify(errorMessage(err, "Erro ao salvar os vínculos"), "error");
        setSaving(false);
      }
    }
  };

  const list = tab === "vinculadas" ? linked : addable;
  const marks = tab === "vinculadas" ? toRemove : toAdd;
  const changes = toAdd.size + toRemove.size;

  return (
    <PanelFrame display={display} label={`Editar vínculos · ${nome}`} onClose={() => !saving && onClose()}>
      <div className="fpanel__head">
        <span className="fpanel__avatar fpanel__avatar--empty">
          <UserIcon size={18} />
        </span>
        <div className="fpanel__who">
          <b>Editar vínculos</b>
          <span>{nome}</span>
        </div>
        <button
          type="button"
          className="icon-btn icon-btn--xs"
          aria-label="Fechar"
          title="Fechar"
          disabled={saving}
          onClick={onClose}
        >
          <CloseIcon size={16} />
        </button>
      </div>
      <div className="fpanel__tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "vinculadas"}
          className={`chip${tab === "vinculadas" ? " is-active" : ""}`}
          onClick={() => setTab("vinculadas")}
        >
          {`Vinculadas${linked.total > 0 ? ` · ${linked.total}` : ""}`}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === "adicionar"}
          className={`chip${tab === "adicionar" ? " is-active" : ""}`}
          onClick={() => setTab("adicionar")}
        >
          Adicionar fotos
        </button>
      </div>
      <div className="fpanel__body">
        {tab === "vinculadas" ? (
          <p className="fcard__note">
            Toque nas fotos que deseja <b>remover</b> deste formando.
          </p>
        ) : (
          <>
            <p className="fcard__note">
              Toque nas fotos que deseja <b>adicionar</b> a este formando (vínculo manual, sem reconhecimento facial).
            </p>
            <div className="fpanel__filters">
              <input
                className="input"
                type="search"
                placeholder="Buscar por nome do arquivo…"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              <label className="toggle-row">
                <span className="switch">
                  <input type="checkbox" checked={semFacial} onChange={(e) => setSemFacial(e.target.checked)} />
                  <span className="switch__track" />
                </span>
                Apenas sem facial
              </label>
            </div>
          </>
        )}
        {list.fotos.length === 0 ? (
          list.loading ? (
            <span className="spinner spinner--sm" />
          ) : (
            <p className="fcard__note">
              {tab === "vinculadas" ? "Nenhuma foto vinculada." : "Nenhuma foto disponível."}
            </p>
          )
        ) : (
          <div className="fpanel__grid">
            {list.fotos.map((f) => {
              const on = marks.has(f.id);
              const title =
                tab === "vinculadas"
                  ? on
                    ? "Desfazer remoção"
                    : "Marcar para remover"
                  : on
                    ? "Desfazer adição"
                    : "Marcar para adicionar";
              return (
                <div
                  key={f.id}
                  className={`fpanel__photo${on ? (tab === "vinculadas" ? " is-removing" : " is-adding") : ""}`}
                  title={title}
                  aria-pressed={on}
                  role="button"
                  data-testid="vinculo-foto"
                  onClick={() =>
                    tab === "vinculadas" ? setToRemove((s) => flip(s, f.id)) : setToAdd((s) => flip(s, f.id))
                  }
                >
                  <ImageWithFallback src={photoImage(f) || null} alt={f.nome_original ?? ""} loading="lazy" />
                  {tab === "vinculadas" && f.origem === "manual" && (
                    <span className="pill pill--info fpanel__tag">Manual</span>
                  )}
                  <button
                    type="button"
                    className="scard__view"
                    title="Visualizar foto em alta"
                    onClick={(e) => {
                      e.stopPropagation();
                      void openPhotoPreviewForPhoto(f);
                    }}
                  >
                    <ShowIcon size={12} /> Visualizar
                  </button>
                </div>
              );
            })}
          </div>
        )}
        {list.hasNext && (
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={list.loading}
            onClick={() =>
              void (tab === "vinculadas"
                ? loadLinked(linked.page + 1)
                : loadAddable(addable.page + 1, search, semFacial))
            }
          >
            Carregar mais
          </button>
        )}
      </div>
      <div className="fpanel__foot">
        <span className="fpanel__summary" data-testid="vinculos-resumo">
          {linkChangeSummary(toAdd.size, toRemove.size)}
        </span>
        <span className="fcard__spacer" />
        <button type="button" className="btn btn--ghost btn--sm" disabled={saving} onClick={onClose}>
          Cancelar
        </button>
        <button
          type="button"
          className="btn btn--primary btn--sm"
          disabled={saving || changes === 0}
          onClick={() => void save()}
        >
          {saving ? <span className="spinner spinner--xs" /> : "Salvar alterações"}
        </button>
      </div>
    </PanelFrame>
  );
}
