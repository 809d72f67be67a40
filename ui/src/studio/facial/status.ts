// Labels and styles of the facial screens: index coverage, the gallery's separation and one
// graduate's separation.

export type PillStyle = "muted" | "warn" | "info" | "ok" | "err";

export interface Pill {
  label: string;
  style: PillStyle;
}

/** The whole number in a coverage text such as "49.9%" (0 when missing or not a number). */
export function coverageNumber(coverage: unknown): number {
  if (coverage === null || coverage === undefined) return 0;
  const n = parseInt(String(coverage).replace(/%/g, "").trim(), 10);
  return Number.isNaN(n) ? 0 : n;
}

export function coveragePill(coverage: unknown): Pill {
  const n = coverageNumber(coverage);
  if (n <= 0) return { label: "Não indexado", style: "muted" };
  if (n < 50) return { label: "Iniciado", style: "warn" };
  if (n < 90) return { label: "Parcial", style: "info" };
  return { label: "Completo", style: "ok" };
}

const GALLERY_SEPARATION: Record<string, Pill> = {
  nao_iniciado: { label: "Não iniciada", style: "muted" },
  pendente: { label: "Na fila", style: "warn" },
  processando: { label: "Processando", style: "info" },
  concluido: { label: "Concluída", style: "ok" },
  erro: { label: "Com erros", style: "err" },
};

export function separationPill(status: unknown): Pill {
  const s = typeof status === "string" && status ? status : "nao_iniciado";
  return Object.prototype.hasOwnProperty.call(GALLERY_SEPARATION, s)
    ? GALLERY_SEPARATION[s]
    : GALLERY_SEPARATION.nao_iniciado;
}

const GRADUATE_SEPARATION: Record<string, Pill> = {
  pendente: { label: "Na fila", style: "warn" },
  processando: { label: "Processando", style: "info" },
  concluido: { label: "Concluído", style: "ok" },
  erro: { label: "Erro", style: "err" },
  sem_facial: { label: "Sem facial", style: "muted" },
};

export function graduatePill(status: unknown): Pill {
  const s = typeof status === "string" ? status : "";
  return Object.prototype.hasOwnProperty.call(GRADUATE_SEPARATION, s)
    ? GRADUATE_SEPARATION[s]
    : { label: " ", style: "muted" };
}

export const isRunningStatus = (s: unknown) => s === "processando" || s === "pendente";

/** A number of an answer, 0 when missing or not a number. */
export function num(v: unknown): number {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
}

export const plural = (n: number, word: string, suffix = "s") => (n === 1 ? word : word + suffix);
