// The "Enviar" of the delivery step and the "Criar galeria e enviar" of the gallery step, apart
// from their screens.
import type { ApiRecord } from "../../platform/api";
import { errorText } from "./editJob";
import { deliveredFotos, handOff, handoffErrorMessage, type HandoffCallbacks, type HandoffTarget } from "./handoff";
import type { EsteiraState, GaleriaDraft } from "./state";

export const INVALID_DELIVERY_ANSWER = "Resposta inválida ao criar a entrega.";
export const NOTIFY_FAILED = "Entrega disponibilizada, mas a notificação falhou.";

export type FlowPhase = "finalize" | "criar" | "render" | "upload" | "reenvio" | "erro" | "done";

export interface FlowDeps extends Omit<HandoffCallbacks, "existingNames" | "onPhase"> {
  onPhase: (phase: FlowPhase, error?: string) => void;
  update: (partial: Partial<EsteiraState>) => void;
  toast: (message: string, kind: "info" | "success" | "error") => void;
}

export interface DeliveryApi {
  createDelivery(record: unknown): Promise<ApiRecord | null>;
  updateDelivery(id: number, changes: unknown): Promise<unknown>;
  notifyDelivery(id: number): Promise<unknown>;
  listDeliveryPhotos(id: number): Promise<unknown>;
  emitSelectionChanged(id: number, deleted: boolean): unknown;
}

function photoNames(answer: unknown): string[] {
  const rec = answer as { fotos?: unknown; items?: unknown; data?: unknown } | null;
  const list = Array.isArray(answer)
    ? answer
    : Array.isArray(rec?.fotos)
      ? rec!.fotos
      : Array.isArray(rec?.items)
        ? rec!.items
        : Array.isArray(rec?.data)
          ? rec!.data
          : [];
  const out: string[] = [];
  for (const p of list as Record<string, unknown>[]) {
    const n = p?.nome_original ?? p?.nome ?? p?.nome_arquivo ?? p?.filename;
    if (typeof n === "string" && n) out.push(n);
  }
  return out;
}

/** Answers whether the graduate was notified; throws with the step's message on failure. */
export async function sendToDelivery(
  state: EsteiraState,
  api: DeliveryApi,
  deps: FlowDeps,
): Promise<{ entregaId: number; notified: boolean }> {
  try {
    let id = state.entregaId;
    if (id === null) {
      deps.onPhase("finalize");
      const answer = await api.createDelivery({ selecao_id: state.selecaoId });
      const got = answer?.Id ?? answer?.id;
      const num = typeof got === "number" ? got : typeof got === "string" && got.trim() !== "" ? Number(got) : NaN;
      if (!Number.isFinite(num)) throw new Error(INVALID_DELIVERY_ANSWER);
      id = num;
      deps.update({ entregaId: id });
    }
    const target: HandoffTarget = { kind: "entrega", id, nome: `Entrega #${id}` };
    const entregaId = id;
    const remaining = await handOff(target, deliveredFotos(state.fotos), {
      ...deps,
      existingNames: async () => photoNames(await api.listDeliveryPhotos(entregaId)),
      onPhase: (p) => deps.onPhase(p),
    });
    if (remaining > 0) throw new Error(handoffErrorMessage(remaining));
    deps.onPhase("finalize");
    await api.updateDelivery(id, { status: "Disponível" });
    let notified = false;
    if (state.notificar) {
      try {
        await api.notifyDelivery(id);
        notified = true;
      } catch {
        deps.toast(NOTIFY_FAILED, "info");
      }
    }
    if (state.selecaoId !== null) {
      try {
        await api.emitSelectionChanged(state.selecaoId, false);
      } catch {
        // other windows reload on their own
      }
    }
    deps.onPhase("done");
    return { entregaId: id, notified };
  } catch (err) {
    const message = errorText(err) || "Falha no envio para a Entrega.";
    deps.onPhase("erro", message);
    throw new Error(message);
  }
}

export interface GalleryApi {
  createGallery(record: unknown): Promise<ApiRecord | null>;
  getGalleryPhotoIndex(id: number): Promise<ApiRecord[]>;
}

export function galleryRecord(d: GaleriaDraft) {
  const descricao = d.descricao.trim();
  return {
    nome: d.nome.trim(),
    descricao: descricao === "" ? null : descricao,
    tipo: d.tipo,
    categoria: d.categoria,
    codigo_turma_id: d.turmaId,
    is_publica: d.isPublica,
    reconhecimento_facial_ativo: d.facialAtivo,
    restricao_plano_ativa: d.restricaoAtiva,
    planos: d.restricaoAtiva ? d.planos : [],
  };
}

export async function sendToGallery(state: EsteiraState, api: GalleryApi, deps: FlowDeps): Promise<number> {
  try {
    let id = state.galeriaId;
    const nome = state.galeriaDraft.nome.trim();
    if (id === null) {
      if (!nome) throw new Error("Informe o nome da galeria.");
      if (state.galeriaDraft.turmaId === null) throw new Error("Selecione a turma.");
      deps.onPhase("criar");
      const answer = await api.createGallery(galleryRecord(state.galeriaDraft));
      const got = Number(answer?.id);
      if (!Number.isFinite(got) || got <= 0) throw new Error("Falha ao criar/enviar a galeria.");
      id = got;
      deps.update({ galeriaId: id });
    }
    const galeriaId = id;
    const remaining = await handOff({ kind: "gallery", id, nome }, deliveredFotos(state.fotos), {
      ...deps,
      existingNames: async () => photoNames(await api.getGalleryPhotoIndex(galeriaId)),
      onPhase: (p) => deps.onPhase(p),
    });
    if (remaining > 0) throw new Error(handoffErrorMessage(remaining));
    deps.onPhase("done");
    return id;
  } catch (err) {
    const message = errorText(err) || "Falha ao criar/enviar a galeria.";
    deps.onPhase("erro", message);
    throw new Error(message);
  }
}
