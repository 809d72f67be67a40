// The production board's backend calls: one thin function per route under the kanban base. Each
// answers the parsed answer unchanged and lets the ApiError of apiRequest through.
import { apiRequest } from "../../platform/api";
import type { ApiRecord, Id } from "../api";
import type { PrazoNivel } from "./deadline";

const KB = "/api/admin/estudio/kanban";

/** A production stage. Flags count as set when they are true or 1. */
export interface KanbanColuna {
  id: number;
  nome: string;
  cor?: string | null;
  recebe_selecao?: boolean | number | null;
  finaliza_selecao?: boolean | number | null;
  [key: string]: unknown;
}

/** One selection in production: where it stands on the board. */
export interface KanbanCard {
  selecao_id: number;
  coluna_id: number;
  ordem: number;
  moved_at?: string | null;
  entrada_producao?: string | null;
  [key: string]: unknown;
}

/** One move of a selection between stages. */
export interface KanbanHistorico {
  id: number;
  coluna_origem_nome?: string | null;
  coluna_destino_nome?: string | null;
  moved_at?: string | null;
  moved_by?: string | null;
  observacao?: string | null;
}

export interface KanbanBoard {
  colunas?: KanbanColuna[];
  selecoes?: KanbanCard[];
}

export const getKanbanBoard = () => apiRequest<KanbanBoard>(`${KB}/dados`);
export const getColumnCards = (columnId: Id) =>
  apiRequest<{ selecoes?: ApiRecord[] }>(`${KB}/coluna/${columnId}/cards`);
export const createColumn = (nome: string, cor: string) =>
  apiRequest<unknown>(`${KB}/colunas`, { method: "POST", body: { nome, cor } });
export const updateColumn = (
  columnId: Id,
  changes: Partial<Pick<KanbanColuna, "nome" | "cor" | "recebe_selecao" | "finaliza_selecao">>,
) => apiRequest<unknown>(`${KB}/colunas/${columnId}`, { method: "PUT", body: changes });
export const deleteColumn = (columnId: Id) => apiRequest<unknown>(`${KB}/colunas/${columnId}`, { method: "DELETE" });
export const reorderColumns = (columnIds: Id[]) =>
  apiRequest<unknown>(`${KB}/colunas/reorder`, { method: "PUT", body: { ordem: columnIds } });
export const sendToProduction = (selecaoId: Id) =>
  apiRequest<unknown>(`${KB}/mover-para-producao/${selecaoId}`, { method: "POST", body: {} });
export const moveCard = (selecaoId: Id, columnId: Id, ordem: number) =>
  apiRequest<unknown>(`${KB}/mover`, {
    method: "PUT",
    body: { selecao_id: selecaoId, coluna_destino_id: columnId, ordem },
  });
export const moveCards = (selecaoIds: Id[], columnId: Id) =>
  apiRequest<unknown>(`${KB}/mover-multiplas`, {
    method: "PUT",
    body: { selecao_ids: selecaoIds, coluna_destino_id: columnId },
  });
export const reorderCards = (ordens: Array<{ selecao_id: Id; ordem: number }>) =>
  apiRequest<unknown>(`${KB}/reordenar`, { method: "PUT", body: { ordens } });
export const removeFromProduction = (selecaoId: Id) =>
  apiRequest<unknown>(`${KB}/remover/${selecaoId}`, { method: "DELETE" });
export const getCardHistory = (selecaoId: Id) =>
  apiRequest<{ historico?: KanbanHistorico[] }>(`${KB}/historico/${selecaoId}`);
export const getProductionDetail = (selecaoId: Id) =>
  apiRequest<{
    selecao?: ApiRecord;
    historico?: KanbanHistorico[];
    fotografos?: ApiRecord[];
    vendedores?: ApiRecord[];
  }>(`${KB}/producao-detalhe/${selecaoId}`);
export const assignTeam = (selecaoId: Id, team: { fotografo_id: number | null; vendedor_id: number | null }) =>
  apiRequest<unknown>(`${KB}/atribuir/${selecaoId}`, { method: "POST", body: team });
export const getDeliveryConfig = () => apiRequest<{ config?: PrazoNivel[] }>(`${KB}/delivery-config`);
export const saveDeliveryConfig = (levels: PrazoNivel[]) =>
  apiRequest<unknown>(`${KB}/delivery-config`, { method: "PUT", body: { config: levels } });
export const prepareDelivery = (selecaoId: Id) =>
  apiRequest<{ entrega_id?: number | string }>(`${KB}/preparar-entrega/${selecaoId}`, { method: "POST", body: {} });
export const finishProduction = (selecaoId: Id) =>
  apiRequest<unknown>(`${KB}/dar-baixa/${selecaoId}`, { method: "POST", body: {} });
