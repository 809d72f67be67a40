// Test-only entry (built as assets/edit-probe.js, loaded by the end-to-end tests and the pixel
// benchmark, never by the application): runs edit jobs in workers, on the page and through the
// decode path of an engine that ignores EXIF, on JPEGs made here, and times the pixel pipeline.
// Until the editor screens exist it is also the way to call the looks and the company presets
// in a running window: `await import("/assets/edit-probe.js")`, then `window.__kestroEditProbe`.
// It also times the Esteira's search of originals (`originals`).
import { defaultAdjustments, type Adjustments, type AutoParams } from "../pixels/adjustments";
import { lookGroups, premiumLooks, recommendedLooks } from "../editor/looks";
import * as presets from "../editor/presets";
import { applyAdjustments } from "../pixels/pipeline";
import { encodeJpeg, newCanvas } from "../../platform/uploads/canvas";
import {
  engineAppliesExifOrientation,
  readJpegOrientation,
  readJpegSize,
  swapsSides,
} from "../../platform/uploads/orientation";
import {
  decodeForEdit,
  decodeReduced,
  outputSize,
  runEditJob,
  type EditOutput,
  type EditRequest,
  type EditTimings,
} from "./editJob";
import { EditWorkerPool, workersSupported } from "./editPool";
import { timeFindLocal, timeMatching } from "./originalsProbe";

export interface ProbeImage {
  width: number;
  height: number;
  orientation: number;
  quality?: number;
  /** A photo-like picture (skin-toned gradient with fine noise) instead of the four quadrants. */
  photo?: boolean;
}

export interface ProbeJob extends Omit<EditRequest, "blob"> {
  image: ProbeImage;
}

export interface ProbeResult {
  width: number;
  height: number;
  auto: AutoParams | null;
  afterBytes: number;
  beforeBytes: number | null;
  /** Two 32-bit hashes of the pixels before encoding, and their count. */
  pixelHash: string;
  pixelCount: number;
  /** RGB of the top-left, top-right, bottom-left and bottom-right pixels of the output. */
  corners: number[][];
  /** The same of the unedited JPEG, decoded. */
  beforeCorners: number[][] | null;
}

/** APP1 segment with IFD0 holding only the orientation, little-endian. */
function exifSegment(orientation: number): Uint8Array {
  return new Uint8Array([
    0xff,
    0xe1,
    0x00,
    0x22,
    0x45,
    0x78,
    0x69,
    0x66,
    0x00,
    0x00,
    0x49,
    0x49,
    0x2a,
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x12,
    0x01,
    0x03,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    orientation,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
  ]);
}

/** A JPEG of four flat quadrants (red, green, blue, white as stored) with a soft gradient, tagged
 *  with the given EXIF orientation. */
export async function makeJpeg({
  width,
  height,
  orientation,
  quality = 0.92,
  photo = false,
}: ProbeImage): Promise<Blob> {
  const canvas = newCanvas(width, height);
  const ctx = canvas.getContext("2d") as OffscreenCanvasRenderingContext2D;
  if (photo) ctx.putImageData(new ImageData(photoPixels(width, height), width, height), 0, 0);
  else fillQuadrants(ctx, width, height);
  const plain = new Uint8Array(await (await encodeJpeg(canvas, quality)).arrayBuffer());
  if (orientation === 1) return new Blob([plain], { type: "image/jpeg" });
  const seg = exifSegment(orientation);
  const out = new Uint8Array(plain.length + seg.length);
  out.set(plain.subarray(0, 2));
  out.set(seg, 2);
  out.set(plain.subarray(2), 2 + seg.length);
  return new Blob([out], { type: "image/jpeg" });
}

/** Skin-toned horizontal gradient over a blue-grey band, with fine noise. */
export function photoPixels(width: number, height: number): Uint8ClampedArray<ArrayBuffer> {
  const px = new Uint8ClampedArray(width * height * 4);
  let seed = 7;
  for (let y = 0, i = 0; y < height; y++) {
    const sky = y < height / 5;
    for (let x = 0; x < width; x++, i += 4) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const n = ((seed >>> 16) & 31) - 16;
      const v = (x / width) * 60;
      px[i] = (sky ? 90 : 170 + v) + n;
      px[i + 1] = (sky ? 120 : 120 + v * 0.8) + n;
      px[i + 2] = (sky ? 180 : 95 + v * 0.6) + n;
      px[i + 3] = 255;
    }
  }
  return px;
}

function fillQuadrants(ctx: OffscreenCanvasRenderingContext2D, width: number, height: number): void {
  const hw = Math.ceil(width / 2);
  const hh = Math.ceil(height / 2);
  const fills = ["#d83020", "#20b040", "#2040d0", "#f0f0f0"];
  [
    [0, 0],
    [hw, 0],
    [0, hh],
    [hw, hh],
  ].forEach(([x, y], i) => {
    ctx.fillStyle = fills[i];
    ctx.fillRect(x, y, width - x, height - y);
  });
}

