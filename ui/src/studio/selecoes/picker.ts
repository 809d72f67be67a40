// The appointment picker's periods and their local date ranges.
import { toLocalIsoDate } from "../agenda/model";

export type Period = "hoje" | "amanha" | "semana" | "mes" | "todos";

export const periods: ReadonlyArray<{ key: Period; label: string }> = [
  { key: "hoje", label: "Hoje" },
  { key: "amanha", label: "Amanhã" },
  { key: "semana", label: "Esta semana" },
  { key: "mes", label: "Este mês" },
  { key: "todos", label: "Todos" },
];

/** The range asked for: a specific date wins over the period; "todos" has none. */
export function periodRange(
  period: Period,
  date: string,
  today: Date,
): { data_inicio: string; data_fim: string } | null {
  if (/^\d{4}-\d{2}-\d{2}$/.test(date)) return { data_inicio: date, data_fim: date };
  const y = today.getFullYear();
  const m = today.getMonth();
  const d = today.getDate();
  const at = (yy: number, mm: number, dd: number) => toLocalIsoDate(new Date(yy, mm, dd, 12));
  switch (period) {
    case "hoje":
      return { data_inicio: at(y, m, d), data_fim: at(y, m, d) };
    case "amanha":
      return { data_inicio: at(y, m, d + 1), data_fim: at(y, m, d + 1) };
    case "semana": {
      const sunday = d - today.getDay();
      return { data_inicio: at(y, m, sunday), data_fim: at(y, m, sunday + 6) };
    }
    case "mes":
      return { data_inicio: at(y, m, 1), data_fim: at(y, m + 1, 0) };
    default:
      return null;
  }
}

/** "2024-03-05…" → "05/03"; no leading date → "". */
export function dayMonth(date: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? "");
  return m ? `${m[3]}/${m[2]}` : "";
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** Who an appointment is for: the graduate, else the outside client; "" when neither is named. */
export function appointmentClientName(ag: { formando_nome?: string | null; nome_externo?: string | null }): string {
  return ag.formando_nome || ag.nome_externo || "";
}
