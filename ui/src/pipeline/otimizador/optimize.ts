// The optimiser's rules: quality levels, where results go, sizes as shown, and the run that sends
// the queue to the native optimiser three files at a time.
import { userMessage } from "../../platform/errors/userMessage";
import { invokeCommand } from "../../platform/shell/core";

export type OptimizeLevelKey = "maxima" | "alta" | "media";

export interface OptimizeLevel {
  key: OptimizeLevelKey;
  label: string;
  hint: string;
  ssimTarget: number;
  minQuality: number;
  maxQuality: number;
}

export const optimizeLevels: readonly OptimizeLevel[] = [
  {
    key: "maxima",
    label: "Máxima",
    hint: "Praticamente sem perda visível — menor economia",
    ssimTarget: 0.995,
    minQuality: 60,
    maxQuality: 95,
  },
  {
    key: "alta",
    label: "Alta",
    hint: "Recomendado — ótimo equilíbrio qualidade × tamanho",
    ssimTarget: 0.99,
    minQuality: 50,
    maxQuality: 92,
  },
  {
    key: "media",
    label: "Média",
    hint: "Máxima economia — ideal para web/pré-visualização",
    ssimTarget: 0.98,
    minQuality: 40,
    maxQuality: 90,
  },
];

/** The level of a key; any unknown key counts as "alta". */
export function levelOf(key: string): OptimizeLevel {
  return optimizeLevels.find((l) => l.key === key) ?? optimizeLevels[1];
}

export type OptimizeOutputMode = "suffix" | "folder" | "overwrite";

export const optimizeOutputModes: readonly { key: OptimizeOutputMode; label: string; hint: string }[] = [
  { key: "suffix", label: "Ao lado", hint: "Grava na mesma pasta, com _otim antes da extensão" },
  { key: "folder", label: "Outra pasta", hint: "Grava numa pasta escolhida, mantendo o nome do arquivo" },
  { key: "overwrite", label: "Substituir", hint: "Grava por cima do arquivo original — não dá para voltar atrás" },
];

/** What `optimize_image` answers. */
export interface OptimizeResult {
  originalSize: number;
  newSize: number;
  qualityUsed: number;
  savedPct: number;
  skipped: boolean;
  width: number;
  height: number;
}

export interface OptimizeOptions {
  mode: "ssim";
  ssimTarget: number;
  minQuality: number;
  maxQuality: number;
  keepMetadata: boolean;
}

export type OtimStatus = "pending" | "processing" | "done" | "skipped" | "error";

export interface OtimItem {
  id: string;
  path: string;
  name: string;
  status: OtimStatus;
  result?: OptimizeResult;
  error?: string;
}

const separatorOf = (path: string) => (path.includes("\\") ? "\\" : "/");

function folderOf(path: string): string {
  const cut = path.lastIndexOf(separatorOf(path));
  return cut < 0 ? "" : path.slice(0, cut);
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf(separatorOf(path)) + 1);
}

function splitName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot) } : { stem: name, ext: "" };
}

/** Where the optimised copy of `input` is written. */
export function optimizeOutputPath(input: string, mode: OptimizeOutputMode, destDir?: string | null): string {
  if (mode === "overwrite") return input;
  if (mode === "folder") {
    const base = (destDir || folderOf(input)).replace(/[\\/]+$/, "");
    return base + separatorOf(destDir || folderOf(input) || input) + nameOf(input);
  }
  const { stem, ext } = splitName(nameOf(input));
  const folder = folderOf(input);
  return (folder || input.startsWith(separatorOf(input)) ? folder + separatorOf(input) : "") + stem + "_otim" + ext;
}

export function isJpegPath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  const ext = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  return ext === "jpg" || ext === "jpeg";
}

export function formatOptimizeSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Appends the JPEG paths not yet queued; answers the new queue and how many were not JPEG. */
export function addToQueue(
  queue: readonly OtimItem[],
  files: readonly { path: string; name?: string }[],
): { queue: OtimItem[]; ignored: number } {
  const have = new Set(queue.map((q) => q.id));
  const out = [...queue];
  let ignored = 0;
  for (const f of files) {
    if (!isJpegPath(f.path)) {
      ignored += 1;
      continue;
    }
    if (have.has(f.path)) continue;
    have.add(f.path);
    out.push({ id: f.path, path: f.path, name: f.name || nameOf(f.path), status: "pending" });
  }
  return { queue: out, ignored };
}

export interface OptimizeTotals {
  original: number;
  saved: number;
  pct: number;
  processed: number;
  skipped: number;
  errors: number;
  rows: number;
}