/** Decodes as an engine that does not apply EXIF orientation would: the orientation is read from
 *  the file, and the bitmap decoded from the same bytes without the EXIF segment that makeJpeg
 *  put after the start marker. */
async function decodeIgnoringEngineOrientation(blob: Blob, maxEdge: number) {
  const orientation = await readJpegOrientation(blob);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const tagged = orientation !== 1 && bytes[2] === 0xff && bytes[3] === 0xe1;
  const stored = tagged
    ? new Blob([bytes.subarray(0, 2), bytes.subarray(2 + exifSegment(1).length)], { type: "image/jpeg" })
    : blob;
  return decodeForEdit(blob, maxEdge, { engineTurns: false, stored });
}

function hashes(px: Uint8ClampedArray): string {
  let fnv = 0x811c9dc5;
  let djb = 5381;
  for (let i = 0; i < px.length; i++) {
    fnv = Math.imul(fnv ^ px[i], 0x01000193);
    djb = (Math.imul(djb, 33) + px[i]) | 0;
  }
  return `${(fnv >>> 0).toString(16)}-${(djb >>> 0).toString(16)}`;
}

function cornersOf(px: Uint8ClampedArray, w: number, h: number): number[][] {
  return [
    [0, 0],
    [w - 1, 0],
    [0, h - 1],
    [w - 1, h - 1],
  ].map(([x, y]) => Array.from(px.slice((y * w + x) * 4, (y * w + x) * 4 + 3)));
}

async function decodedCorners(blob: Blob): Promise<number[][]> {
  const bitmap = await createImageBitmap(blob);
  const canvas = newCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d") as OffscreenCanvasRenderingContext2D;
  ctx.drawImage(bitmap, 0, 0);
  const px = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const out = cornersOf(px, bitmap.width, bitmap.height);
  bitmap.close();
  return out;
}

async function summarise(out: EditOutput): Promise<ProbeResult> {
  const px = out.pixels ?? new Uint8ClampedArray(0);
  return {
    width: out.width,
    height: out.height,
    auto: out.auto,
    afterBytes: out.after.size,
    beforeBytes: out.before ? out.before.size : null,
    pixelHash: hashes(px),
    pixelCount: px.length,
    corners: cornersOf(px, out.width, out.height),
    beforeCorners: out.before ? await decodedCorners(out.before) : null,
  };
}

export type ProbeMode = "worker" | "page" | "page-ignoring-exif";

/** Runs the jobs in the given mode and summarises each result (or its error message). */
export async function runProbeJobs(jobs: ProbeJob[], mode: ProbeMode): Promise<(ProbeResult | { error: string })[]> {
  const pool =
    mode === "worker"
      ? new EditWorkerPool({ supported: true })
      : new EditWorkerPool({
          supported: false,
          runOnPage:
            mode === "page" ? (job) => runEditJob(job) : (job) => runEditJob(job, decodeIgnoringEngineOrientation),
        });
  const outs = await Promise.all(
    jobs.map(async ({ image, ...rest }) => {
      try {
        return await summarise(await pool.run({ ...rest, blob: await makeJpeg(image), wantPixels: true }));
      } catch (err) {
        return { error: err instanceof Error ? err.message : String(err) };
      }
    }),
  );
  pool.cancelAll();
  return outs;
}

/** What this engine offers the edit pool. */
export async function probeEngine(): Promise<{ workers: boolean; honoursExif: boolean }> {
  return { workers: workersSupported(), honoursExif: await engineAppliesExifOrientation() };
}

/** The reduced-scale JPEG decode alone on a picture made here, at a longest edge: the upright
 *  size, the orientation left for drawing and the bitmap's size; null where it does not apply. */
export async function reducedDecode(
  image: ProbeImage,
  maxEdge: number,
): Promise<{ width: number; height: number; pending: number; bitmap: number[] } | null> {
  const blob = await makeJpeg(image);
  const orientation = await readJpegOrientation(blob);
  const size = await readJpegSize(blob);
  if (!size) return null;
  const stored = swapsSides(orientation) ? { width: size.height, height: size.width } : size;
  const out = await decodeReduced(blob, orientation, undefined, stored, outputSize(size.width, size.height, maxEdge));
  if (!out) return null;
  const bitmap = [out.bitmap.width, out.bitmap.height];
  out.bitmap.close();
  return { width: out.width, height: out.height, pending: out.pending, bitmap };
}

/** Milliseconds per megapixel of applyAdjustments on a photo-like image (best of `runs`);
 *  `look` names a recommended look to use instead of adj. */
export function timeAdjustments(
  width: number,
  height: number,
  adj: Partial<Adjustments>,
  auto: AutoParams | null,
  runs = 3,
  look = "",
): number {
  const base = photoPixels(width, height);
  const chosen = look ? recommendedLooks.find((l) => l.name === look) : undefined;
  if (look && !chosen) throw new Error(`no look ${look}`);
  const settings = chosen ? { ...defaultAdjustments, ...chosen.adj } : adj;
  let best = Infinity;
  for (let r = 0; r < runs; r++) {
    const buf = base.slice();
    const t0 = performance.now();
    applyAdjustments(buf, settings, auto, width, height);
    best = Math.min(best, performance.now() - t0);
  }
  return best / ((width * height) / 1e6);
}

