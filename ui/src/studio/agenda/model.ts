// The studio agenda: the appointment record, its backend calls, status colours, the day grid's
// geometry and lane layout, and the finance summary of a graduate.
import { apiRequest } from "../../platform/api";
import { buildQuery, type Id } from "../api";
import { formatBRL, isOn } from "../format";

export interface Agendamento {
  id: number;
  data_agendamento?: string | null;
  hora_inicio?: string | null;
  hora_fim?: string | null;
  status?: string | null;
  fotografo_id?: number | null;
  fotografo_nome?: string | null;
  fotografo_cor?: string | null;
  vendedor_id?: number | null;
  formando_id?: number | null;
  formando_nome?: string | null;
  formando_avatar?: string | null;
  formando_telefone?: string | null;
  formando_email?: string | null;
  nome_externo?: string | null;
  telefone_externo?: string | null;
  email_externo?: string | null;
  servico_nome?: string | null;
  tipo_sessao?: string | null;
  turma_nome?: string | null;
  local?: string | null;
  endereco_estudio?: string | null;
  qtd_participantes?: number | null;
  qtd_pets?: number | null;
  possui_pcd?: boolean | number | string | null;
  observacoes?: string | null;
  observacoes_internas?: string | null;
  selecao_id?: number | null;
  [key: string]: unknown;
}

export interface Fotografo {
  id: number;
  nome: string;
  tipo?: string | null;
  cor?: string | null;
  ativo?: boolean | number | null;
  [key: string]: unknown;
}

export interface GraduateSummary {
  nome_completo?: string | null;
  nome?: string | null;
  avatar_url?: string | null;
  pc_foto_perfil_url?: string | null;
  turma_nome?: string | null;
  possui_pcd?: boolean | number | string | null;
  is_menor_idade?: boolean | number | string | null;
  telefone_celular?: string | null;
  telefone?: string | null;
  email_pessoal?: string | null;
  email?: string | null;
  endereco_cidade?: string | null;
  endereco_estado?: string | null;
  [key: string]: unknown;
}

export interface Parcelas {
  total?: unknown;
  pagas?: unknown;
  atrasadas?: unknown;
  valor_atrasado?: unknown;
  proximo_vencimento?: string | null;
}

// ---- backend calls -------------------------------------------------------------------------------

const ES = "/api/admin/estudio";

export interface AgendaFilters {
  data_inicio?: string | null;
  data_fim?: string | null;
  fotografo_id?: Id | null;
  status?: string | null;
}

export function listAgendaAppointments(f: AgendaFilters = {}): Promise<Agendamento[] | null> {
  return apiRequest<Agendamento[] | null>(
    `${ES}/agendamentos${buildQuery([
      ["data_inicio", f.data_inicio, true],
      ["data_fim", f.data_fim, true],
      ["fotografo_id", f.fotografo_id, true],
      ["status", f.status, true],
    ])}`,
  );
}

export const updateAppointmentStatus = (id: Id, status: string) =>
  apiRequest<unknown>(`${ES}/agendamentos/${id}/status`, { method: "PUT", body: { status } });

export interface GraduateSummaryAnswer {
  success?: boolean;
  message?: string;
  formando?: GraduateSummary | null;
  parcelas?: Parcelas | null;
}

export const getGraduateSummary = (graduateId: Id) =>
  apiRequest<GraduateSummaryAnswer | null>(`${ES}/formandos/${graduateId}/resumo`);

// ---- statuses ------------------------------------------------------------------------------------

const STATUS: Record<string, { color: string; slug: string }> = {
  Pendente: { color: "#f59e0b", slug: "pendente" },
  Confirmado: { color: "#16a34a", slug: "confirmado" },
  Realizado: { color: "#2563eb", slug: "realizado" },
  "Não Compareceu": { color: "#7c3aed", slug: "nao-compareceu" },
  Cancelado: { color: "#dc2626", slug: "cancelado" },
  Reagendado: { color: "#64748b", slug: "reagendado" },
};

const own = (s: string | null | undefined) => (s && Object.prototype.hasOwnProperty.call(STATUS, s) ? STATUS[s] : null);

export const appointmentStatusColor = (status: string | null | undefined) => own(status)?.color ?? "#64748b";
export const appointmentStatusSlug = (status: string | null | undefined) => own(status)?.slug ?? "pendente";

/** The status chips of the agenda, in order; the first four are on at start. */
export const agendaStatusFilters: readonly string[] = [
  "Pendente",
  "Confirmado",
  "Realizado",
  "Não Compareceu",
  "Cancelado",
];
export const initialAgendaStatuses: readonly string[] = ["Pendente", "Confirmado", "Realizado", "Não Compareceu"];

// ---- the grid -------------------------------------------------------------------------------------

export const agendaStartHour = 6;
export const agendaEndHour = 22;
export const agendaSlotMinutes = 30;
export const agendaSlotHeight = 56;
export const agendaHourHeight = (60 / agendaSlotMinutes) * agendaSlotHeight;
export const agendaColumnHeadHeight = 60;

/** "9:05" or "09:05…" → 545; anything else → 0. */
export function minutesOfTime(text: string | null | undefined): number {
  const m = /^(\d{1,2}):(\d{2})/.exec(text ?? "");
  return m ? Number(m[1]) * 60 + Number(m[2]) : 0;
}

