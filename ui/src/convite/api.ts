// Backend calls of the invitation designer, under /api/admin/estudio.
import { apiRequest, buildQuery } from "../platform/api";
import { resolveApiUrl } from "../platform/ui/format";
import type { ConviteLayout } from "./model";
import type { ConviteRow } from "./rows";

const BASE = "/api/admin/estudio";

export type ConviteOrigem = "convite" | "selecao" | "galeria" | "turma";

export interface ConviteTurma {
  codigo_turma_id: number;
  turma_nome: string | null;
  turma_codigo: string | null;
  qtd_formandos?: number;
  qtd_selecoes?: number;
  qtd_fotos?: number;
  qtd_fotos_convite?: number;
  qtd_formandos_com_foto?: number;
  template_id?: number | null;
}

export interface ConviteGaleria {
  galeria_id: number;
  galeria_nome: string | null;
  qtd_fotos_vinculadas: number;
}

export interface ConviteTemplate {
  id: number;
  nome: string;
  descricao: string | null;
  codigo_turma_id: number | null;
  turma_nome: string | null;
  layout: unknown;
  arte_url: string | null;
  arte_s3_key: string | null;
  arte_largura: number | null;
  arte_altura: number | null;
  thumb_url: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface ConviteTemplateBody {
  nome: string;
  descricao: string;
  codigo_turma_id: number | null;
  layout: ConviteLayout;
  arte_url: string | null;
  arte_s3_key: string | null;
  arte_largura: number | null;
  arte_altura: number | null;
  thumb_url: string | null;
}

const query = (params: Record<string, string | number | null | undefined>) =>
  buildQuery(Object.entries(params), "form");
const list = <T>(answer: unknown): T[] => (Array.isArray(answer) ? (answer as T[]) : []);

export async function listConviteTurmas(origem: ConviteOrigem = "convite"): Promise<ConviteTurma[]> {
  return list(await apiRequest(`${BASE}/convites/turmas${query({ origem })}`));
}

export async function listConviteGalerias(codigoTurmaId: number): Promise<ConviteGaleria[]> {
  return list(await apiRequest(`${BASE}/convites/galerias${query({ codigo_turma_id: codigoTurmaId })}`));
}

export async function listConviteRows(
  codigoTurmaId: number,
  opts: { origem?: ConviteOrigem; galeriaId?: number | null } = {},
): Promise<ConviteRow[]> {
  const rows = list<ConviteRow>(
    await apiRequest(
      `${BASE}/convites${query({ codigo_turma_id: codigoTurmaId, origem: opts.origem, galeria_id: opts.galeriaId })}`,
    ),
  );
  return rows.map((r) => ({
    ...r,
    url_original: resolveApiUrl(r.url_original),
    url_thumbnail: resolveApiUrl(r.url_thumbnail),
  }));
}

export async function listConviteTemplates(opts: { codigoTurmaId?: number | null } = {}): Promise<ConviteTemplate[]> {
  return list(await apiRequest(`${BASE}/convite-templates${query({ codigo_turma_id: opts.codigoTurmaId })}`));
}

export function createConviteTemplate(body: ConviteTemplateBody): Promise<ConviteTemplate> {
  return apiRequest<ConviteTemplate>(`${BASE}/convite-templates`, { method: "POST", body });
}

export async function updateConviteTemplate(id: number, body: ConviteTemplateBody): Promise<void> {
  await apiRequest(`${BASE}/convite-templates/${id}`, { method: "PUT", body });
}

export async function deleteConviteTemplate(id: number): Promise<void> {
  await apiRequest(`${BASE}/convite-templates/${id}`, { method: "DELETE" });
}

export function uploadConviteArt(body: {
  arquivo: string;
  filename: string;
  largura: number | null;
  altura: number | null;
}): Promise<{ url: string; s3_key: string }> {
  return apiRequest(`${BASE}/convite-templates/arte`, { method: "POST", body });
}

export async function registerGeneratedConvites(itens: unknown[]): Promise<void> {
  await apiRequest(`${BASE}/convites/gerados`, { method: "POST", body: { itens } });
}

export function requestConviteApproval(
  body: unknown,
): Promise<{ aprovacao_id: number; enviados: number; notificados: number; falhas: number }> {
  return apiRequest(`${BASE}/convites/aprovacao`, { method: "POST", body });
}
