// Rules of the production detail: base names and their lists, the ZIP's name, the question before
// finishing with missing photos, and the finishing sequence.
import { namesWithRest } from "../entregas/conferencia";
import { errorMessage } from "../../platform/errors/errorMessage";

/** A file name without its extension; a name whose only dot is its first character keeps it. */
export function baseName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export type NameListKey = "plain" | "lightroom" | "lightroom-newline" | "windows-search" | "mac-search";

export const nameLists: ReadonlyArray<{ key: NameListKey; label: string; title: string; join: string }> = [
  { key: "plain", label: "Copiar Lista", title: "Copiar lista de nomes", join: ", " },
  { key: "lightroom", label: "Lightroom", title: "Nomes sem extensão, separados por vírgula", join: ", " },
  { key: "lightroom-newline", label: "Lightroom (linha)", title: "Nomes sem extensão, um por linha", join: "\n" },
  { key: "windows-search", label: "Windows", title: "Cole na busca do Explorer (operador OR)", join: " OR " },
  { key: "mac-search", label: "Mac", title: "Cole na busca do Finder/Spotlight (operador OR)", join: " OR " },
];

/** The text a list button copies: the base names in order, joined its way. */
export function nameListText(key: NameListKey, names: readonly string[]): string {
  const list = nameLists.find((l) => l.key === key)!;
  return names.map(baseName).join(list.join);
}

/** The suggested ZIP name: the display name with the characters file names cannot hold replaced. */
export function zipFileName(displayName: string): string {
  return `${displayName.replace(/[\\/:*?"<>|]/g, "_")}_fotos_alta.zip`;
}

/** The question before finishing with photos the graduate chose still missing (five of them named). */
export function missingQuestion(missing: readonly string[]): { count: number; names: string } {
  return { count: missing.length, names: namesWithRest(missing, 5) };
}

export interface FinishCalls {
  notifyDelivery: (entregaId: number) => Promise<unknown>;
  updateDelivery: (entregaId: number, changes: { status: string }) => Promise<unknown>;
  finishProduction: (selecaoId: number) => Promise<unknown>;
}

/**
 * Ends a delivery: notifies the graduate (once per delivery: `notified` keeps the deliveries whose
 * notification went out), marks the delivery delivered and takes the selection out of production.
 * A failed notification does not stop the rest; it is answered as `notifyError`. A failure of the
 * later steps rejects, leaving the earlier ones done.
 */
export async function finishDelivery(
  calls: FinishCalls,
  entregaId: number,
  selecaoId: number,
  notified: Set<number>,
): Promise<{ notifyError: string | null }> {
  let notifyError: string | null = null;
  if (!notified.has(entregaId)) {
    try {
      await calls.notifyDelivery(entregaId);
      notified.add(entregaId);
    } catch (err) {
      notifyError = errorMessage(err, "Erro ao notificar o formando");
    }
  }
  await calls.updateDelivery(entregaId, { status: "Entregue" });
  await calls.finishProduction(selecaoId);
  return { notifyError };
}
