// One edited preview per photo for the review, and the full-size exports. One pipeline per Esteira
// view; it owns the object URLs it makes and revokes them when a preview is replaced, forgotten or
// the pipeline is disposed.
import { defaultAdjustments, type Adjustments, type AutoParams } from "../pixels/adjustments";
import type { AutoEditPreset } from "../editor/presets";
import { errorText, type EditOutput, type EditRequest } from "./editJob";
import { getEditWorkerPool } from "./editPool";
import { loadSourceBlob } from "./finder";
import type { EsteiraFoto } from "./state";

export interface Preview {
  status: "pendente" | "processando" | "ok" | "erro";
  beforeUrl?: string;
  afterUrl?: string;
  error?: string;
}

export const PREVIEW_EDGE = 1600;
export const PREVIEW_QUALITY = 0.85;
export const PREVIEW_PARALLEL = 2;

/** The part of the worker pool the pipeline uses. */
export interface EditRunner {
  run(request: EditRequest): Promise<EditOutput>;
  cancelAll(): void;
}

export interface PipelineDeps {
  pool?: EditRunner;
  loadSource?: (foto: EsteiraFoto) => Promise<Blob>;
  createUrl?: (blob: Blob) => string;
  revokeUrl?: (url: string) => void;
}

export type PreviewListener = (id: number, preview: Preview) => void;

export class EsteiraPipeline {
  readonly previews = new Map<number, Preview>();
  readonly autoParams = new Map<number, AutoParams | null>();
  cancelled = false;
  private readonly pool: EditRunner;
  private readonly loadSource: (foto: EsteiraFoto) => Promise<Blob>;
  private readonly createUrl: (blob: Blob) => string;
  private readonly revokeUrl: (url: string) => void;

  constructor(deps: PipelineDeps = {}) {
    this.pool = deps.pool ?? getEditWorkerPool();
    this.loadSource = deps.loadSource ?? loadSourceBlob;
    this.createUrl = deps.createUrl ?? ((b) => URL.createObjectURL(b));
    this.revokeUrl = deps.revokeUrl ?? ((u) => URL.revokeObjectURL(u));
  }

  get(id: number): Preview {
    return this.previews.get(id) ?? { status: "pendente" };
  }

  autoFor(id: number): AutoParams | null | undefined {
    return this.autoParams.get(id);
  }

  async processOne(foto: EsteiraFoto, adj: Adjustments, onChange: PreviewListener): Promise<void> {
    const id = foto.selecaoFotoId;
    const old = this.previews.get(id);
    const processing: Preview = { status: "processando", beforeUrl: old?.beforeUrl, afterUrl: old?.afterUrl };
    this.previews.set(id, processing);
    onChange(id, processing);
    try {
      const blob = await this.loadSource(foto);
      if (this.cancelled) return;
      const out = await this.pool.run({
        blob,
        adj,
        auto: this.autoParams.get(id) ?? null,
        maxEdge: PREVIEW_EDGE,
        quality: PREVIEW_QUALITY,
        wantBefore: !old?.beforeUrl,
      });
      if (this.cancelled || this.previews.get(id) !== processing) {
        return;
      }
      this.autoParams.set(id, out.auto);
      if (old?.afterUrl) this.revokeUrl(old.afterUrl);
      const beforeUrl = old?.beforeUrl ?? (out.before ? this.createUrl(out.before) : undefined);
      const done: Preview = { status: "ok", beforeUrl, afterUrl: this.createUrl(out.after) };
      this.previews.set(id, done);
      onChange(id, done);
    } catch (err) {
      if (this.cancelled || this.previews.get(id) !== processing) return;
      if (old?.afterUrl) this.revokeUrl(old.afterUrl);
      const failed: Preview = {
        status: "erro",
        beforeUrl: old?.beforeUrl,
        error: errorText(err) || "Falha ao processar.",
      };
      this.previews.set(id, failed);
      onChange(id, failed);
    }
  }

  async processAll(
    fotos: readonly EsteiraFoto[],
    adjFor: (foto: EsteiraFoto) => Adjustments,
    onChange: PreviewListener,
    onProgress: (done: number, total: number) => void,
  ): Promise<void> {
    this.cancelled = false;
    const total = fotos.length;
    const pending = fotos.filter((f) => this.get(f.selecaoFotoId).status !== "ok");
    let done = total - pending.length;
    onProgress(done, total);
    let next = 0;
    const loop = async () => {
      while (next < pending.length && !this.cancelled) {
        const foto = pending[next++];
        await this.processOne(foto, adjFor(foto), onChange);
        if (this.cancelled) return;
        done++;
        onProgress(done, total);
      }
    };
    await Promise.all(Array.from({ length: Math.min(PREVIEW_PARALLEL, pending.length) }, loop));
  }

  async renderAlta(foto: EsteiraFoto, adj: Adjustments, quality: number): Promise<Blob> {
    const blob = await this.loadSource(foto);
    const out = await this.pool.run({
      blob,
      adj,
      auto: this.autoParams.get(foto.selecaoFotoId) ?? null,
      maxEdge: 0,
      quality,
      wantBefore: false,
    });
    return out.after;
  }

  cancel(): void {
    this.cancelled = true;
    this.pool.cancelAll();
    for (const [id, p] of this.previews) {
      if (p.status === "processando") this.previews.set(id, { ...p, status: "pendente" });
    }
  }

  invalidate(id: number): void {
    const p = this.previews.get(id);
    if (p?.beforeUrl) this.revokeUrl(p.beforeUrl);
    if (p?.afterUrl) this.revokeUrl(p.afterUrl);
    this.previews.delete(id);
    this.autoParams.delete(id);
  }

