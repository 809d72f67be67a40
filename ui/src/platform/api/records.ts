// The backend's records that more than one feature reads, typed once.

export type Id = number | string;
export type ApiRecord = Record<string, unknown>;

export interface Galeria {
  id: number;
  nome: string;
  descricao?: string | null;
  tipo?: string | null;
  categoria?: string | null;
  codigo_turma_id?: number | string | null;
  turma_nome?: string | null;
  usuario_nome?: string | null;
  foto_capa_url?: string | null;
  qtd_fotos?: number | null;
  qtd_faces?: number | null;
  created_at?: string | null;
  reconhecimento_facial_ativo?: boolean | number | string | null;
  restricao_plano_ativa?: boolean | number | string | null;
  restricao_extra_ativa?: boolean | number | string | null;
  is_publica?: boolean | number | string | null;
  planos?: unknown;
  extras?: unknown;
  [key: string]: unknown;
}

/** The record that creates or changes a gallery (keys in the order the forms send them). */
export interface GaleriaInput {
  nome: string;
  descricao: string | null;
  tipo: string;
  categoria?: string;
  codigo_turma_id: number;
  is_publica: boolean;
  reconhecimento_facial_ativo: boolean;
  restricao_plano_ativa: boolean;
  planos: number[];
  restricao_extra_ativa: boolean;
  extras: number[];
}

export interface Turma {
  id: number;
  nome?: string | null;
  curso?: string | null;
  codigo?: string | null;
  anoFormatura?: number | string | null;
  [key: string]: unknown;
}

export interface PlanoOuExtra {
  id: number;
  nome: string;
  [key: string]: unknown;
}
