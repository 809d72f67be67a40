// Built-in looks of the photo editor: fixed partial adjustments, either merged over the current
// adjustments (partial) or applied over the defaults.
import { defaultAdjustments, type Adjustments } from "../pixels/adjustments";

export interface Look {
  name: string;
  adj: Partial<Adjustments>;
  /** true: merged over the current adjustments; false: applied over the defaults. */
  partial: boolean;
}

export interface LookGroup {
  title: string;
  presets?: Look[];
  groups?: LookGroup[];
}

const look = (name: string, adj: Partial<Adjustments>): Look => ({ name, adj, partial: false });
const merged = (name: string, adj: Partial<Adjustments>): Look => ({ name, adj, partial: true });
/** Black-and-white looks start from saturation -100 and then take their own fields. */
const mono = (name: string, adj: Partial<Adjustments>): Look => look(name, { saturation: -100, ...adj });

export const recommendedLooks: Look[] = [
  look("Natural", { contrast: 5, vibrance: 6, clarity: 4 }),
  look("Vívido", { contrast: 12, vibrance: 28, saturation: 12 }),
  look("Contraste alto", { contrast: 30, whites: 12, blacks: -10, clarity: 10 }),
  look("Retrato suave", {
    exposure: 5,
    highlights: -10,
    shadows: 10,
    vibrance: 8,
    clarity: -4,
    skinSmoothing: 26,
    blemishRemoval: 20,
    underEyeShadows: 14,
    skinToneEvenness: 22,
    rednessReduction: 14,
    shineControl: 10,
    textureRecovery: 34,
  }),
  look("Retoque natural", {
    highlights: -8,
    shadows: 10,
    vibrance: 8,
    clarity: -3,
    skinSmoothing: 20,
    blemishRemoval: 18,
    underEyeShadows: 14,
    skinToneEvenness: 22,
    rednessReduction: 12,
    shineControl: 10,
    textureRecovery: 28,
  }),
  look("Retoque avançado", {
    exposure: 2,
    highlights: -12,
    shadows: 14,
    vibrance: 8,
    clarity: -4,
    skinSmoothing: 48,
    blemishRemoval: 58,
    underEyeShadows: 38,
    skinToneEvenness: 44,
    rednessReduction: 38,
    shineControl: 34,
    textureRecovery: 56,
  }),
  mono("P&B Contraste alto", { contrast: 34, whites: 12, blacks: -12 }),
  look("Quente & sombrio", { exposure: -8, contrast: 16, temperature: 14, vignette: -22 }),
];

export const premiumLooks: Look[] = [
  look("Névoa", { contrast: -20, whites: -8, blacks: 24, clarity: -12 }),
  look("Instantâneo vintage", { contrast: -6, blacks: 16, temperature: 12, saturation: -14, vignette: -20, grain: 18 }),
  look("Foto Envelhecida", { contrast: -6, blacks: 20, temperature: 14, saturation: -20, vignette: -26, grain: 30 }),
  look("Turquesa e vermelho", { temperature: -10, tint: 8, vibrance: 16, saturation: 8 }),
  look("Fosco frio", { contrast: -8, blacks: 18, temperature: -12, saturation: -8 }),
  look("Contraste quente", { contrast: 20, temperature: 16, clarity: 8, vignette: -12 }),
];

const colour: Look[] = [
  look("Natural", { contrast: 5, vibrance: 6, clarity: 4 }),
  look("Brilhante", { exposure: 7, contrast: 8, whites: 12, vibrance: 14 }),
  look("Contraste alto", { contrast: 30, whites: 12, blacks: -10, clarity: 10 }),
  look("Alto contraste e detalhes", { contrast: 28, whites: 10, blacks: -8, clarity: 24, sharpness: 22 }),
  look("Vívido", { contrast: 12, vibrance: 28, saturation: 12 }),
  look("Fosco", { contrast: -8, highlights: -6, blacks: 20, saturation: -6 }),
];

const creative: Look[] = [
  look("Contraste sem saturação", { contrast: 26, saturation: -18, clarity: 8 }),
  look("Luz fria", { contrast: 8, temperature: -22, tint: -6 }),
  look("Turquesa e vermelho", { temperature: -10, tint: 8, vibrance: 16, saturation: 8 }),
  look("Névoa", { contrast: -20, whites: -8, blacks: 24, clarity: -12 }),
  look("Instantâneo vintage", { contrast: -6, blacks: 16, temperature: 12, saturation: -14, vignette: -20 }),
  look("Contraste quente", { contrast: 20, temperature: 16, clarity: 8 }),
  look("Simples e verde", { tint: -10, vibrance: 8, saturation: -4 }),
  look("Vermelho fosco forte", { contrast: 12, blacks: 20, temperature: 12, saturation: -10 }),
  look("Sombras quentes", { shadows: 12, blacks: 8, temperature: 10 }),
  look("Foto Envelhecida", { contrast: -6, blacks: 20, temperature: 14, saturation: -20, vignette: -26, grain: 30 }),
  look("Fosco frio", { contrast: -8, blacks: 18, temperature: -12, saturation: -8 }),
  look("Sombras frias e destaques quentes", { highlights: 6, shadows: -8, temperature: 8, vibrance: 6 }),
  look("Quente & sombrio", { exposure: -8, contrast: 16, temperature: 14, vignette: -22 }),
];