  dispose(): void {
    this.cancel();
    for (const p of this.previews.values()) {
      if (p.beforeUrl) this.revokeUrl(p.beforeUrl);
      if (p.afterUrl) this.revokeUrl(p.afterUrl);
    }
    this.previews.clear();
    this.autoParams.clear();
  }
}

type Overlay = Partial<Adjustments>;

/** A preset as the Edição step offers it; built-ins have text ids, company presets numbers. */
export interface OfferedPreset {
  id: string;
  name: string;
  builtin: boolean;
  adj: Adjustments;
  escopo: string;
  origem: string | null;
  canEdit: boolean;
}

const b = (id: string, name: string, values: Overlay): OfferedPreset => ({
  id,
  name,
  builtin: true,
  adj: { ...defaultAdjustments, autoLevels: true, autoColor: false, ...values },
  escopo: "builtin",
  origem: null,
  canEdit: false,
});

export const builtinPresets: readonly OfferedPreset[] = [
  b("builtin.original", "Original (sem ajuste)", { autoLevels: false }),
  b("builtin.niveis", "Níveis automáticos", {}),
  b("builtin.auto-completo", "Automático completo (com cor)", { autoColor: true }),
  b("builtin.retrato", "Retrato suave", {
    contrast: 6,
    shadows: 12,
    highlights: -10,
    vibrance: 12,
    skinSmoothing: 28,
    blemishRemoval: 24,
    underEyeShadows: 18,
    skinToneEvenness: 22,
    rednessReduction: 14,
    shineControl: 10,
    textureRecovery: 34,
  }),
  b("builtin.pele-natural", "Pele natural", {
    highlights: -8,
    shadows: 10,
    clarity: -3,
    vibrance: 8,
    skinSmoothing: 20,
    blemishRemoval: 18,
    underEyeShadows: 14,
    skinToneEvenness: 22,
    rednessReduction: 12,
    shineControl: 10,
    textureRecovery: 28,
  }),
  b("builtin.retoque-completo", "Retoque completo", {
    exposure: 3,
    contrast: 4,
    highlights: -12,
    shadows: 14,
    clarity: -5,
    vibrance: 8,
    skinSmoothing: 46,
    blemishRemoval: 54,
    underEyeShadows: 36,
    skinToneEvenness: 42,
    rednessReduction: 32,
    shineControl: 28,
    textureRecovery: 48,
  }),
  b("builtin.retoque-avancado", "Retoque avançado", {
    exposure: 2,
    contrast: 3,
    highlights: -14,
    shadows: 16,
    clarity: -4,
    vibrance: 8,
    skinSmoothing: 54,
    blemishRemoval: 66,
    underEyeShadows: 44,
    skinToneEvenness: 52,
    rednessReduction: 46,
    shineControl: 42,
    textureRecovery: 62,
  }),
  b("builtin.vivido", "Vívido", { contrast: 18, saturation: 12, vibrance: 20, whites: 8 }),
  b("builtin.quente", "Tons quentes", { temperature: 22, vibrance: 8 }),
  b("builtin.pb", "Preto e branco", { saturation: -100, contrast: 14 }),
  b("builtin.clareado", "Clareado (clean & bright)", {
    exposure: 8,
    highlights: -8,
    shadows: 18,
    whites: 10,
    blacks: 6,
    clarity: -4,
    vibrance: 8,
    skinSmoothing: 16,
    shineControl: 10,
  }),
  b("builtin.cinematografico", "Cinematográfico", {
    temperature: -6,
    tint: 4,
    contrast: 14,
    highlights: -20,
    shadows: 22,
    blacks: -14,
    clarity: 6,
    vibrance: 12,
    saturation: -4,
    vignette: -18,
  }),
  b("builtin.filme-classico", "Filme clássico (esmaecido)", {
    contrast: -6,
    highlights: -10,
    shadows: 8,
    whites: -8,
    blacks: 20,
    clarity: -8,
    vibrance: 8,
    saturation: -6,
    grain: 18,
    vignette: -8,
  }),
  b("builtin.golden-hour", "Hora dourada", {
    temperature: 30,
    tint: 6,
    exposure: 4,
    highlights: -8,
    shadows: 12,
    vibrance: 16,
    saturation: 4,
  }),
  b("builtin.frio-editorial", "Frio editorial", {
    temperature: -24,
    tint: -4,
    contrast: 10,
    highlights: -6,
    clarity: 8,
    vibrance: 8,
    saturation: -8,
  }),
  b("builtin.pb-dramatico", "P&B dramático", {
    saturation: -100,
    contrast: 30,
    clarity: 14,
    whites: 10,
    blacks: -12,
    grain: 12,
    vignette: -14,
  }),
  b("builtin.nitidez-impressao", "Nitidez para impressão", {
    sharpness: 30,
    clarity: 6,
    textureRecovery: 22,
    vibrance: 4,
  }),
];

/** A company preset as offered beside the built-ins. */
export function offeredFromCompany(p: AutoEditPreset): OfferedPreset {
  return {
    id: String(p.id),
    name: p.name,
    builtin: false,
    adj: p.adj,
    escopo: p.escopo,
    origem: p.origem ?? null,
    canEdit: p.canEdit,
  };
}

export const exportQualities: readonly { value: number; label: string }[] = [
  { value: 0.9, label: "Boa (JPEG 90)" },
  { value: 0.95, label: "Alta (JPEG 95)" },
  { value: 1, label: "Máxima (JPEG 100)" },
];
