// The Esteira's persistent state: one record per tenant, saved whole after every change, with the
// mode and step tables and the rules of the step bar.
import { newConviteState, type ConviteState } from "../../convite";

export { newConviteState, type ConviteState };
import { defaultAdjustments, normalizeAdjustments, type Adjustments } from "../pixels/adjustments";
import { loadEsteiraPrefs, type EsteiraPrefs } from "./prefs";

export type EsteiraMode = "estudio" | "galeria" | "convite" | "layouts";
export type Decisao = "editar" | "original" | "excluir";

/** Where a photo's original comes from. */
export interface FonteOriginal {
  tipo: "raw-local" | "jpeg-local" | "s3" | "nao-encontrada";
  localPath?: string;
  syno?: { path: string; isRaw: boolean };
  candidatos?: string[];
  /** Why a file found for the photo was not taken (a format the Esteira cannot open). */
  motivo?: string;
}

export interface EsteiraFoto {
  /** The selection photo's id; in galeria mode a local counter. */
  selecaoFotoId: number;
  nomeArquivo: string;
  urlThumbnail: string | null;
  urlOriginal: string | null;
  fonte: FonteOriginal;
  /** Own adjustments (an exception), or null to follow the base. */
  adj: Adjustments | null;
  decisao: Decisao;
}

export interface SelecaoResumo {
  formandoNome: string | null;
  servicoNome: string | null;
  turmaNome: string | null;
  avatarUrl: string | null;
  totalSelecionadas: number;
}

export interface GaleriaDraft {
  nome: string;
  descricao: string;
  tipo: string;
  categoria: string;
  turmaId: number | null;
  facialAtivo: boolean;
  isPublica: boolean;
  restricaoAtiva: boolean;
  planos: number[];
}

export interface EsteiraState {
  version: 1;
  mode: EsteiraMode | null;
  step: string;
  selecaoId: number | null;
  selecaoResumo: SelecaoResumo | null;
  pastas: string[];
  presetId: string;
  baseAdj: Adjustments;
  exportQuality: number;
  notificar: boolean;
  fotos: EsteiraFoto[];
  entregaId: number | null;
  galeriaDraft: GaleriaDraft;
  galeriaId: number | null;
  convite: ConviteState;
}

export const DEFAULT_PRESET_ID = "builtin.niveis";

export function newGaleriaDraft(): GaleriaDraft {
  return {
    nome: "",
    descricao: "",
    tipo: "photoshoot",
    categoria: "fotos",
    turmaId: null,
    facialAtivo: true,
    isPublica: true,
    restricaoAtiva: false,
    planos: [],
  };
}

export function newEsteiraState(): EsteiraState {
  return {
    version: 1,
    mode: null,
    step: "selecao",
    selecaoId: null,
    selecaoResumo: null,
    pastas: [],
    presetId: DEFAULT_PRESET_ID,
    baseAdj: { ...defaultAdjustments },
    exportQuality: 0.95,
    notificar: true,
    fotos: [],
    entregaId: null,
    galeriaDraft: newGaleriaDraft(),
    galeriaId: null,
    convite: newConviteState(),
  };
}

export const stateKey = (scope: string) => `kestro_uploader_esteira_v1:${scope}`;

/** The storage scope of a session: its tenant's id, or "anon" without one. */
export function scopeOf(tenantId: unknown): string {
  return tenantId === null || tenantId === undefined || tenantId === "" ? "anon" : String(tenantId);
}

/** The stored state brought up to the current shape, or null when there is none usable. */
export function migrateEsteiraState(raw: string | null): EsteiraState | null {
  if (!raw) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const s = parsed as Partial<EsteiraState> & Record<string, unknown>;
  if (s.version !== 1) return null;
  const fotos = Array.isArray(s.fotos) ? s.fotos : [];
  return {
    ...(s as EsteiraState),
    baseAdj: normalizeAdjustments(s.baseAdj),
    fotos: fotos.map((f) => ({ ...f, adj: f && f.adj ? normalizeAdjustments(f.adj) : null })),
    mode: s.mode === undefined ? (s.selecaoId !== undefined && s.selecaoId !== null ? "estudio" : null) : s.mode,
    galeriaDraft: s.galeriaDraft ?? newGaleriaDraft(),
    galeriaId: s.galeriaId ?? null,
    convite: s.convite ?? newConviteState(),
  };
}