export function optimizeTotals(queue: readonly OtimItem[]): OptimizeTotals {
  let original = 0;
  let next = 0;
  let processed = 0;
  let skipped = 0;
  let errors = 0;
  for (const q of queue) {
    if (q.result && (q.status === "done" || q.status === "skipped")) {
      original += q.result.originalSize;
      next += q.result.newSize;
    }
    if (q.status === "done" || q.status === "skipped" || q.status === "error") processed += 1;
    if (q.status === "skipped") skipped += 1;
    if (q.status === "error") errors += 1;
  }
  const saved = original - next;
  return {
    original,
    saved,
    pct: original > 0 ? (saved / original) * 100 : 0,
    processed,
    skipped,
    errors,
    rows: queue.length,
  };
}

/** The rows a run takes: pending or in error, in queue order. */
export const runnableRows = (queue: readonly OtimItem[]) =>
  queue.filter((q) => q.status === "pending" || q.status === "error");

/** Paths compared as the file system does: Windows paths without regard to case. */
const pathKey = (p: string) => (p.includes("\\") ? p.toLowerCase() : p);

/** Output paths that collide, so the run never writes one file twice nor over a queued input. */
export function collidingRows(
  rows: readonly OtimItem[],
  queue: readonly OtimItem[],
  mode: OptimizeOutputMode,
  destDir: string | null,
): Set<string> {
  const key = pathKey;
  const bad = new Set<string>();
  if (mode === "overwrite") return bad;
  const inputs = new Map(queue.map((q) => [key(q.path), q.id]));
  const outputs = new Set<string>();
  for (const r of rows) {
    const out = key(optimizeOutputPath(r.path, mode, destDir));
    const inputOwner = inputs.get(out);
    if ((inputOwner !== undefined && inputOwner !== r.id) || outputs.has(out)) bad.add(r.id);
    outputs.add(out);
  }
  return bad;
}

/** Rows whose output is their own input while the mode is not "Substituir". */
export function rowsWritingOverInput(
  rows: readonly OtimItem[],
  mode: OptimizeOutputMode,
  destDir: string | null,
): OtimItem[] {
  if (mode === "overwrite") return [];
  return rows.filter((r) => pathKey(optimizeOutputPath(r.path, mode, destDir)) === pathKey(r.path));
}

export const SAME_OUTPUT_MESSAGE = "Outra foto da fila grava no mesmo arquivo de saída.";

export type OptimizeCall = (args: {
  inputPath: string;
  outputPath: string;
  options: OptimizeOptions;
  jobId: string;
}) => Promise<OptimizeResult>;
export type CancelCall = (jobId: string) => Promise<unknown>;

export const nativeOptimize: OptimizeCall = (args) => invokeCommand<OptimizeResult>("optimize_image", { ...args });
export const nativeCancel: CancelCall = (jobId) => invokeCommand("cancel_optimize", { jobId });

export const OPTIMIZE_CONCURRENCY = 3;

export interface RunOptions {
  rows: readonly OtimItem[];
  options: OptimizeOptions;
  mode: OptimizeOutputMode;
  destDir: string | null;
  /** Rows that end in error at once (their output collides). */
  blocked?: ReadonlySet<string>;
  update: (id: string, patch: Partial<OtimItem>) => void;
  optimize?: OptimizeCall;
  cancel?: CancelCall;
  now?: () => number;
}

/** One run of the queue; `cancel()` stops it, `done` settles when the workers have ended. */
export class OptimizeRun {
  cancelled = false;
  readonly running = new Set<string>();
  readonly done: Promise<void>;
  private readonly cancelCall: CancelCall;

  constructor(o: RunOptions) {
    this.cancelCall = o.cancel ?? nativeCancel;
    let next = 0;
    const optimize = o.optimize ?? nativeOptimize;
    const now = o.now ?? Date.now;
    const worker = async () => {
      while (!this.cancelled && next < o.rows.length) {
        const row = o.rows[next++];
        if (o.blocked?.has(row.id)) {
          o.update(row.id, { status: "error", error: SAME_OUTPUT_MESSAGE, result: undefined });
          continue;
        }
        o.update(row.id, { status: "processing", error: undefined });
        const outputPath = optimizeOutputPath(row.path, o.mode, o.destDir);
        const jobId = `${now()}-${row.id}-${Math.random().toString(36).slice(2)}`;
        this.running.add(jobId);
        try {
          const result = await optimize({ inputPath: row.path, outputPath, options: o.options, jobId });
          o.update(row.id, { status: result.skipped ? "skipped" : "done", result, error: undefined });
        } catch (err) {
          if (this.cancelled) o.update(row.id, { status: "pending", error: undefined });
          else o.update(row.id, { status: "error", error: failureText(err) });
        } finally {
          this.running.delete(jobId);
        }
      }
    };
    this.done = Promise.all(Array.from({ length: OPTIMIZE_CONCURRENCY }, worker)).then(() => undefined);
  }

  cancel(): void {
    this.cancelled = true;
    for (const jobId of this.running) this.cancelCall(jobId).catch(() => {});
  }
}

function failureText(err: unknown): string {
  return userMessage(err, String(err));
}
