// The open delivery: status, download switch, notification of the graduate, the public link, the
// check against the graduate's choice, the upload area for the finished files and the files
// already delivered.
import { useCallback, useEffect, useRef, useState } from "react";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import { copyToClipboard } from "../../platform/files/nativeFiles";
import { UploadDropzone } from "../../platform/uploads/UploadDropzone";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { EmailIcon, ImageIcon, LinkIcon } from "../../platform/ui/icons";
import { formatBytes, formatDate } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { deliveryPublicLink, getDelivery, notifyDelivery, updateDelivery } from "../api";
import { isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { ConferenciaSelecao } from "./ConferenciaSelecao";
import { useSelectionCheck } from "./conferencia";
import { deliveryStatusClass, deliveryStatuses, type Entrega, type EntregaFoto } from "./status";
import "../selecoes/selecaoDetalhe.css";
import "./entregas.css";

export interface EntregaViewProps {
  entregaId: number;
  onChanged?: () => unknown;
}

const downloadsText = (n: number) => `${n} download(s)`;

export function EntregaView({ entregaId, onChanged }: EntregaViewProps) {
  const { notify } = useToast();
  const { lastUploaded } = useUploads();
  const [entrega, setEntrega] = useState<Entrega | null>(null);
  const [loading, setLoading] = useState(true);
  const [changingStatus, setChangingStatus] = useState(false);
  const [notifying, setNotifying] = useState(false);
  const seq = useRef(0);

  const load = useCallback(async () => {
    const mine = ++seq.current;
    setLoading(true);
    try {
      const e = (await getDelivery(entregaId)) as unknown as Entrega;
      if (mine === seq.current) setEntrega(e);
    } catch (err) {
      if (mine === seq.current) notify(errorMessage(err, "Erro ao carregar entrega"), "error");
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [entregaId, notify]);

  useEffect(() => {
    setEntrega(null);
    void load();
    return () => {
      seq.current += 1;
    };
  }, [load]);

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "entrega" && lastUploaded.id === entregaId ? lastUploaded.ts : null;
  const lastTs = useRef(uploadedTs);
  useEffect(() => {
    if (uploadedTs === null || uploadedTs === lastTs.current) return;
    lastTs.current = uploadedTs;
    void load();
    void onChanged?.();
    // only when a new upload to this delivery finished
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [uploadedTs]);

  const fotos: EntregaFoto[] = Array.isArray(entrega?.fotos) ? entrega.fotos : [];
  const names = fotos.map((f) => f.NomeArquivo);
  const selecaoId = entrega?.SelecaoId ?? null;
  const check = useSelectionCheck(selecaoId, names);
  const status = entrega?.Status || "Pendente";
  const allowed = isOn(entrega?.PermiteDownload);
  const nome = entrega?.formando_nome || "";

  const changeStatus = async (next: string) => {
    if (next === status) return;
    setChangingStatus(true);
    try {
      await updateDelivery(entregaId, { status: next });
      setEntrega((e) => (e ? { ...e, Status: next } : e));
      notify(`Status alterado para "${next}"`, "success");
      await onChanged?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao alterar status"), "error");
    } finally {
      setChangingStatus(false);
    }
  };

  const toggleDownload = async () => {
    const next = !allowed;
    setEntrega((e) => (e ? { ...e, PermiteDownload: next } : e));
    try {
      await updateDelivery(entregaId, { permite_download: next });
    } catch (err) {
      setEntrega((e) => (e ? { ...e, PermiteDownload: !next } : e));
      notify(errorMessage(err, "Erro ao atualizar download"), "error");
    }
  };

  const notifyGraduate = async () => {
    setNotifying(true);
    try {
      await notifyDelivery(entregaId);
      notify("Formando notificado", "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao notificar"), "error");
    } finally {
      setNotifying(false);
    }
  };

  const copyLink = async () => {
    try {
      await copyToClipboard(deliveryPublicLink(entrega?.Token));
      notify("Link de download copiado", "success");
    } catch (err) {
      notify(errorMessage(err, "Não foi possível gerar o link"), "error");
    }
  };

  const cover = fotos[0]?.UrlThumbnail || fotos[0]?.UrlArquivo || null;
  const downloads = Number(entrega?.QtdDownloads) || 0;

  return (
    <section className="seld ent-view">
      <header className="seld__head">
        <span className="seld__cover">
          <ImageWithFallback src={cover} alt="" fallback={<ImageIcon size={28} />} />
        </span>
        <div className="seld__titles">
          <div className="seld__tags">
            <span className={`status-badge ${deliveryStatusClass(status)}`}>{status}</span>
            {entrega && (
              <span className={`storage-badge${allowed ? "" : " storage-badge--off"}`}>
                {allowed ? "Download liberado" : "Download bloqueado"}
              </span>
            )}
          </div>
          <h2 className="seld__title" data-testid="entrega-aberta">
            {nome || (loading && !entrega ? "Carregando…" : `Entrega #${entregaId}`)}
          </h2>
          {entrega?.data_sessao && <span className="seld__sub">Sessão em {formatDate(entrega.data_sessao)}</span>}
        </div>
        <dl className="seld__counters">
          <div>
            <dt>Fotos</dt>
            <dd data-testid="ent-fotos">{fotos.length}</dd>
          </div>
          {selecaoId !== null && !check.loading && (
            <div title="Fotos selecionadas pelo formando na seleção vinculada">
              <dt>Selecionadas</dt>
              <dd data-testid="ent-selecionadas">
                {check.enviadas.length}/{check.selecionadas.length}
              </dd>
            </div>
          )}
          <div>
            <dt>Downloads</dt>
            <dd>{downloads}</dd>
          </div>
          <div>
            <dt>Expira em</dt>
            <dd>{entrega?.DataExpiracao ? formatDate(entrega.DataExpiracao) : ""}</dd>
          </div>
        </dl>
      </header>
      <div className="seld__actions">
        <select
          className="input"
          aria-label="Status da entrega"
          value={status}
          disabled={changingStatus || loading}
          onChange={(ev) => void changeStatus(ev.target.value)}
        >
          {deliveryStatuses.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={loading}
          onClick={() => void toggleDownload()}
        >
          {allowed ? "Bloquear download" : "Liberar download"}
        </button>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={notifying || loading}
          onClick={() => void notifyGraduate()}
        >
          {notifying ? <span className="spinner spinner--xs" /> : <EmailIcon size={14} />} Notificar formando
        </button>
        {entrega?.Token && (
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => void copyLink()}>
            <LinkIcon width={14} height={14} /> Copiar link
          </button>
        )}
      </div>
      {selecaoId !== null && <ConferenciaSelecao conferencia={check} />}
      <UploadDropzone target={{ kind: "entrega", id: entregaId, nome: nome || `Entrega #${entregaId}` }} hint="" />
      <h3 className="seld__grid-title">Arquivos entregues {fotos.length > 0 && `(${fotos.length})`}</h3>
      {loading && !entrega ? (
        <div className="seld__grid">
          {Array.from({ length: 8 }, (_, i) => (
            <span key={i} className="seld-photo skeleton" />
          ))}
        </div>
      ) : fotos.length === 0 ? (
        <div className="empty-state">
          <h3 className="empty-state__title">Nenhum arquivo entregue</h3>
          <p className="empty-state__text">Use a área acima para enviar as fotos finalizadas.</p>
        </div>
      ) : (
        <div className="seld__grid">
          {fotos.map((f) => {
            const n = Number(f.QtdDownloads) || 0;
            return (
              <div key={f.Id} className="seld-photo" data-testid="ent-foto">
                <button
                  type="button"
                  className="seld-photo__img"
                  title="Abrir em alta"
                  onClick={() =>
                    void openPhotoPreview({
                      url: f.UrlArquivo || f.UrlThumbnail || "",
                      nome: f.NomeArquivo ?? undefined,
                    })
                  }
                >
                  <ImageWithFallback src={f.UrlThumbnail || f.UrlArquivo} alt={f.NomeArquivo ?? ""} loading="lazy" />
                </button>
                {n > 0 && (
                  <span className="seld-photo__badges">
                    <span title={downloadsText(n)}>{n}</span>
                  </span>
                )}
                <span className="seld-photo__caption">
                  <span className="seld-photo__name">{f.NomeArquivo}</span>
                  <span className="ent-muted">
                    {formatBytes(f.TamanhoBytes)}
                    {n > 0 && ` · ${downloadsText(n)}`}
                  </span>
                </span>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
