// The detail of one selection in production: its data, team and photos with the export of the
// graduate's chosen files; the delivery that receives the finished files and the step that ends
// production; the moves between stages. An overlay over the board or the whole child window.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ApiError } from "../../platform/api";
import { useUploads } from "../../platform/uploads/UploadProvider";
import { UploadDropzone } from "../../platform/uploads/UploadDropzone";
import { copyToClipboard, downloadFileTo, downloadPhotosZip, type ZipProgress } from "../../platform/files/nativeFiles";
import { ConfirmModal } from "../../platform/ui/ConfirmModal";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { CloseIcon, DownloadIcon, StarIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import {
  getSelection,
  listActivePhotographers,
  listActiveSellers,
  listDeliveryPhotos,
  notifyDelivery,
  updateDelivery,
} from "../api";
import { ConferenciaSelecao } from "../entregas/ConferenciaSelecao";
import { compareSelectionWithDelivery, type ConferenciaFoto, type SelectionCheck } from "../entregas/conferencia";
import { formatBRL, isOn } from "../format";
import { errorMessage } from "../../platform/errors/errorMessage";
import { selectionStatusClass, selectionStatusLabel } from "../selecoes/status";
import {
  assignTeam,
  finishProduction,
  getCardHistory,
  getProductionDetail,
  prepareDelivery,
  removeFromProduction,
  type KanbanColuna,
  type KanbanHistorico,
} from "./api";
import type { BoardSelecao } from "./board";
import { deadlineLevelOf, type PrazoNivel } from "./deadline";
import {
  baseName,
  finishDelivery,
  missingQuestion,
  nameLists,
  nameListText,
  zipFileName,
  type NameListKey,
} from "./detalhe";
import "./producao.css";
import { memberOptions, SelectField } from "../FormField";

export interface DetalheFoto extends ConferenciaFoto {
  favorita?: unknown;
  convite?: unknown;
  observacao?: string | null;
}

interface Member {
  id: number;
  nome: string;
}

export interface EntregaFoto {
  Id?: number;
  NomeArquivo?: string | null;
  UrlThumbnail?: string | null;
  UrlArquivo?: string | null;
  [key: string]: unknown;
}

export type DetalheTab = "detalhes" | "entrega" | "historico";

export interface ProducaoDetalheProps {
  selecaoId: number;
  selecao?: BoardSelecao;
  coluna?: KanbanColuna;
  initialTab?: "detalhes" | "entrega";
  delivery: readonly PrazoNivel[];
  entradaProducao?: string | null;
  display?: "overlay" | "window";
  onClose: () => void;
  onChanged?: () => unknown;
  onRemovido?: () => unknown;
}

const listOf = <T,>(v: unknown, key?: string): T[] => {
  if (Array.isArray(v)) return v as T[];
  if (v && typeof v === "object") {
    for (const k of [key, "data", "fotos"]) {
      const inner = k ? (v as Record<string, unknown>)[k] : undefined;
      if (Array.isArray(inner)) return inner as T[];
    }
  }
  return [];
};
const idText = (v: unknown) => (v === null || v === undefined || v === "" ? "" : String(v));
const orBlank = (v: unknown) => (v === null || v === undefined || v === "" ? " " : String(v));

/** Delivery notifications already sent from this window, so a retry never notifies twice. */
const notifiedDeliveries = new Set<number>();

export function ProducaoDetalhe(props: ProducaoDetalheProps) {
  const { selecaoId, coluna, delivery, entradaProducao, display = "overlay", onClose, onChanged, onRemovido } = props;
  const { notify } = useToast();
  const { lastUploaded } = useUploads();
  const [tab, setTab] = useState<DetalheTab>(props.initialTab === "entrega" ? "entrega" : "detalhes");
  const [loading, setLoading] = useState(true);
  const [selecao, setSelecao] = useState<BoardSelecao | undefined>(props.selecao);
  const [photosRead, setPhotosRead] = useState(false);
  const [historico, setHistorico] = useState<KanbanHistorico[]>([]);
  const [fotografos, setFotografos] = useState<Member[]>([]);
  const [vendedores, setVendedores] = useState<Member[]>([]);
  const [team, setTeam] = useState({ fotografoId: "", vendedorId: "" });
  const [savingTeam, setSavingTeam] = useState(false);
  const [zip, setZip] = useState<ZipProgress | null>(null);
  const zipRunning = useRef(false);
  const [zipBusy, setZipBusy] = useState(false);
  const [copied, setCopied] = useState<NameListKey | null>(null);
  const [entregaId, setEntregaId] = useState<number | null>(null);
  const preparing = useRef(false);
  const [delivered, setDelivered] = useState<EntregaFoto[]>([]);
  const [finishing, setFinishing] = useState(false);
  const finishingRef = useRef(false);
  const [asking, setAsking] = useState<"pendencias" | "nao-conferido" | null>(null);
  const [removing, setRemoving] = useState(false);
  const [lightbox, setLightbox] = useState<DetalheFoto | null>(null);

  const take = useCallback((s: BoardSelecao | undefined, h: unknown, f: unknown, v: unknown) => {
    if (s) {
      setSelecao(s);
      setPhotosRead(Array.isArray(s.fotos));
    }
    setHistorico(listOf<KanbanHistorico>(h, "historico"));
    setFotografos(listOf<Member>(f));
    setVendedores(listOf<Member>(v));
    setTeam({ fotografoId: idText(s?.fotografo_id), vendedorId: idText(s?.vendedor_id) });
  }, []);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const d = await getProductionDetail(selecaoId);
        if (live)
          take(d?.selecao as BoardSelecao | undefined, d?.historico ?? [], d?.fotografos ?? [], d?.vendedores ?? []);
      } catch (err) {
        const status = err instanceof ApiError ? err.status : 0;
        if (status !== 404 && status !== 0) throw err;
        const [s, h, f, v] = await Promise.all([
          getSelection(selecaoId),
          getCardHistory(selecaoId).then(
            (a) => a?.historico ?? [],
            () => [],
          ),
          listActivePhotographers().catch(() => []),
          listActiveSellers().catch(() => []),
        ]);
        if (live) take(s as BoardSelecao, h, f, v);
      }
    })()
      .catch((err: unknown) => live && notify(errorMessage(err, "Erro ao carregar a seleção"), "error"))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [selecaoId, take, notify]);

  const loadDelivered = useCallback((id: number) => listDeliveryPhotos(id).then((v) => listOf<EntregaFoto>(v)), []);

  useEffect(() => {
    if (tab !== "entrega" || entregaId !== null || preparing.current) return;
    preparing.current = true;
    prepareDelivery(selecaoId)
      .then(async (answer) => {
        const id = Number(answer?.entrega_id);
        if (!Number.isFinite(id)) throw new Error("");
        setEntregaId(id);
        setDelivered(await loadDelivered(id).catch(() => []));
      })
      .catch((err: unknown) => notify(errorMessage(err, "Erro ao preparar a entrega"), "error"))
      .finally(() => {
        preparing.current = false;
      });
  }, [tab, entregaId, selecaoId, loadDelivered, notify]);

  const uploadedTs =
    lastUploaded && lastUploaded.kind === "entrega" && lastUploaded.id === entregaId ? lastUploaded.ts : null;
  useEffect(() => {
    if (uploadedTs === null || entregaId === null) return;
    loadDelivered(entregaId).then(setDelivered, () => {});
  }, [uploadedTs, entregaId, loadDelivered]);

  const fotos = useMemo(() => (Array.isArray(selecao?.fotos) ? (selecao.fotos as DetalheFoto[]) : []), [selecao]);
  const escolhidas = fotos.filter((f) => isOn(f.selecionada));
  const convites = fotos.filter((f) => isOn(f.convite));
  const comNota = escolhidas.filter((f) => (f.observacao ?? "").trim() !== "");
  const nome = selecao?.formando_nome || `Seleção #${selecaoId}`;
  const deliveredNames = delivered.map((d) => d.NomeArquivo);
  const check: SelectionCheck = useMemo(
    () => ({ loading, failed: !loading && !photosRead, ...compareSelectionWithDelivery(fotos, deliveredNames) }),
    // the names are compared by their content
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loading, photosRead, fotos, deliveredNames.join("\u0000")],
  );
  const level = deadlineLevelOf(entradaProducao, null, delivery);

  // ---- actions ----

  const saveTeam = async () => {
    setSavingTeam(true);
    try {
      await assignTeam(selecaoId, {
        fotografo_id: team.fotografoId ? Number(team.fotografoId) : null,
        vendedor_id: team.vendedorId ? Number(team.vendedorId) : null,
      });
      notify("Atribuições salvas", "success");
      await onChanged?.();
      getCardHistory(selecaoId).then(
        (a) => setHistorico(a?.historico ?? []),
        () => {},
      );
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar atribuições"), "error");
    } finally {
      setSavingTeam(false);
    }
  };

  const downloadZip = async () => {
    if (zipRunning.current || escolhidas.length === 0) return;
    zipRunning.current = true;
    setZipBusy(true);
    setZip({ done: 0, total: escolhidas.length, currentName: "" });
    try {
      const saved = await downloadPhotosZip(
        escolhidas.map((f) => ({ url: f.url_original ?? "", name: f.nome_arquivo ?? "" })),
        zipFileName(nome),
        setZip,
      );
      if (saved) notify("ZIP salvo com sucesso", "success");
    } catch (err) {
      notify(errorMessage(err, "Erro ao baixar as fotos"), "error");
    } finally {
      zipRunning.current = false;
      setZipBusy(false);
      setZip(null);
    }
  };

  const downloadOne = (f: DetalheFoto) => {
    downloadFileTo(f.url_original ?? "", f.nome_arquivo ?? "foto.jpg").catch((err: unknown) =>
      notify(errorMessage(err, "Erro ao baixar a foto"), "error"),
    );
  };

  const copyList = async (key: NameListKey) => {
    if (escolhidas.length === 0) return;
    await copyToClipboard(
      nameListText(
        key,
        escolhidas.map((f) => f.nome_arquivo ?? ""),
      ),
    );
    setCopied(key);
    setTimeout(() => setCopied((c) => (c === key ? null : c)), 2000);
  };

  const finish = async () => {
    if (entregaId === null || finishingRef.current) return;
    finishingRef.current = true;
    setFinishing(true);
    try {
      const { notifyError } = await finishDelivery(
        { notifyDelivery, updateDelivery, finishProduction },
        entregaId,
        selecaoId,
        notifiedDeliveries,
      );
      if (notifyError) notify(`Entrega finalizada, mas o formando não foi notificado: ${notifyError}`, "error");
      else notify("Entrega finalizada", "success");
      await onRemovido?.();
    } catch (err) {
      notify(errorMessage(err, "Erro ao finalizar a entrega"), "error");
      finishingRef.current = false;
      setFinishing(false);
    }
  };

  const askFinish = () => {
    if (check.failed) setAsking("nao-conferido");
    else if (check.faltantes.length > 0) setAsking("pendencias");
    else void finish();
  };

  const missing = missingQuestion(check.faltantes.map((f) => f.nome_arquivo ?? ""));

  // ---- view ----

  const tile = (f: DetalheFoto, download = false) => (
    <div key={f.id} className="pd-photo" data-testid="pd-foto">
      <button type="button" className="pd-photo__img" onClick={() => setLightbox(f)}>
        <ImageWithFallback src={f.url_thumbnail || f.url_original} alt={f.nome_arquivo ?? ""} loading="lazy" />
      </button>
      <span className="pd-photo__badges">
        {isOn(f.selecionada) && <span title="Selecionada">✓</span>}
        {isOn(f.favorita) && (
          <span title="Favorita">
            <StarIcon size={11} />
          </span>
        )}
        {isOn(f.convite) && <span title="Convite">C</span>}
        {(f.observacao ?? "").trim() && <span title={f.observacao ?? ""}>✎</span>}
      </span>
      <span className="pd-photo__name">{f.nome_arquivo}</span>
      {download && (
        <button
          type="button"
          className="icon-btn icon-btn--xs pd-photo__dl"
          title="Baixar em alta"
          aria-label="Baixar em alta"
          onClick={() => downloadOne(f)}
        >
          ↓
        </button>
      )}
    </div>
  );

  const section = (title: ReactNode, children: ReactNode) => (
    <section className="pd-section">
      <h4 className="pd-section__title">{title}</h4>
      {children}
    </section>
  );

  const details = loading ? (
    <div className="pd-skeleton">
      <p>
        <span className="spinner spinner--xs" /> Carregando informações da seleção…
      </p>
      <div className="pd-fields">
        {Array.from({ length: 6 }, (_, i) => (
          <span key={i} className="skeleton skeleton--sm" />
        ))}
      </div>
      <div className="pd-grid">
        {Array.from({ length: 12 }, (_, i) => (
          <span key={i} className="pd-photo skeleton" />
        ))}
      </div>
    </div>
  ) : (
    <>
      {section(
        "Dados da seleção",
        <dl className="pd-fields">
          <Field k="Serviço" v={orBlank(selecao?.servico_nome)} />
          <Field k="Turma" v={orBlank(selecao?.turma_nome)} />
          <Field k="Data ensaio" v={formatDate(selecao?.created_at)} />
          <Field k="Data envio" v={formatDate(selecao?.data_envio)} />
          <Field k="Data seleção" v={formatDate(selecao?.data_conclusao)} />
          <Field k="Data limite" v={formatDate(selecao?.data_limite)} />
          {selecao?.nome_convite && <Field k="Nome no convite" v={selecao.nome_convite} />}
        </dl>,
      )}
      {section(
        "Atribuições",
        <div className="pd-team">
          <SelectField
            label="Fotógrafo"
            value={team.fotografoId}
            emptyLabel="  Nenhum  "
            options={memberOptions(fotografos)}
            onValue={(v) => setTeam({ ...team, fotografoId: v })}
          />
          <SelectField
            label="Vendedor"
            value={team.vendedorId}
            emptyLabel="  Nenhum  "
            options={memberOptions(vendedores)}
            onValue={(v) => setTeam({ ...team, vendedorId: v })}
          />
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={savingTeam}
            onClick={() => void saveTeam()}
          >
            {savingTeam ? <span className="spinner spinner--xs" /> : "Salvar"}
          </button>
        </div>,
      )}
      {section(
        "Resumo de fotos",
        <dl className="pd-fields">
          <Field k="Fotos" v={String(fotos.length)} />
          <Field k="Selecionadas" v={String(escolhidas.length)} />
          <Field k="Extras" v={String(selecao?.fotos_extras ?? 0)} />
          <Field
            k="Valor total"
            v={
              selecao?.valor_total !== null && selecao?.valor_total !== undefined && selecao.valor_total !== ""
                ? formatBRL(selecao.valor_total)
                : " "
            }
          />
          <Field k={(selecao?.forma_pagamento as string) || "Pagamento"} v={orBlank(selecao?.status_pagamento)} />
        </dl>,
      )}
      {convites.length > 0 &&
        section(
          <>
            Fotos do convite ({convites.length}){selecao?.nome_convite ? ` · Nome: ${selecao.nome_convite}` : ""}
          </>,
          <div className="pd-grid">{convites.map((f) => tile(f))}</div>,
        )}
      {section(
        <>Todas as fotos {fotos.length > 0 && `(${fotos.length})`}</>,
        fotos.length === 0 ? (
          <p className="pd-muted">Nenhuma foto enviada nesta seleção.</p>
        ) : (
          <div className="pd-grid">{fotos.map((f) => tile(f))}</div>
        ),
      )}
      {comNota.length > 0 &&
        section(
          <>Observações nas fotos ({comNota.length})</>,
          <ul className="pd-notes">
            {comNota.map((f) => (
              <li key={f.id}>
                <ImageWithFallback src={f.url_thumbnail || f.url_original} alt="" />
                <b>{f.nome_arquivo}</b> {f.observacao}
              </li>
            ))}
          </ul>,
        )}
      {section(
        <>Fotos selecionadas {escolhidas.length > 0 && `(${escolhidas.length})`}</>,
        escolhidas.length === 0 ? (
          <p className="pd-muted">O formando ainda não selecionou fotos.</p>
        ) : (
          <>
            <div className="pd-export">
              <button
                type="button"
                className="btn btn--primary btn--sm"
                title="Baixar todas as fotos selecionadas em alta resolução (ZIP)"
                disabled={zipBusy}
                onClick={() => void downloadZip()}
              >
                <DownloadIcon size={14} />{" "}
                {zipBusy && zip ? `Baixando ${zip.done}/${zip.total}…` : "Baixar Fotos (Alta)"}
              </button>
              {nameLists.map((l) => (
                <button
                  key={l.key}
                  type="button"
                  className="btn btn--ghost btn--sm"
                  title={l.title}
                  onClick={() => void copyList(l.key)}
                >
                  {copied === l.key ? "✓ Copiado!" : l.label}
                </button>
              ))}
            </div>
            {zipBusy && zip && (
              <div className="pd-progress">
                <span style={{ width: `${zip.total > 0 ? Math.round((zip.done / zip.total) * 100) : 0}%` }} />
              </div>
            )}
            <div className="pd-grid">{escolhidas.map((f) => tile(f, true))}</div>
            <h5 className="pd-files__title">Arquivos selecionados ({escolhidas.length})</h5>
            <pre className="pd-files" data-testid="pd-arquivos">
              {escolhidas.map((f) => baseName(f.nome_arquivo ?? "")).join("\n")}
            </pre>
          </>
        ),
      )}
    </>
  );

  const entrega =
    entregaId === null ? (
      <p className="pd-muted">
        <span className="spinner spinner--xs" /> Preparando a entrega…
      </p>
    ) : (
      <div className="pd-entrega">
        <h4 className="pd-section__title" data-testid="pd-entrega-titulo">
          Entrega #{entregaId} ({delivered.length} foto(s) enviada(s)
          {check.selecionadas.length > 0 && !check.failed
            ? ` · ${check.enviadas.length}/${check.selecionadas.length} selecionadas`
            : ""}
          )
        </h4>
        <p className="pd-muted">
          Envie aqui os arquivos finais editados. Ao finalizar, o formando é notificado e a seleção sai da produção.
        </p>
        <ConferenciaSelecao conferencia={check} />
        <UploadDropzone
          target={{ kind: "entrega", id: entregaId, nome: `Entrega ${nome}` }}
          existingNames={new Set(deliveredNames.filter((n): n is string => !!n).map((n) => n.toLowerCase()))}
          hint="Arquivos finais em alta para o formando baixar."
        />
        <div className="pd-grid">
          {delivered.map((d, i) => (
            <div key={d.Id ?? i} className="pd-photo">
              <ImageWithFallback src={d.UrlThumbnail || d.UrlArquivo} alt={d.NomeArquivo ?? ""} loading="lazy" />
              <span className="pd-photo__name">{d.NomeArquivo}</span>
            </div>
          ))}
        </div>
        <button
          type="button"
          className="btn btn--primary"
          disabled={finishing || delivered.length === 0}
          title={
            delivered.length === 0
              ? "Envie ao menos um arquivo antes de finalizar"
              : "Notifica o formando e dá baixa na produção"
          }
          onClick={askFinish}
        >
          {finishing ? <span className="spinner spinner--xs" /> : "Finalizar Entrega"}
        </button>
      </div>
    );

  const history =
    historico.length === 0 ? (
      <p className="pd-muted">Sem movimentações registradas.</p>
    ) : (
      <ul className="pd-history">
        {historico.map((h) => (
          <li key={h.id}>
            <div>
              {h.coluna_origem_nome && (
                <>
                  <span className="gal-tag">{h.coluna_origem_nome}</span> →{" "}
                </>
              )}
              <span className="gal-tag">{h.coluna_destino_nome || " "}</span>
            </div>
            <div className="pd-muted">
              {h.moved_at ? new Date(h.moved_at).toLocaleString("pt-BR") : ""}
              {h.moved_by ? ` · ${h.moved_by}` : ""}
              {h.observacao ? ` · ${h.observacao}` : ""}
            </div>
          </li>
        ))}
      </ul>
    );

  const card = (
    <div className={`modal pd pd--${display}`} role="dialog" aria-label={nome} onClick={(e) => e.stopPropagation()}>
      <header className="pd__head">
        <div className="pd__titles">
          <h3 className="pd__title">
            {nome}
            <span className="pd-muted"> Seleção #{selecaoId}</span>
          </h3>
          <div className="pd__tags">
            {selecao && (
              <span className={`status-badge ${selectionStatusClass(selecao.status)}`}>
                {selectionStatusLabel(selecao.status)}
              </span>
            )}
            {coluna && (
              <span
                className="gal-tag"
                style={{ color: coluna.cor || undefined, borderColor: coluna.cor || undefined }}
              >
                {coluna.nome}
              </span>
            )}
            {level && (
              <span className="gal-tag" style={{ color: level.cor, borderColor: level.cor }} data-testid="pd-prazo">
                {level.dias}d em produção · {level.label}
              </span>
            )}
          </div>
        </div>
        <button type="button" className="icon-btn" aria-label="Fechar" title="Fechar" onClick={onClose}>
          <CloseIcon size={18} />
        </button>
      </header>
      <nav className="sdm__tabs" role="tablist">
        {(
          [
            ["detalhes", "Detalhes"],
            ["entrega", "Entrega"],
            ["historico", historico.length > 0 ? `Histórico (${historico.length})` : "Histórico"],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={`sdm__tab${tab === key ? " is-active" : ""}`}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </nav>
      <div className="pd__body">{tab === "detalhes" ? details : tab === "entrega" ? entrega : history}</div>
      <footer className="pd__foot">
        <button type="button" className="btn btn--danger-ghost btn--sm" onClick={() => setRemoving(true)}>
          Remover da produção
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={onClose}>
          Fechar
        </button>
      </footer>
      {lightbox && (
        <div className="pd-lightbox" onClick={() => setLightbox(null)}>
          <img src={lightbox.url_original ?? ""} alt={lightbox.nome_arquivo ?? ""} />
          <div>
            <b>{lightbox.nome_arquivo}</b> {lightbox.observacao}
          </div>
        </div>
      )}
      {asking && (
        <ConfirmModal
          title="Finalizar com pendências"
          message={
            asking === "nao-conferido" ? (
              "Não foi possível conferir as fotos selecionadas pelo formando. Deseja finalizar a entrega mesmo assim?"
            ) : (
              <>
                Ainda faltam <b>{missing.count}</b> foto(s) selecionadas pelo formando serem enviadas ({missing.names}).
                Deseja finalizar a entrega mesmo assim?
              </>
            )
          }
          confirmLabel="Finalizar mesmo assim"
          danger
          onConfirm={() => {
            setAsking(null);
            void finish();
          }}
          onClose={() => setAsking(null)}
        />
      )}
      {removing && (
        <ConfirmModal
          title="Remover da produção"
          message={
            <>
              Remover <b>{nome}</b> da produção? A seleção volta para a lista de seleções ativas.
            </>
          }
          confirmLabel="Remover"
          danger
          onConfirm={async () => {
            await removeFromProduction(selecaoId);
            notify("Seleção removida da produção", "success");
            setRemoving(false);
            await onRemovido?.();
          }}
          onClose={() => setRemoving(false)}
        />
      )}
    </div>
  );

  if (display === "window") return <div className="win-shell pd-window">{card}</div>;
  return (
    <div className="modal-overlay" onClick={onClose}>
      {card}
    </div>
  );
}

function Field({ k, v }: { k: string; v: string }) {
  return (
    <div className="pd-field">
      <dt>{k}</dt>
      <dd>{v}</dd>
    </div>
  );
}
