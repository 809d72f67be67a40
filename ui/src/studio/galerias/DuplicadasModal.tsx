// The duplicate-files dialog: photos of a gallery grouped by file name, the oldest of each group
// kept by default and the others marked for deletion.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { isAbortError } from "../../platform/api";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { formatBytes } from "../../platform/ui/format";
import { CloseIcon } from "../../platform/ui/icons";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { findDuplicatePhotos, type ApiRecord } from "../api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { deletePhotoByProvider } from "./engine";
import { photoImage } from "./photoList";
import { IconButton } from "../IconButton";

export const DUPLICATE_GROUPS_STEP = 40;

export interface DupPhoto {
  id: number;
  name: string;
  image: string;
  size: number;
  largura: number | null;
  altura: number | null;
  created: number;
  provider: string | null;
}

export interface DupGroup {
  chave: string;
  nome: string;
  fotos: DupPhoto[];
}

export function toDupGroups(raw: ApiRecord[]): DupGroup[] {
  return raw.map((g) => ({
    chave: String(g.chave ?? g.nome ?? ""),
    nome: String(g.nome ?? ""),
    fotos: (Array.isArray(g.fotos) ? (g.fotos as ApiRecord[]) : []).map((p) => {
      const t = p.created_at ? new Date(String(p.created_at)).getTime() : 0;
      return {
        id: Number(p.id),
        name: String(p.nome_original || p.nome_arquivo || ""),
        image: photoImage(p as { url_thumbnail?: string }),
        size: Number(p.tamanho_arquivo) || 0,
        largura: typeof p.largura === "number" ? p.largura : null,
        altura: typeof p.altura === "number" ? p.altura : null,
        created: Number.isNaN(t) ? 0 : t,
        provider: (p.storage_provider as string) || null,
      };
    }),
  }));
}

/** Every photo of a group but the first (the oldest) is marked. */
export function defaultMarks(groups: readonly DupGroup[]): Set<number> {
  const s = new Set<number>();
  for (const g of groups) g.fotos.slice(1).forEach((p) => s.add(p.id));
  return s;
}

/** Groups whose every photo is marked. */
export function groupsWithoutKeeper(groups: readonly DupGroup[], marks: ReadonlySet<number>): number {
  return groups.filter((g) => g.fotos.length > 0 && g.fotos.every((p) => marks.has(p.id))).length;
}

const dateTime = (ms: number) =>
  ms
    ? new Date(ms).toLocaleString("pt-BR", {
        day: "2-digit",
        month: "2-digit",
        year: "numeric",
        hour: "2-digit",
        minute: "2-digit",
      })
    : " ";

export interface DuplicadasModalProps {
  galeriaId: number;
  galeriaNome: string;
  fallbackProvider: string;
  onClose: () => void;
  onChanged: () => void;
}

