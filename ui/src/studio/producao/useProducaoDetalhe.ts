// The state of one selection's production detail: the detail loaded for the selection (from the
// production route, or piece by piece where that route is missing), the delivery prepared when its
// tab is first shown, the check of the delivered files against the graduate's choice, and the
// detail's actions.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ApiError } from "../../platform/api";
import { errorMessage } from "../../platform/errors/errorMessage";
import { copyToClipboard, downloadFileTo, downloadPhotosZip, type ZipProgress } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import { useUploads } from "../../platform/uploads/UploadProvider";
import {
  getSelection,
  listActivePhotographers,
  listActiveSellers,
  listDeliveryPhotos,
  notifyDelivery,
  updateDelivery,
} from "../api";
import { compareSelectionWithDelivery, type ConferenciaFoto, type SelectionCheck } from "../entregas/conferencia";
import { isOn } from "../format";
import {
  assignTeam,
  finishProduction,
  getCardHistory,
  getProductionDetail,
  prepareDelivery,
  type KanbanHistorico,
} from "./api";
import type { BoardSelecao } from "./board";
import { finishDelivery, missingQuestion, nameListText, zipFileName, type NameListKey } from "./detalhe";
import type { KanbanColuna } from "./api";
import type { PrazoNivel } from "./deadline";

export interface DetalheFoto extends ConferenciaFoto {
  favorita?: unknown;
  convite?: unknown;
  observacao?: string | null;
}

export interface Member {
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

const listOf = <T>(v: unknown, key?: string): T[] => {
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

/** Delivery notifications already sent from this window, so a retry never notifies twice. */
const notifiedDeliveries = new Set<number>();

interface LoadedDetail {
  selecao?: BoardSelecao;
  historico: KanbanHistorico[];
  fotografos: Member[];
  vendedores: Member[];
}

const detailOf = (s: BoardSelecao | undefined, h: unknown, f: unknown, v: unknown): LoadedDetail => ({
  selecao: s || undefined,
  historico: listOf<KanbanHistorico>(h, "historico"),
  fotografos: listOf<Member>(f),
  vendedores: listOf<Member>(v),
});

async function loadDetail(selecaoId: number): Promise<LoadedDetail> {
  try {
    const d = await getProductionDetail(selecaoId);
    return detailOf(
      d?.selecao as BoardSelecao | undefined,
      d?.historico ?? [],
      d?.fotografos ?? [],
      d?.vendedores ?? [],
    );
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
    return detailOf(s as BoardSelecao, h, f, v);
  }
}

/** The delivery of the selection, prepared once its tab is shown, and the files already in it. */
function useDelivery(selecaoId: number, tab: DetalheTab) {
  const { notify } = useToast();
  const { lastUploaded } = useUploads();
  const [entregaId, setEntregaId] = useState<number | null>(null);
  const preparing = useRef(false);
  const [delivered, setDelivered] = useState<EntregaFoto[]>([]);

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

  return { entregaId, delivered };
}

/** The selected photos' exports: the ZIP in high resolution, one photo, and the lists of names. */
function useExports(escolhidas: DetalheFoto[], nome: string) {
  const { notify } = useToast();
  const [zip, setZip] = useState<ZipProgress | null>(null);
  const zipRunning = useRef(false);
  const [zipBusy, setZipBusy] = useState(false);
  const [copied, setCopied] = useState<NameListKey | null>(null);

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

  return { zip, zipBusy, copied, downloadZip, downloadOne, copyList };
}

export function useProducaoDetalhe(props: ProducaoDetalheProps) {
  const { selecaoId, onChanged, onRemovido } = props;
  const { notify } = useToast();
  const [tab, setTab] = useState<DetalheTab>(props.initialTab === "entrega" ? "entrega" : "detalhes");
  const detail = useResource<LoadedDetail | null>(() => loadDetail(selecaoId), [selecaoId], { initial: null });
  const loading = detail.loading;
  const loaded = detail.data;
  const [team, setTeam] = useState({ fotografoId: "", vendedorId: "" });
  const [savingTeam, setSavingTeam] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const finishingRef = useRef(false);
  const [asking, setAsking] = useState<"pendencias" | "nao-conferido" | null>(null);
  const [removing, setRemoving] = useState(false);
  const [lightbox, setLightbox] = useState<DetalheFoto | null>(null);
  const { entregaId, delivered } = useDelivery(selecaoId, tab);

  useEffect(() => {
    if (detail.error) notify(errorMessage(detail.error, "Erro ao carregar a seleção"), "error");
  }, [detail.error, notify]);
  useEffect(() => {
    if (loaded)
      setTeam({ fotografoId: idText(loaded.selecao?.fotografo_id), vendedorId: idText(loaded.selecao?.vendedor_id) });
  }, [loaded]);

  const selecao = loaded?.selecao ?? props.selecao;
  const photosRead = Array.isArray(loaded?.selecao?.fotos);
  const historico = loaded?.historico ?? [];
  const fotos = useMemo(() => (Array.isArray(selecao?.fotos) ? (selecao.fotos as DetalheFoto[]) : []), [selecao]);
  const escolhidas = fotos.filter((f) => isOn(f.selecionada));
  const nome = selecao?.formando_nome || `Seleção #${selecaoId}`;
  const deliveredNames = delivered.map((d) => d.NomeArquivo);
  const check: SelectionCheck = useMemo(
    () => ({ loading, failed: !loading && !photosRead, ...compareSelectionWithDelivery(fotos, deliveredNames) }),
    // the names are compared by their content
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loading, photosRead, fotos, deliveredNames.join("\u0000")],
  );
  const exports = useExports(escolhidas, nome);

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
        (a) => detail.setData((d) => (d ? { ...d, historico: a?.historico ?? [] } : d)),
        () => {},
      );
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar atribuições"), "error");
    } finally {
      setSavingTeam(false);
    }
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

  return {
    tab,
    setTab,
    loading,
    selecao,
    nome,
    historico,
    fotografos: loaded?.fotografos ?? [],
    vendedores: loaded?.vendedores ?? [],
    team,
    setTeam,
    savingTeam,
    saveTeam,
    fotos,
    escolhidas,
    ...exports,
    entregaId,
    delivered,
    deliveredNames,
    check,
    finishing,
    askFinish,
    finish,
    missing: missingQuestion(check.faltantes.map((f) => f.nome_arquivo ?? "")),
    asking,
    setAsking,
    removing,
    setRemoving,
    lightbox,
    setLightbox,
  };
}

export type ProducaoDetalheState = ReturnType<typeof useProducaoDetalhe>;
