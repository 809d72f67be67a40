// The photo-adjustment record shared by every editing screen, the edit worker and the company
// presets: its defaults, the slider table and the per-image automatic analysis record.

export interface Adjustments {
  autoLevels: boolean;
  autoColor: boolean;
  temperature: number;
  tint: number;
  exposure: number;
  contrast: number;
  highlights: number;
  shadows: number;
  whites: number;
  blacks: number;
  clarity: number;
  sharpness: number;
  vibrance: number;
  saturation: number;
  skinSmoothing: number;
  blemishRemoval: number;
  underEyeShadows: number;
  skinToneEvenness: number;
  rednessReduction: number;
  shineControl: number;
  textureRecovery: number;
  vignette: number;
  grain: number;
}

export type AdjustmentKey = keyof Adjustments;
export type SliderKey = Exclude<AdjustmentKey, "autoLevels" | "autoColor">;

export const defaultAdjustments: Readonly<Adjustments> = Object.freeze({
  autoLevels: true,
  autoColor: false,
  temperature: 0,
  tint: 0,
  exposure: 0,
  contrast: 0,
  highlights: 0,
  shadows: 0,
  whites: 0,
  blacks: 0,
  clarity: 0,
  sharpness: 0,
  vibrance: 0,
  saturation: 0,
  skinSmoothing: 0,
  blemishRemoval: 0,
  underEyeShadows: 0,
  skinToneEvenness: 0,
  rednessReduction: 0,
  shineControl: 0,
  textureRecovery: 0,
  vignette: 0,
  grain: 0,
});

/** Per-image result of the automatic analysis: grey-world gains and black/white points. */
export interface AutoParams {
  gainR: number;
  gainG: number;
  gainB: number;
  black: number;
  white: number;
}

export const neutralAutoParams: Readonly<AutoParams> = Object.freeze({
  gainR: 1,
  gainG: 1,
  gainB: 1,
  black: 0,
  white: 1,
});

export interface AdjustmentSlider {
  key: SliderKey;
  label: string;
  min?: number;
  max?: number;
}

export interface AdjustmentGroup {
  title: string;
  sliders: AdjustmentSlider[];
}

const skin = (key: SliderKey, label: string): AdjustmentSlider => ({ key, label, min: 0, max: 100 });

export const adjustmentGroups: readonly AdjustmentGroup[] = [
  {
    title: "Balanço de branco",
    sliders: [
      { key: "temperature", label: "Temperatura" },
      { key: "tint", label: "Matiz" },
    ],
  },
  {
    title: "Tonalidade",
    sliders: [
      { key: "exposure", label: "Exposição" },
      { key: "contrast", label: "Contraste" },
      { key: "highlights", label: "Realces" },
      { key: "shadows", label: "Sombras" },
      { key: "whites", label: "Brancos" },
      { key: "blacks", label: "Pretos" },
    ],
  },
  {
    title: "Presença",
    sliders: [
      { key: "clarity", label: "Clareza" },
      { key: "sharpness", label: "Nitidez" },
      { key: "vibrance", label: "Vibração" },
      { key: "saturation", label: "Saturação" },
    ],
  },
  {
    title: "Retoque de pele",
    sliders: [
      skin("skinSmoothing", "Suavizar pele"),
      skin("blemishRemoval", "Espinhas/manchas"),
      skin("underEyeShadows", "Olheiras/sombras"),
      skin("skinToneEvenness", "Uniformizar tom"),
      skin("rednessReduction", "Vermelhidão"),
      skin("shineControl", "Brilho da pele"),
      skin("textureRecovery", "Textura natural"),
    ],
  },
  {
    title: "Efeitos",
    sliders: [
      { key: "vignette", label: "Vinheta" },
      { key: "grain", label: "Granulado", min: 0, max: 100 },
    ],
  },
];

/** The 21 sliders in table order. */
export const adjustmentSliders: readonly AdjustmentSlider[] = adjustmentGroups.flatMap((g) => g.sliders);

/** The defaults overlaid with the keys of adj; keys beyond the record are kept. */
export function normalizeAdjustments(adj?: Partial<Adjustments> | null): Adjustments {
  return { ...defaultAdjustments, ...(adj ?? {}) };
}
