// The check of a delivery against the graduate's choice in the linked selection.
import { useEffect, useMemo, useState } from "react";
import { listSelectionPhotos } from "../api";
import { isOn } from "../format";

export interface ConferenciaFoto {
  id: number;
  nome_arquivo?: string | null;
  url_original?: string | null;
  url_thumbnail?: string | null;
  selecionada?: unknown;
  [key: string]: unknown;
}

export interface SelectionCheck {
  loading: boolean;
  /** The selection's photos could not be read: nothing is known about the choice. */
  failed?: boolean;
  selecionadas: ConferenciaFoto[];
  enviadas: ConferenciaFoto[];
  faltantes: ConferenciaFoto[];
}

/** A name as it is compared: trimmed, upper case, without its extension (a leading dot is not one). */
export function comparisonKey(name: string | null | undefined): string {
  const t = (name ?? "").trim().toUpperCase();
  const dot = t.lastIndexOf(".");
  return dot > 0 ? t.slice(0, dot) : t;
}

/** The chosen photos split into those found among the delivered names and the missing ones, in order. */
export function compareSelectionWithDelivery(
  photos: readonly ConferenciaFoto[],
  deliveredNames: readonly (string | null | undefined)[],
) {
  const selecionadas = photos.filter((p) => isOn(p.selecionada));
  const keys = new Set(deliveredNames.map(comparisonKey));
  const enviadas: ConferenciaFoto[] = [];
  const faltantes: ConferenciaFoto[] = [];
  for (const p of selecionadas) (keys.has(comparisonKey(p.nome_arquivo)) ? enviadas : faltantes).push(p);
  return { selecionadas, enviadas, faltantes };
}

/** The check of a delivery whose selection is `selecaoId`, recomputed as the delivered names change. */
export function useSelectionCheck(
  selecaoId: number | null | undefined,
  deliveredNames: readonly (string | null | undefined)[],
): SelectionCheck {
  const [photos, setPhotos] = useState<{ id: number | null; list: ConferenciaFoto[]; failed: boolean } | null>(null);
  const hasId = selecaoId !== null && selecaoId !== undefined;
  useEffect(() => {
    if (!hasId) return;
    let live = true;
    listSelectionPhotos(selecaoId).then(
      (list) =>
        live &&
        setPhotos({ id: selecaoId, list: Array.isArray(list) ? (list as ConferenciaFoto[]) : [], failed: false }),
      () => live && setPhotos({ id: selecaoId, list: [], failed: true }),
    );
    return () => {
      live = false;
    };
  }, [hasId, selecaoId]);
  const current = hasId && photos?.id === selecaoId ? photos : null;
  const loading = hasId && current === null;
  const namesKey = deliveredNames.join("\u0000");
  return useMemo(
    () => ({
      loading,
      failed: current?.failed ?? false,
      ...compareSelectionWithDelivery(current?.list ?? [], deliveredNames),
    }),
    // the names are compared by their content
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loading, current, namesKey],
  );
}

/** "a, b, c" of the first `shown` names, then " e mais {n}…" for the rest. */
export function namesWithRest(names: readonly string[], shown: number): string {
  const head = names.slice(0, shown).join(", ");
  return names.length > shown ? `${head} e mais ${names.length - shown}…` : head;
}
