// Assigns photos without a detected face to one graduate of the class, by hand.
import { useMemo, useState } from "react";
import { createPortal } from "react-dom";
import { openPhotoPreviewForPhoto } from "../../platform/preview";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatDate, initialsOf } from "../../platform/ui/format";
import { CloseIcon, ShowIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { assignPhotosManually } from "../api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { photoImage, type GalleryPhoto } from "../galerias/photoList";

export interface ClassGraduate {
  id: number;
  nome?: string | null;
  email?: string | null;
  qtd_fotos_galeria?: number | null;
  tem_facial?: boolean | null;
}

export function filterGraduates(list: readonly ClassGraduate[], text: string): ClassGraduate[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((g) => (g.nome ?? "").toLowerCase().includes(q) || (g.email ?? "").toLowerCase().includes(q));
}

export interface VincularFormandoModalProps {
  galeriaId: number;
  fotos: GalleryPhoto[];
  formandos: ClassGraduate[];
  onClose: () => void;
  onVinculado: (fotoIds: number[], formando: ClassGraduate) => void;
}

export function VincularFormandoModal({
  galeriaId,
  fotos,
  formandos,
  onClose,
  onVinculado,
}: VincularFormandoModalProps) {
  const { notify } = useToast();
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<ClassGraduate | null>(null);
  const [saving, setSaving] = useState(false);
  const shown = useMemo(() => filterGraduates(formandos, search), [formandos, search]);
  const n = fotos.length;
  const first = fotos[0];

  const save = async () => {
    if (!chosen) return;
    setSaving(true);
    try {
      const ids = fotos.map((f) => f.id);
      await assignPhotosManually(galeriaId, ids, [chosen.id]);
      const nome = chosen.nome || "formando";
      notify(n === 1 ? `Foto vinculada a ${nome}` : `${n} fotos vinculadas a ${nome}`, "success");
      onVinculado(ids, chosen);
    } catch (err) {
      notify(errorMessage(err, "Erro ao vincular foto"), "error");
      setSaving(false);
    }
  };

  const title = n === 1 ? "Vincular foto a formando" : `Vincular ${n} fotos a formando`;
  return createPortal(
    <div className="modal-overlay" onClick={() => !saving && onClose()}>
      <div
        className="modal vinc"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{title}</h3>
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
        <div className="modal__body vinc__body">
          {first && (
            <div className="vinc__preview">
              <div className="vinc__thumb">
                <ImageWithFallback src={photoImage(first) || null} alt={first.nome_original ?? ""} />
                <button
                  type="button"
                  className="icon-btn icon-btn--xs"
                  title="Abrir preview em alta"
                  onClick={() => void openPhotoPreviewForPhoto(first)}
                >
                  <ShowIcon size={14} />
                </button>
                {n > 1 && <span className="pill pill--info">{`+${n - 1}`}</span>}
              </div>
              <div className="vinc__info">
                <b>{first.nome_original || first.nome_arquivo || "Sem nome"}</b>
                <span>
                  {String(first.formato ?? "").toUpperCase()} {formatDate(first.created_at ?? null)}
                </span>
                <p className="fcard__note">
                  {n === 1
                    ? "Selecione o formando que deve receber esta foto na pré-seleção."
                    : `Selecione o formando que deve receber estas ${n} fotos na pré-seleção.`}
                </p>
              </div>
            </div>
          )}
          <input
            className="input"
            type="search"
            placeholder="Buscar formando…"
            autoFocus
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="vinc__list" role="listbox" aria-label="Formandos">
            {shown.length === 0 ? (
              <p className="fcard__note">Nenhum formando encontrado.</p>
            ) : (
              shown.map((g) => {
                const q = Number(g.qtd_fotos_galeria) || 0;
                return (
                  <button
                    type="button"
                    role="option"
                    aria-selected={chosen?.id === g.id}
                    key={g.id}
                    className={`vinc__row${chosen?.id === g.id ? " is-active" : ""}`}
                    onClick={() => setChosen(g)}
                  >
                    <span className="vinc__initials">{initialsOf(g.nome ?? "")}</span>
                    <span className="vinc__name">{g.nome || "Formando"}</span>
                    <span className="vinc__meta">{`${q} foto${q !== 1 ? "s" : ""}${g.tem_facial === false ? " · sem facial" : ""}`}</span>
                  </button>
                );
              })
            )}
          </div>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" disabled={saving} onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="btn btn--primary" disabled={!chosen || saving} onClick={() => void save()}>
            {saving ? <span className="spinner spinner--xs" /> : "Vincular à pré-seleção"}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