export function DuplicadasModal({
  galeriaId,
  galeriaNome,
  fallbackProvider,
  onClose,
  onChanged,
}: DuplicadasModalProps) {
  const { notify } = useToast();
  const analysis = useResource((signal) => findDuplicatePhotos(galeriaId, signal).then(toDupGroups), [galeriaId], {
    initial: [] as DupGroup[],
    keepPrevious: false,
  });
  const { data: groups, loading, reload: analyse } = analysis;
  const error =
    analysis.error && !isAbortError(analysis.error) ? errorMessage(analysis.error, "Erro ao analisar as fotos") : null;
  const [marks, setMarks] = useState<Set<number>>(new Set());
  const [shown, setShown] = useState(DUPLICATE_GROUPS_STEP);
  // each analysis starts with its default marks and its first groups shown
  const [analysed, setAnalysed] = useState(groups);
  if (analysed !== groups) {
    setAnalysed(groups);
    setMarks(defaultMarks(groups));
    setShown(DUPLICATE_GROUPS_STEP);
  }
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const mounted = useRef(true);
  const deleting = progress !== null;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const toggle = (id: number) => {
    if (deleting) return;
    setMarks((m) => {
      const next = new Set(m);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };

  const close = () => {
    if (!deleting) onClose();
  };

  const remove = async () => {
    const chosen = groups.flatMap((g) => g.fotos).filter((p) => marks.has(p.id));
    let ok = 0;
    let failed = 0;
    setProgress({ done: 0, total: chosen.length });
    for (const p of chosen) {
      try {
        await deletePhotoByProvider({ id: p.id, storage_provider: p.provider }, fallbackProvider);
        ok += 1;
      } catch {
        failed += 1;
      }
      if (mounted.current) setProgress({ done: ok + failed, total: chosen.length });
    }
    if (!mounted.current) return;
    setProgress(null);
    if (ok > 0)
      notify(
        `${ok} foto${ok !== 1 ? "s" : ""} duplicada${ok !== 1 ? "s" : ""} excluída${ok !== 1 ? "s" : ""}`,
        "success",
      );
    if (failed > 0) notify(`${failed} não puderam ser excluídas`, "error");
    onChanged();
    analyse();
  };

  const g = groups.length;
  const removable = groups.reduce((s, x) => s + Math.max(0, x.fotos.length - 1), 0);
  const orphaned = groupsWithoutKeeper(groups, marks);
  const rest = g - shown;

  return createPortal(
    <div className="modal-overlay" onClick={close}>
      <div
        className="modal dups"
        role="dialog"
        aria-modal="true"
        aria-label="Arquivos duplicados"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">{`Arquivos duplicados · ${galeriaNome}`}</h3>
          <IconButton label="Fechar" small disabled={deleting} onClick={close}>
            <CloseIcon size={16} />
          </IconButton>
        </div>
        <div className="modal__body dups__body">
          <p className="dups__intro">
            Fotos são consideradas duplicadas quando têm o <b>mesmo nome de arquivo</b>. Por padrão, mantemos a foto{" "}
            <b>mais antiga</b> de cada grupo e marcamos as demais para exclusão. Revise antes de excluir{"   "}a ação
            não pode ser desfeita.
          </p>
          {loading ? (
            <div className="dups__state">
              <span className="spinner spinner--sm" /> Analisando fotos da galeria…
            </div>
          ) : error ? (
            <div className="alert alert--error">{error}</div>
          ) : g === 0 ? (
            <div className="empty-state">
              <div className="empty-state__title">Nenhuma duplicada</div>
              <div className="empty-state__text">Não há fotos com o mesmo nome nesta galeria.</div>
            </div>
          ) : (
            <>
              <div className="dups__summary">
                <span data-testid="dups-resumo">
                  {`${g} grupo${g !== 1 ? "s" : ""} · ${removable} removíve${removable !== 1 ? "is" : "l"} · ${marks.size} selecionada(s)`}
                </span>
                <button
                  type="button"
                  className="btn btn--ghost btn--sm"
                  disabled={deleting}
                  onClick={() => setMarks(defaultMarks(groups))}
                >
                  Manter 1 por grupo
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--sm"
                  disabled={deleting}
                  onClick={() => setMarks(new Set())}
                >
                  Desmarcar todas
                </button>
              </div>
              {groups.slice(0, shown).map((grp) => (
                <div key={grp.chave} className="dups__group" data-testid="dups-grupo">
                  <div className="dups__group-head">
                    <b>{grp.nome}</b> <span>{`${grp.fotos.length} cópias`}</span>
                  </div>
                  <div className="dups__photos">
                    {grp.fotos.map((p, i) => {
                      const marked = marks.has(p.id);
                      return (
                        <button
                          type="button"
                          key={p.id}
                          className={`dups__photo${marked ? " is-marked" : ""}`}
                          title={i === 0 ? "Mais antiga (mantida por padrão)" : "Clique para marcar/desmarcar"}
                          disabled={deleting}
                          aria-pressed={marked}
                          onClick={() => toggle(p.id)}
                        >
                          <ImageWithFallback src={p.image || null} alt={p.name} loading="lazy" />
                          <span className="dups__badge">{i === 0 ? "Manter" : marked ? "Excluir" : `#${i + 1}`}</span>
                          <span className="dups__meta">
                            {`ID ${p.id} · ${formatBytes(p.size)}`}
                            {p.largura && p.altura ? ` · ${p.largura}×${p.altura}` : ""}
                          </span>
                          <span className="dups__meta">{`${dateTime(p.created)} · ${(p.provider || fallbackProvider || "local").toUpperCase()}`}</span>
                        </button>
                      );
                    })}
                  </div>
                </div>
              ))}
              {rest > 0 && (
                <button
                  type="button"
                  className="btn btn--ghost btn--sm dups__more"
                  onClick={() => setShown((s) => s + DUPLICATE_GROUPS_STEP)}
                >
                  {`Mostrar mais ${Math.min(rest, DUPLICATE_GROUPS_STEP)} de ${rest} grupos`}
                </button>
              )}
            </>
          )}
        </div>
        <div className="modal__foot">
          {orphaned > 0 && <span className="dups__warn">{`${orphaned} grupo(s) sem nenhuma cópia mantida.`}</span>}
          <button type="button" className="btn btn--ghost" disabled={deleting} onClick={close}>
            Fechar
          </button>
          <button type="button" className="btn btn--ghost" disabled={deleting} onClick={analyse}>
            Reanalisar
          </button>
          <button
            type="button"
            className="btn btn--danger"
            disabled={deleting || marks.size === 0}
            onClick={() => void remove()}
          >
            {`Excluir selecionadas (${marks.size})`}
            {progress ? ` ${progress.done}/${progress.total}` : ""}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
