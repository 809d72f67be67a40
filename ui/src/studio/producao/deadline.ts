// Deadline signalling of the production board: how long a selection has been in production and
// which of the studio's deadline levels that is.

/** One deadline level; `max_dias` null (or absent) is the open-ended last level. */
export interface PrazoNivel {
  nivel: number;
  label: string;
  max_dias?: number | null;
  cor: string;
}

export const defaultDeadlineLevels: readonly PrazoNivel[] = Object.freeze([
  { nivel: 0, label: "No prazo", max_dias: 7, cor: "#22c55e" },
  { nivel: 1, label: "Atenção", max_dias: 14, cor: "#eab308" },
  { nivel: 2, label: "Atrasado", max_dias: 21, cor: "#f97316" },
  { nivel: 3, label: "Crítico", max_dias: null, cor: "#ef4444" },
]);

export interface DeadlineLevel {
  dias: number;
  label: string;
  cor: string;
}

const DAY_MS = 86_400_000;

/** The levels to use: the given list when it has any, else the defaults. */
export function levelsOrDefault(levels: readonly PrazoNivel[] | null | undefined): readonly PrazoNivel[] {
  return Array.isArray(levels) && levels.length > 0 ? levels : defaultDeadlineLevels;
}

/**
 * Days in production (whole 24-hour periods, never negative) counted from the entry date, else
 * the move date, and the first level whose limit holds them (the last level when none does).
 * Nothing without a readable date.
 */
export function deadlineLevelOf(
  entrada: string | null | undefined,
  movedAt: string | null | undefined,
  levels?: readonly PrazoNivel[] | null,
  now: number = Date.now(),
): DeadlineLevel | null {
  const from = entrada || movedAt;
  if (!from) return null;
  const t = new Date(from).getTime();
  if (Number.isNaN(t)) return null;
  const dias = Math.max(0, Math.floor((now - t) / DAY_MS));
  const list = levelsOrDefault(levels);
  const level =
    list.find((l) => l.max_dias === null || l.max_dias === undefined || l.max_dias >= dias) ?? list[list.length - 1];
  return { dias, label: level.label, cor: level.cor };
}
