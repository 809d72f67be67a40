// The open selection of the selections section: its header with counters and actions, the upload
// area for the shoot's photos, and the photo grid with the graduate's marks.
import { useCallback, useEffect, useRef, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { openPhotoEditorWindow, openSelectionWindow } from "../../platform/childwindows/openers";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import { onSelectionChanged } from "../../platform/events";
import { jpegPngExtensions } from "../../platform/files/nativeFiles";
import { UploadDropzone } from "../../platform/uploads/UploadDropzone";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { CloseIcon, DeleteIcon, EditIcon, GraduatedIcon, ShowIcon, StarIcon } from "../../platform/ui/icons";
import { formatBytes, formatDate, resolveDashboardUrl } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { deleteSelectionPhoto, getSelection } from "../api";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { useWindowEvent } from "../../platform/ui/useWindowEvent";
import { SelecaoActions } from "./SelecaoActions";
import { SelecaoDetalheModal } from "./SelecaoDetalheModal";
import { selectionStatusClass, selectionStatusLabel, type Selecao } from "./status";
import { TogaPreviewModal } from "./TogaPreviewModal";
import "./selecaoDetalhe.css";

export interface WorkspaceFoto {
  id: number;
  nome_arquivo?: string | null;
  url_thumbnail?: string | null;
  url_original?: string | null;
  tamanho_bytes?: number | null;
  selecionada?: unknown;
  favorita?: unknown;
  convite?: unknown;
  observacao?: string | null;
  opcional_nome?: string | null;
  opcional_cor?: string | null;
  opcional_icone?: string | null;
}

/** "Enviar para a Esteira" is offered for a concluded selection whose graduate chose photos. */
export function offersEsteira(status: string | null | undefined, fotosSelecionadas: unknown): boolean {
  return (status ?? "").toLowerCase().startsWith("conclu") && Number(fotosSelecionadas) > 0;
}

export interface SelecaoViewProps {
  selecaoId: number;
  onChanged?: () => unknown;
  onDeleted?: () => unknown;
  onAbrirEsteira?: (selecaoId: number) => void;
}

export function SelecaoView({ selecaoId, onChanged, onDeleted, onAbrirEsteira }: SelecaoViewProps) {
  const { notify } = useToast();
  const { lastUploaded } = useUploads();
  const [selecao, setSelecao] = useState<Selecao | null>(null);
  const [loading, setLoading] = useState(true);
  const [asking, setAsking] = useState<number | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [toga, setToga] = useState<WorkspaceFoto | null>(null);
  const [detailOpen, setDetailOpen] = useState(false);
  const seq = useRef(0);

  const load = useCallback(async () => {
    const mine = ++seq.current;
    setLoading(true);
    try {
      const s = (await getSelection(selecaoId)) as Selecao;
      if (mine !== seq.current) return;
      setSelecao(s);
      const fotos = Array.isArray(s.fotos) ? (s.fotos as WorkspaceFoto[]) : [];
      if (fotos.length > 0) {
        console.info(
          "[SelecaoView]",
          selecaoId,
          fotos.length,
          fotos.map((f) => ({ id: f.id, nome: f.nome_arquivo, urls: [f.url_thumbnail, f.url_original] })),
        );
      }
    } catch (err) {
      if (mine === seq.current) notify(errorMessage(err, "Erro ao carregar seleção"), "error");
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [selecaoId, notify]);

  useEffect(() => {
    setSelecao(null);
    setAsking(null);
    void load();
  }, [load]);

  const reloadAndTell = async () => {
    await load();
    await onChanged?.();
  };

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "selecao" && lastUploaded.id === selecaoId ? lastUploaded.ts : null;
  const lastTs = useRef<number | null>(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === lastTs.current) return;
    lastTs.current = uploadedTs;
    void reloadAndTell();
    // only when a new upload of this selection finished
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [uploadedTs]);

  useWindowEvent(onSelectionChanged, (p) => {
    if (p.id === selecaoId && !p.deleted) void reloadAndTell();
  });

  const fotos = Array.isArray(selecao?.fotos) ? (selecao.fotos as WorkspaceFoto[]) : [];
  const escolhidas = fotos.filter((f) => isOn(f.selecionada)).length;
  const nome = selecao?.formando_nome || "";
  const cover =
    resolveDashboardUrl(selecao?.formando_avatar) || fotos[0]?.url_thumbnail || fotos[0]?.url_original || null;

  const detalhes = async () => {
    if (!selecao) return;
    if (!(await openSelectionWindow({ id: selecao.id, nome: selecao.formando_nome || undefined }))) setDetailOpen(true);
  };

  const remove = async (f: WorkspaceFoto) => {
    setDeleting(f.id);
    try {
      await deleteSelectionPhoto(selecaoId, f.id);
      setSelecao((s) =>
        s
          ? { ...s, fotos: (Array.isArray(s.fotos) ? (s.fotos as WorkspaceFoto[]) : []).filter((x) => x.id !== f.id) }
          : s,
      );
      notify("Foto removida", "success");
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao remover foto"), "error");
    } finally {
      setDeleting(null);
      setAsking(null);
    }
  };

  const quickEdit = async (f: WorkspaceFoto) => {
    const url = f.url_original || f.url_thumbnail;
    if (!url) return notify("Foto sem arquivo em alta para editar.", "error");
    if (!(await openPhotoEditorWindow({ fotoId: f.id, url, nome: f.nome_arquivo })))
      notify("A edição rápida está disponível apenas no aplicativo.", "error");
  };

  const preview = (f: WorkspaceFoto) =>
    void openPhotoPreview({ url: f.url_original || f.url_thumbnail || "", nome: f.nome_arquivo ?? undefined });

  return (
    <section className="seld">
      <header className="seld__head">
        <span className="seld__cover">
          <ImageWithFallback src={cover} alt="" />
        </span>
        <div className="seld__titles">
          <div className="seld__tags">
            <span className={`status-badge ${selectionStatusClass(selecao?.status ?? "")}`}>
              {selectionStatusLabel(selecao?.status ?? "")}
            </span>
            {isOn(selecao?.liberado_app) ? (
              <span className="storage-badge">Liberada no app</span>
            ) : (
              <span className="storage-badge storage-badge--off">Não liberada no app</span>
            )}
          </div>
          <h2 className="seld__title" data-testid="selecao-aberta">
            {nome || (loading && !selecao ? "Carregando…" : `Seleção #${selecaoId}`)}
          </h2>
          <span className="seld__sub">{[selecao?.servico_nome, selecao?.turma_nome].filter(Boolean).join(" · ")}</span>
        </div>
        <dl className="seld__counters">
          <div>
            <dt>Fotos</dt>
            <dd data-testid="seld-fotos">{fotos.length}</dd>
          </div>
          <div>
            <dt>Selecionadas</dt>
            <dd data-testid="seld-selecionadas">{escolhidas}</dd>
          </div>
          <div>
            <dt>Prazo</dt>
            <dd>{selecao?.data_limite ? formatDate(selecao.data_limite) : ""}</dd>
          </div>
        </dl>
      </header>
      {selecao && (
        <div className="seld__actions">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Abrir detalhes da seleção em uma janela"
            disabled={loading}
            onClick={() => void detalhes()}
          >
            Detalhes
          </button>
          {onAbrirEsteira && offersEsteira(selecao.status, selecao.fotos_selecionadas) && (
            <button
              type="button"
              className="btn btn--primary btn--sm"
              title="Editar automaticamente as fotos selecionadas e enviar para a Entrega"
              onClick={() => onAbrirEsteira(selecao.id)}
            >
              Enviar para a Esteira
            </button>
          )}
          <SelecaoActions
            selecao={selecao}
            className="seld-actions--bar"
            onChanged={reloadAndTell}
            onRemoved={onDeleted}
            onDeleted={onDeleted}
          />
        </div>
      )}
      <UploadDropzone
        target={{ kind: "selecao", id: selecaoId, nome: nome || `Seleção #${selecaoId}` }}
        existingNames={new Set(fotos.map((f) => (f.nome_arquivo ?? "").toLowerCase()).filter(Boolean))}
        extensions={jpegPngExtensions}
        hint="As fotos são enviadas para o formando escolher."
        formatsHint="Somente JPG e PNG (arquivos RAW são ignorados)"
      />
      <h3 className="seld__grid-title">Fotos da seleção {fotos.length > 0 && `(${fotos.length})`}</h3>
      {loading ? (
        <div className="pd-grid">
          {Array.from({ length: 8 }, (_, i) => (
            <span key={i} className="seld-photo skeleton" />
          ))}
        </div>
      ) : fotos.length === 0 ? (
        <div className="empty-state">
          <h3 className="empty-state__title">Nenhuma foto enviada</h3>
          <p className="empty-state__text">Use a área acima para enviar as fotos da sessão.</p>
        </div>
      ) : (
        <div className="seld__grid">
          {fotos.map((f) => {
            const note = (f.observacao ?? "").trim();
            return (
              <div key={f.id} className="seld-photo" data-testid="seld-foto">
                <button type="button" className="seld-photo__img" title="Visualizar foto" onClick={() => preview(f)}>
                  <ImageWithFallback
                    src={f.url_thumbnail || f.url_original}
                    alt={f.nome_arquivo ?? ""}
                    loading="lazy"
                  />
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
                  {asking === f.id ? (
                    <>
                      Remover?
                      <button
                        type="button"
                        className="btn btn--danger btn--sm"
                        disabled={deleting === f.id}
                        onClick={() => void remove(f)}
                      >
                        {deleting === f.id ? <span className="spinner spinner--xs" /> : "Sim"}
                      </button>
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs"
                        aria-label="Não"
                        disabled={deleting === f.id}
                        onClick={() => setAsking(null)}
                      >
                        <CloseIcon size={12} />
                      </button>
                    </>
                  ) : (
                    <>
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs"
                        title="Visualizar foto"
                        aria-label="Visualizar foto"
                        onClick={() => preview(f)}
                      >
                        <ShowIcon size={13} />
                      </button>
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs"
                        title="Edição rápida para impressão"
                        aria-label="Edição rápida para impressão"
                        onClick={() => void quickEdit(f)}
                      >
                        <EditIcon size={13} />
                      </button>
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs"
                        title="Definir como foto de toga do formando"
                        aria-label="Definir como foto de toga do formando"
                        onClick={() => setToga(f)}
                      >
                        <GraduatedIcon size={13} />
                      </button>
                      <button
                        type="button"
                        className="icon-btn icon-btn--xs icon-btn--danger"
                        title="Remover foto"
                        aria-label="Remover foto"
                        onClick={() => setAsking(f.id)}
                      >
                        <DeleteIcon size={13} />
                      </button>
                    </>
                  )}
                </span>
                <span className="seld-photo__caption">
                  <span className="seld-photo__name">{f.nome_arquivo}</span>
                  <span className="pd-muted">{formatBytes(f.tamanho_bytes)}</span>
                </span>
              </div>
            );
          })}
        </div>
      )}
      {toga && (
        <TogaPreviewModal
          selecaoId={selecaoId}
          foto={toga}
          formandoNome={selecao?.formando_nome}
          onClose={() => setToga(null)}
        />
      )}
      {detailOpen && selecao && (
        <SelecaoDetalheModal
          selecao={selecao}
          onClose={() => setDetailOpen(false)}
          onChanged={reloadAndTell}
          onRemoved={() => {
            setDetailOpen(false);
            return onDeleted?.();
          }}
          onDeleted={() => {
            setDetailOpen(false);
            return onDeleted?.();
          }}
        />
      )}
    </section>
  );
}
