// The rules of the Edição and Revisão steps that do not depend on the screen.
import { normalizeAdjustments, type Adjustments } from "../pixels/adjustments";
import type { EsteiraPipeline, OfferedPreset, Preview } from "./pipeline";
import { DEFAULT_PRESET_ID, type EsteiraFoto } from "./state";

export interface ReviewSummary {
  editar: number;
  original: number;
  excluir: number;
  ready: number;
  errors: number;
  canApprove: boolean;
}

/** The counters of the review and whether the photos may be approved (not while processing). */
export function reviewSummary(
  fotos: readonly EsteiraFoto[],
  previewOf: (id: number) => Preview,
  processing: boolean,
): ReviewSummary {
  let editar = 0;
  let original = 0;
  let excluir = 0;
  let ready = 0;
  let errors = 0;
  for (const f of fotos) {
    if (f.decisao === "excluir") excluir++;
    else if (f.decisao === "original") original++;
    else {
      editar++;
      const status = previewOf(f.selecaoFotoId).status;
      if (status === "ok") ready++;
      else if (status === "erro") errors++;
    }
  }
  const canApprove = !processing && errors === 0 && editar + original > 0 && ready === editar;
  return { editar, original, excluir, ready, errors, canApprove };
}

/** The photos a review run processes: those decided "editar" whose preview is not ready. */
export const photosToProcess = (fotos: readonly EsteiraFoto[], pipeline: Pick<EsteiraPipeline, "get">) =>
  fotos.filter((f) => f.decisao === "editar" && pipeline.get(f.selecaoFotoId).status !== "ok");

/** The preset a stored id selects: the listed one, else the automatic levels. */
export function presetFor(id: string, presets: readonly OfferedPreset[]): OfferedPreset {
  return presets.find((p) => p.id === id) ?? presets.find((p) => p.id === DEFAULT_PRESET_ID) ?? presets[0];
}

export const skinKeys = [
  ["skinSmoothing", "Suavizar pele"],
  ["blemishRemoval", "Espinhas/manchas"],
  ["underEyeShadows", "Olheiras/sombras"],
  ["skinToneEvenness", "Uniformizar tom"],
  ["rednessReduction", "Vermelhidão"],
  ["shineControl", "Brilho da pele"],
  ["textureRecovery", "Textura natural"],
] as const;

export type SkinKey = (typeof skinKeys)[number][0];
export type SkinValues = Record<SkinKey, number>;

export function skinOf(adj: Adjustments): SkinValues {
  return Object.fromEntries(skinKeys.map(([k]) => [k, adj[k]])) as SkinValues;
}

/** The base the Edição step's choices make. */
export function effectiveBase(
  preset: OfferedPreset,
  autoLevels: boolean,
  autoColor: boolean,
  skin: SkinValues,
): Adjustments {
  return normalizeAdjustments({ ...preset.adj, autoLevels, autoColor, ...skin });
}

/**
 * A new base forgets the previews of the photos that follow it; exceptions keep theirs. Answers
 * whether the base changed.
 */
export function applyBaseChange(
  fotos: readonly EsteiraFoto[],
  oldBase: Adjustments,
  newBase: Adjustments,
  pipeline: Pick<EsteiraPipeline, "invalidate">,
): boolean {
  if (JSON.stringify(oldBase) === JSON.stringify(newBase)) return false;
  for (const f of fotos) if (!f.adj) pipeline.invalidate(f.selecaoFotoId);
  return true;
}