let poolPhoto: { key: string; blob: Blob } | null = null;

/** The photo-like JPEG the pool benchmark edits, made once per size. */
async function poolPhotoOf(width: number, height: number): Promise<Blob> {
  const key = `${width}x${height}`;
  if (poolPhoto?.key !== key)
    poolPhoto = { key, blob: await makeJpeg({ width, height, orientation: 1, quality: 0.9, photo: true }) };
  return poolPhoto.blob;
}

export interface PoolRun {
  /** Photos per minute. */
  perMinute: number;
  wallMs: number;
  jpegBytes: number;
  /** Milliseconds per stage, summed over the jobs, as the workers measured them. */
  stages: EditTimings;
}

/** `count` edit jobs on one photo-like JPEG through a fresh pool: with 2 workers all handed over at
 *  once, with 1 one after the other. A first job (not counted) starts the worker and the decoder. */
export async function benchPool(
  count: number,
  width: number,
  height: number,
  maxEdge: number,
  workers: 1 | 2,
): Promise<PoolRun> {
  const blob = await poolPhotoOf(width, height);
  const request = {
    blob,
    adj: { autoLevels: true, contrast: 10, vibrance: 8 },
    auto: null,
    maxEdge,
    quality: 0.9,
    wantBefore: false,
    wantTimings: true,
  };
  const pool = new EditWorkerPool({ supported: true });
  try {
    await Promise.all(Array.from({ length: workers }, () => pool.run(request)));
    const t0 = performance.now();
    let outs: EditOutput[];
    if (workers === 2) outs = await Promise.all(Array.from({ length: count }, () => pool.run(request)));
    else {
      outs = [];
      for (let i = 0; i < count; i++) outs.push(await pool.run(request));
    }
    const wallMs = performance.now() - t0;
    const stages: EditTimings = { decode: 0, draw: 0, read: 0, pixels: 0, write: 0, encode: 0 };
    for (const o of outs)
      for (const k of Object.keys(stages) as (keyof EditTimings)[]) stages[k] += o.timings?.[k] ?? 0;
    return { perMinute: (count * 60000) / wallMs, wallMs, jpegBytes: blob.size, stages };
  } finally {
    pool.cancelAll();
  }
}

/** Milliseconds per photo of one edit job on the page: decoded straight to the output size (what
 *  the jobs do) against decoded at full size and scaled while drawing; alternating, `count` each
 *  after one of each uncounted. */
export async function benchDecode(
  count: number,
  width: number,
  height: number,
  maxEdge: number,
): Promise<{ scaled: number; full: number }> {
  const blob = await poolPhotoOf(width, height);
  const job = {
    id: 0,
    blob,
    adj: { autoLevels: true, contrast: 10, vibrance: 8 },
    auto: null,
    maxEdge,
    quality: 0.9,
    wantBefore: false,
  };
  const fullSize = (b: Blob) => decodeForEdit(b, 0);
  const time = async (decode?: typeof fullSize) => {
    const t0 = performance.now();
    await runEditJob(job, decode);
    return performance.now() - t0;
  };
  await time();
  await time(fullSize);
  let scaled = 0;
  let full = 0;
  for (let i = 0; i < count; i++) {
    scaled += await time();
    full += await time(fullSize);
  }
  return { scaled: scaled / count, full: full / count };
}

/** Makes the pool benchmark's JPEG now, so its encoding stays outside the timed runs. */
export async function preparePoolPhoto(width: number, height: number): Promise<number> {
  return (await poolPhotoOf(width, height)).size;
}

declare global {
  interface Window {
    __kestroEditProbe?: {
      runProbeJobs: typeof runProbeJobs;
      probeEngine: typeof probeEngine;
      reducedDecode: typeof reducedDecode;
      makeJpeg: typeof makeJpeg;
      timeAdjustments: typeof timeAdjustments;
      benchPool: typeof benchPool;
      benchDecode: typeof benchDecode;
      preparePoolPhoto: typeof preparePoolPhoto;
      looks: {
        recommendedLooks: typeof recommendedLooks;
        premiumLooks: typeof premiumLooks;
        lookGroups: typeof lookGroups;
      };
      presets: typeof presets;
      originals: { timeFindLocal: typeof timeFindLocal; timeMatching: typeof timeMatching };
    };
  }
}

window.__kestroEditProbe = {
  runProbeJobs,
  probeEngine,
  reducedDecode,
  makeJpeg,
  timeAdjustments,
  benchPool,
  benchDecode,
  preparePoolPhoto,
  looks: { recommendedLooks, premiumLooks, lookGroups },
  presets,
  originals: { timeFindLocal, timeMatching },
};