/** A date as local YYYY-MM-DD. */
export function toLocalIsoDate(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** Pixels from the grid's top (06:00) for a time of day in minutes. */
export const minutesToTop = (minutes: number) =>
  ((minutes - agendaStartHour * 60) / agendaSlotMinutes) * agendaSlotHeight;

export interface LaneLayout<T> {
  item: T;
  top: number;
  height: number;
  lane: number;
  lanes: number;
}

/**
 * Places a column's items side by side where their times overlap: each takes the lowest free lane
 * of its cluster, and every item of a cluster shares the cluster's lane count.
 */
export function layoutAppointmentLanes<T>(
  items: readonly T[],
  startOf: (item: T) => number,
  endOf: (item: T) => number,
): LaneLayout<T>[] {
  const spans = items
    .map((item) => {
      const s = startOf(item);
      return { item, s, e: Math.max(endOf(item), s + agendaSlotMinutes), lane: 0 };
    })
    .sort((a, b) => a.s - b.s || a.e - b.e);
  const out: LaneLayout<T>[] = [];
  let cluster: typeof spans = [];
  let clusterEnd = -Infinity;
  const close = () => {
    const lanes = cluster.reduce((m, x) => Math.max(m, x.lane), -1) + 1;
    for (const x of cluster) {
      out.push({
        item: x.item,
        top: minutesToTop(x.s),
        height: ((x.e - x.s) / agendaSlotMinutes) * agendaSlotHeight,
        lane: x.lane,
        lanes,
      });
    }
    cluster = [];
  };
  for (const x of spans) {
    if (cluster.length && x.s >= clusterEnd) close();
    const used = new Set(cluster.filter((y) => y.e > x.s).map((y) => y.lane));
    let lane = 0;
    while (used.has(lane)) lane++;
    x.lane = lane;
    cluster.push(x);
    clusterEnd = cluster.length === 1 ? x.e : Math.max(clusterEnd, x.e);
  }
  if (cluster.length) close();
  return out;
}

/** Where the day grid scrolls after a load: the hour before now (not before 06:00) today, else 08:00. */
export function initialScrollTop(isToday: boolean, nowMinutes: number): number {
  if (!isToday) return minutesToTop(8 * 60);
  const hour = Math.max(agendaStartHour, Math.floor(nowMinutes / 60) - 1);
  return minutesToTop(hour * 60);
}

/** The now-line's top, or null outside the grid's hours or on another day. */
export function nowLineTop(isToday: boolean, nowMinutes: number): number | null {
  if (!isToday || nowMinutes < agendaStartHour * 60 || nowMinutes >= agendaEndHour * 60) return null;
  return minutesToTop(nowMinutes);
}

const WEEKDAYS = ["domingo", "segunda", "terça", "quarta", "quinta", "sexta", "sábado"];
const MONTHS = [
  "janeiro",
  "fevereiro",
  "março",
  "abril",
  "maio",
  "junho",
  "julho",
  "agosto",
  "setembro",
  "outubro",
  "novembro",
  "dezembro",
];

/** "quinta, 5 de março". */
export const agendaDayTitle = (d: Date) => `${WEEKDAYS[d.getDay()]}, ${d.getDate()} de ${MONTHS[d.getMonth()]}`;

/** "2024-03-05…" → "05/03/2024"; a text without three parts unchanged; nothing → "". */
export function dayText(date: string | null | undefined): string {
  if (!date) return "";
  const parts = date.slice(0, 10).split("-");
  return parts.length === 3 ? `${parts[2]}/${parts[1]}/${parts[0]}` : date;
}

// ---- finance card ---------------------------------------------------------------------------------

export interface FinanceCard {
  led: "loading" | "neutro" | "atraso" | "ok";
  card: "" | "has-atrasadas" | "is-ok";
  badge: "" | "status-loading" | "status-atrasado" | "status-ok";
  badgeText: string;
  /** The line under the title; `subStrong` follows it in bold. */
  sub: string;
  subStrong?: string;
}

export const financeLoading: FinanceCard = {
  led: "loading",
  card: "",
  badge: "status-loading",
  badgeText: "Carregando…",
  sub: "Buscando situação financeira…",
};
export const financeUnavailable: FinanceCard = {
  led: "neutro",
  card: "",
  badge: "",
  badgeText: "Indisponível",
  sub: "Não foi possível carregar a situação financeira.",
};
export const financeNoGraduate: FinanceCard = {
  led: "neutro",
  card: "",
  badge: "",
  badgeText: "Sem vínculo",
  sub: "Cliente externo   sem formando vinculado.",
};

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function summarizeInstalments(p: Parcelas | null | undefined): FinanceCard {
  const total = num(p?.total);
  const atrasadas = num(p?.atrasadas);
  if (total === 0)
    return { led: "neutro", card: "", badge: "", badgeText: "Sem parcelas", sub: "Nenhuma parcela cadastrada." };
  if (atrasadas > 0) {
    return {
      led: "atraso",
      card: "has-atrasadas",
      badge: "status-atrasado",
      badgeText: `${atrasadas} em atraso`,
      sub: "Total em atraso: ",
      subStrong: formatBRL(num(p?.valor_atrasado)),
    };
  }
  const ok = { led: "ok", card: "is-ok", badge: "status-ok" } as const;
  if (num(p?.pagas) === total) return { ...ok, badgeText: "Quitado", sub: "Plano totalmente quitado." };
  if (p?.proximo_vencimento)
    return {
      ...ok,
      badgeText: "Em dia",
      sub: "Todas as parcelas em dia. Próximo vencimento: ",
      subStrong: dayText(p.proximo_vencimento),
    };
  return { ...ok, badgeText: "Em dia", sub: "Todas as parcelas em dia." };
}

export const isActiveMember = (m: { ativo?: unknown }) => m.ativo !== false && m.ativo !== 0;
export const hasDisability = (a: { possui_pcd?: unknown }) => isOn(a.possui_pcd);