export function loadEsteiraState(scope: string): EsteiraState | null {
  try {
    return migrateEsteiraState(localStorage.getItem(stateKey(scope)));
  } catch {
    return null;
  }
}

export function saveEsteiraState(scope: string, state: EsteiraState): void {
  try {
    localStorage.setItem(stateKey(scope), JSON.stringify(state));
  } catch {
    // the next change writes it again
  }
}

export function clearEsteiraState(scope: string): void {
  try {
    localStorage.removeItem(stateKey(scope));
  } catch {
    // nothing to do
  }
}

/** A fresh state carrying the tenant's saved choices. */
export function stateFromPrefs(scope: string, prefs: EsteiraPrefs = loadEsteiraPrefs(scope)): EsteiraState {
  const s = newEsteiraState();
  if (prefs.presetId !== undefined) s.presetId = prefs.presetId;
  if (prefs.baseAdj !== undefined) s.baseAdj = normalizeAdjustments(prefs.baseAdj);
  if (prefs.exportQuality) s.exportQuality = prefs.exportQuality;
  if (prefs.notificar !== undefined) s.notificar = prefs.notificar;
  s.pastas = Array.isArray(prefs.ultimasPastas) ? [...prefs.ultimasPastas] : [];
  return s;
}

export interface StepDef {
  key: string;
  label: string;
}

const STEPS: Record<EsteiraMode, readonly StepDef[]> = {
  estudio: [
    { key: "selecao", label: "Seleção" },
    { key: "fontes", label: "Originais" },
    { key: "config", label: "Edição" },
    { key: "revisao", label: "Revisão" },
    { key: "entrega", label: "Entrega" },
  ],
  galeria: [
    { key: "fotos", label: "Fotos" },
    { key: "config", label: "Edição" },
    { key: "revisao", label: "Revisão" },
    { key: "dados", label: "Galeria" },
  ],
  convite: [
    { key: "turma", label: "Turma" },
    { key: "formandos", label: "Formandos" },
    { key: "layout", label: "Layout" },
    { key: "provas", label: "Provas" },
    { key: "saida", label: "Saída" },
  ],
  layouts: [{ key: "biblioteca", label: "Layouts" }],
};

export function stepsForMode(mode: EsteiraMode | null | undefined | string): readonly StepDef[] {
  return STEPS[mode as EsteiraMode] ?? STEPS.estudio;
}

export const firstStepOf = (mode: EsteiraMode): string => stepsForMode(mode)[0].key;

/** The highest step index the step bar lets the operator reach from the current one. */
export function maxReachableIndex(
  state: Pick<EsteiraState, "mode" | "selecaoId" | "fotos" | "convite">,
  current: number,
): number {
  const i = Math.max(0, current);
  switch (state.mode) {
    case "layouts":
      return 0;
    case "convite":
      return state.convite.itens.length === 0 ? 0 : Math.max(i, 1);
    case "galeria":
      return state.fotos.length === 0 ? 0 : Math.max(i, 1);
    default:
      return state.selecaoId === null || state.fotos.length === 0 ? 0 : Math.max(i, 1);
  }
}

/** Where a step's Back leads: a step key, "chooser" (back to the mode chooser) or null (none). */
export function backOf(mode: EsteiraMode | null, step: string): string | null {
  switch (step) {
    case "fontes":
      return "selecao";
    case "config":
      return mode === "galeria" ? "fotos" : "fontes";
    case "revisao":
      return "config";
    case "entrega":
    case "dados":
      return "revisao";
    case "formandos":
      return "turma";
    case "layout":
      return "formandos";
    case "provas":
      return "layout";
    case "saida":
      return "provas";
    case "biblioteca":
      return "chooser";
    default:
      return null;
  }
}

/** Where a step's next or done action leads: a step key, "restart" or null (none). */
export function nextOf(mode: EsteiraMode | null, step: string): string | null {
  switch (step) {
    case "selecao":
      return "fontes";
    case "fontes":
    case "fotos":
      return "config";
    case "config":
      return "revisao";
    case "revisao":
      return mode === "galeria" ? "dados" : "entrega";
    case "entrega":
    case "dados":
    case "saida":
      return "restart";
    case "turma":
      return "formandos";
    case "formandos":
      return "layout";
    case "layout":
      return "provas";
    case "provas":
      return "saida";
    default:
      return null;
  }
}