const blackAndWhite: Look[] = [
  mono("P&B Paisagem", { contrast: 18, clarity: 16, sharpness: 12 }),
  mono("P&B Contraste alto", { contrast: 34, whites: 12, blacks: -12 }),
  mono("P&B Perfurar", { contrast: 24, clarity: 20 }),
  mono("P&B Contraste baixo", { contrast: -12, blacks: 10 }),
  mono("P&B Simples", { contrast: 8 }),
  mono("P&B Suave", { contrast: -6, highlights: -8, shadows: 8 }),
  mono("P&B Infravermelho", { exposure: 6, contrast: 20, clarity: 10 }),
  mono("P&B Tons de selênio", { contrast: 16, blacks: -6 }),
  mono("P&B Tons de Sépia", { contrast: 8, temperature: 22, saturation: -88 }),
  mono("P&B Dividir tons", { contrast: 14, highlights: -6, shadows: 6 }),
];

/** The seven skin values in their usual order. */
const skin = (
  skinSmoothing: number,
  blemishRemoval: number,
  underEyeShadows: number,
  skinToneEvenness: number,
  rednessReduction: number,
  shineControl: number,
  textureRecovery: number,
): Partial<Adjustments> => ({
  skinSmoothing,
  blemishRemoval,
  underEyeShadows,
  skinToneEvenness,
  rednessReduction,
  shineControl,
  textureRecovery,
});

const portraits: Look[] = [
  look("Retoque natural", {
    highlights: -8,
    shadows: 10,
    vibrance: 8,
    clarity: -3,
    ...skin(20, 18, 14, 22, 12, 10, 28),
  }),
  look("Retoque completo", {
    exposure: 3,
    contrast: 4,
    highlights: -12,
    shadows: 14,
    vibrance: 8,
    clarity: -5,
    ...skin(44, 52, 34, 38, 30, 28, 42),
  }),
  look("Retoque avançado", {
    exposure: 2,
    contrast: 3,
    highlights: -14,
    shadows: 16,
    vibrance: 7,
    clarity: -4,
    ...skin(52, 64, 42, 48, 44, 42, 58),
  }),
  look("Olheiras suaves", {
    highlights: -6,
    shadows: 14,
    clarity: -2,
    skinSmoothing: 14,
    underEyeShadows: 46,
    skinToneEvenness: 16,
    shineControl: 12,
    textureRecovery: 20,
  }),
  look("Uniformizar pele", {
    contrast: -2,
    highlights: -8,
    shadows: 8,
    vibrance: 6,
    skinSmoothing: 24,
    blemishRemoval: 28,
    skinToneEvenness: 54,
    rednessReduction: 24,
    shineControl: 14,
    textureRecovery: 34,
  }),
  merged("Reduzir vermelhidão", {
    blemishRemoval: 18,
    skinToneEvenness: 22,
    rednessReduction: 56,
    textureRecovery: 32,
  }),
  merged("Controlar brilho", { highlights: -8, skinToneEvenness: 16, shineControl: 58, textureRecovery: 28 }),
  look("Textura editorial", {
    skinSmoothing: 38,
    blemishRemoval: 42,
    skinToneEvenness: 34,
    rednessReduction: 22,
    shineControl: 26,
    textureRecovery: 72,
  }),
  look("Pele clara 01", {
    exposure: 4,
    contrast: 4,
    highlights: -8,
    shadows: 8,
    temperature: 4,
    vibrance: 6,
    clarity: -4,
    skinSmoothing: 20,
    blemishRemoval: 16,
    skinToneEvenness: 20,
    rednessReduction: 18,
    textureRecovery: 32,
  }),
  look("Pele clara 02", {
    exposure: 5,
    contrast: 6,
    highlights: -10,
    shadows: 10,
    temperature: 6,
    vibrance: 6,
    clarity: -4,
    ...skin(24, 22, 14, 22, 22, 12, 36),
  }),
  look("Pele clara 03", {
    exposure: 6,
    contrast: 6,
    highlights: -10,
    shadows: 12,
    temperature: 8,
    vibrance: 8,
    clarity: -6,
    ...skin(30, 28, 18, 28, 26, 16, 42),
  }),
  look("Pele média e pele negra 01", {
    exposure: 6,
    contrast: 6,
    shadows: 12,
    temperature: 6,
    vibrance: 8,
    clarity: -2,
    skinSmoothing: 18,
    blemishRemoval: 16,
    underEyeShadows: 18,
    skinToneEvenness: 20,
    shineControl: 16,
    textureRecovery: 34,
  }),
  ...deepSkin(),
];

