// Small shared pieces of the video screens that are not components: the two loaders, labels and
// looks of classes and categories, the status badge of a catalog video and the logging helper.
import { useResource } from "../platform/ui/useResource";
import { invokeCommand, isDesktopShell } from "../platform/shell/core";
import { listClasses, type Turma } from "../platform/api";
import { isTruthyFlag, listLtvCategorias, type LtvCategoria, type LtvVideo } from "./api";

export type { Turma };

/** A class as the forms pass it around. */
export interface TurmaOption {
  id: number;
  nome: string;
}

export const RATING_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Livre" },
  { value: "10", label: "10 anos" },
  { value: "12", label: "12 anos" },
  { value: "14", label: "14 anos" },
  { value: "16", label: "16 anos" },
  { value: "18", label: "18 anos" },
];

export const CATEGORY_LAYOUTS: ReadonlyArray<{ value: "landscape" | "portrait"; label: string }> = [
  { value: "landscape", label: "Paisagem" },
  { value: "portrait", label: "Retrato" },
];

export const DEFAULT_GRADIENT: readonly [string, string] = ["#ea580c", "#f97316"];
export const GRADIENT_PRESETS: ReadonlyArray<readonly [string, string]> = [
  ["#ea580c", "#f97316"],
  ["#2563eb", "#38bdf8"],
  ["#7c3aed", "#c084fc"],
  ["#059669", "#34d399"],
  ["#db2777", "#fb7185"],
  ["#0f172a", "#475569"],
];

export function useTurmas(): { turmas: Turma[]; carregando: boolean } {
  // a failure leaves the list empty
  const { data: turmas, loading: carregando } = useResource<Turma[]>(() => listClasses(), [], { initial: [] });
  return { turmas, carregando };
}

export function useLtvCategorias(): LtvCategoria[] {
  const { data } = useResource<LtvCategoria[]>(
    async () => {
      const r = await listLtvCategorias();
      return Array.isArray(r?.categorias) ? r.categorias : [];
    },
    [],
    { initial: [] },
  );
  return data;
}

const text = (v: unknown) => (v === null || v === undefined ? "" : String(v).trim());

/** "Nome · Curso · Ano", the empty parts left out; a class without a name is "Turma". */
export function turmaLabel(t: Pick<Turma, "nome" | "curso" | "anoFormatura">): string {
  return [text(t.nome) || "Turma", text(t.curso), text(t.anoFormatura)].filter(Boolean).join(" · ");
}

export function categoriaGradient(c: Pick<LtvCategoria, "gradient">): [string, string] {
  const g = Array.isArray(c.gradient) ? (c.gradient as unknown[]) : [];
  const pick = (i: number) => (typeof g[i] === "string" && g[i] ? (g[i] as string) : DEFAULT_GRADIENT[i]);
  return [pick(0), pick(1)];
}

export type BadgeTone = "warning" | "error" | "ok" | null;

export function ltvStatusBadge(
  video: Pick<LtvVideo, "status" | "is_publica">,
  progress?: number | null,
): { label: string; tone: BadgeTone } {
  switch (video.status) {
    case "processando":
      return {
        label: progress === undefined || progress === null ? "Processando" : `Processando ${Math.round(progress)}%`,
        tone: "warning",
      };
    case "falha":
      return { label: "Falha", tone: "error" };
    case "ativo":
      return isTruthyFlag(video.is_publica) ? { label: "Publicado", tone: "ok" } : { label: "Oculto", tone: null };
    default:
      return { label: "Rascunho", tone: null };
  }
}

/** Logs a milestone of the video screens: page console, and the application's log inside the shell. */
export function ltvLog(scope: string, data: unknown): void {
  console.info(`[${scope}]`, data);
  if (!isDesktopShell()) return;
  let mensagem: string;
  if (typeof data === "string") {
    mensagem = data;
  } else {
    try {
      mensagem = JSON.stringify(data, null, 2) ?? String(data);
    } catch {
      mensagem = String(data);
    }
  }
  invokeCommand("log_line", { escopo: scope, mensagem }).catch(() => {});
}
