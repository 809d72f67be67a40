// The order and the dates of the layout library's cards.
import type { ConviteLayout } from "../model";

export type FiltroBiblioteca = "todos" | "modelos" | "turmas";

/** Company models first, then class layouts; the most recently updated first within each group. */
export function libraryOrder(
  layouts: readonly ConviteLayout[],
  filtro: FiltroBiblioteca = "todos",
  busca = "",
): ConviteLayout[] {
  const q = busca.trim().toLowerCase();
  return layouts
    .filter((l) =>
      filtro === "modelos" ? l.codigoTurmaId === null : filtro === "turmas" ? l.codigoTurmaId !== null : true,
    )
    .filter((l) => !q || [l.nome, l.descricao, l.turmaNome ?? ""].some((t) => t.toLowerCase().includes(q)))
    .sort((a, b) => {
      const ga = a.codigoTurmaId === null ? 0 : 1;
      const gb = b.codigoTurmaId === null ? 0 : 1;
      if (ga !== gb) return ga - gb;
      return a.atualizadoEm < b.atualizadoEm ? 1 : a.atualizadoEm > b.atualizadoEm ? -1 : 0;
    });
}

/** dd/mm/aaaa of a valid time, else null. */
export function shortDate(iso: string): string | null {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return null;
  return new Date(t).toLocaleDateString("pt-BR", { day: "2-digit", month: "2-digit", year: "numeric" });
}