/** "Pele média e pele negra" 01 Fresco … 04: base, then cool (-6) and warm (12) variants. */
function deepSkin(): Look[] {
  const name = "Pele média e pele negra";
  const fourSkin = (s: number, b: number, e: number, v: number) => ({
    skinSmoothing: s,
    blemishRemoval: b,
    underEyeShadows: e,
    skinToneEvenness: v,
  });
  const out: Look[] = [
    look(`${name} 01 Fresco`, {
      exposure: 6,
      contrast: 6,
      shadows: 12,
      temperature: -6,
      vibrance: 8,
      ...fourSkin(18, 14, 16, 18),
    }),
    look(`${name} 01 Quente`, {
      exposure: 6,
      contrast: 6,
      shadows: 12,
      temperature: 12,
      vibrance: 8,
      ...fourSkin(18, 14, 16, 18),
    }),
  ];
  const rows: [string, number, number, number, number, number, [number, number, number, number]][] = [
    ["02", 7, 8, 14, 6, 8, [22, 18, 20, 22]],
    ["03", 8, 8, 16, 6, 10, [26, 22, 24, 26]],
  ];
  for (const [n, exposure, contrast, shadows, temperature, vibrance, s] of rows) {
    out.push(
      look(`${name} ${n}`, { exposure, contrast, shadows, temperature, vibrance, clarity: -2, ...fourSkin(...s) }),
    );
    out.push(
      look(`${name} ${n} Fresco`, { exposure, contrast, shadows, temperature: -6, vibrance, ...fourSkin(...s) }),
    );
    out.push(
      look(`${name} ${n} Quente`, { exposure, contrast, shadows, temperature: 12, vibrance, ...fourSkin(...s) }),
    );
  }
  out.push(
    look(`${name} 04`, {
      exposure: 9,
      contrast: 9,
      shadows: 18,
      temperature: 8,
      vibrance: 10,
      clarity: -2,
      ...fourSkin(30, 24, 28, 30),
    }),
  );
  return out;
}

const curve: Look[] = [
  merged("Nenhum", { contrast: 0, highlights: 0, shadows: 0, whites: 0, blacks: 0 }),
  merged("Curva S forte", { contrast: 30, whites: 8, blacks: -8 }),
  merged("Processo cruzado", { contrast: 16, highlights: -8, shadows: 12, blacks: 6 }),
  merged("Simples", { contrast: 10 }),
  merged("Sombras de elevação", { shadows: 14, blacks: 20 }),
];

const grain: Look[] = [
  merged("Nenhum", { grain: 0 }),
  merged("Suave", { grain: 15 }),
  merged("Média", { grain: 35 }),
  merged("Carregado", { grain: 60 }),
];

const sharpness: Look[] = [
  merged("Nenhum", { sharpness: 0 }),
  merged("Suave", { sharpness: 20 }),
  merged("Média", { sharpness: 45 }),
  merged("Carregado", { sharpness: 75 }),
];

const skinRetouch: Look[] = [
  merged("Nenhum", skin(0, 0, 0, 0, 0, 0, 0)),
  merged("Suave", skin(18, 14, 10, 16, 10, 8, 28)),
  merged("Natural", skin(28, 24, 18, 24, 16, 12, 38)),
  merged("Completo", skin(46, 54, 36, 42, 32, 28, 48)),
  merged("Avançado", skin(54, 66, 44, 52, 46, 42, 62)),
  merged("Só manchas", { blemishRemoval: 65, textureRecovery: 48 }),
  merged("Só olheiras", { underEyeShadows: 62, shineControl: 16 }),
  merged("Só tom uniforme", { skinToneEvenness: 62, rednessReduction: 22, textureRecovery: 36 }),
  merged("Só vermelhidão", { skinToneEvenness: 24, rednessReduction: 65 }),
  merged("Só brilho", { highlights: -6, shineControl: 65, textureRecovery: 26 }),
];

const vignette: Look[] = [
  merged("Nenhum", { vignette: 0 }),
  merged("Suave", { vignette: -20 }),
  merged("Média", { vignette: -40 }),
  merged("Carregado", { vignette: -65 }),
];

const optics: Look[] = [
  merged("Correção de AC", {}),
  merged("Correção de Lente", { vignette: 15 }),
  merged("Correção de lente e de AC", { vignette: 15 }),
];

/** The looks shown under "Suas". */
export const lookGroups: LookGroup[] = [
  { title: "Cor", presets: colour },
  { title: "Criativa", presets: creative },
  { title: "P&B", presets: blackAndWhite },
  { title: "Retratos", presets: portraits },
  {
    title: "Padrões",
    groups: [
      { title: "Curva", presets: curve },
      { title: "Granulado", presets: grain },
      { title: "Nitidez", presets: sharpness },
      { title: "Retoque de pele", presets: skinRetouch },
      { title: "Vinheta", presets: vignette },
      { title: "Ótica", presets: optics },
    ],
  },
];

/** The adjustments after choosing a look: merged over the current ones, or over the defaults. */
export function applyLook(current: Adjustments, chosen: Look): Adjustments {
  return { ...(chosen.partial ? current : defaultAdjustments), ...chosen.adj };
}
