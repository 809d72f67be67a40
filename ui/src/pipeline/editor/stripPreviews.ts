// The filmstrip's previews: the shell's small JPEG of each file, drawn upright. The shell develops
// RAW files upright, but keeps other files in their stored orientation; a camera JPEG shot in
// portrait carries its turn in EXIF, read here from the head of the file and applied to the preview.
import { blobToDataUrl, extensionOf, isRawPath, readRawThumbDataUrl } from "../../platform/files/nativeFiles";
import { invokeCommand, isDesktopShell } from "../../platform/shell/core";
import { context2d, encodeJpeg, newCanvas, releaseCanvas } from "../../platform/uploads/canvas";
import { assetUrl } from "../../platform/files/localFile";
import { drawOriented, jpegOrientationOfBytes, swapsSides } from "../../platform/uploads/orientation";
import { dataUrlToBlob } from "./editorModel";

/** The EXIF block sits in the first segments of a JPEG; this much of the file is looked at. */
export const ORIENTATION_HEAD_BYTES = 256 * 1024;
/** Quality of a preview drawn again upright (the shell's own previews use the same). */
const TURNED_QUALITY = 0.82;

export interface PreviewDeps {
  /** The shell's small JPEG preview of the file, as a data URL. */
  preview: (path: string) => Promise<string>;
  /** The file's EXIF orientation (1 when it has none). */
  orientation: (path: string) => Promise<number>;
  /** The preview drawn with the orientation applied. */
  turn: (url: string, orientation: number) => Promise<string>;
}

const isJpegPath = (path: string) => ["jpg", "jpeg"].includes(extensionOf(path).toLowerCase());

/**
 * The preview of one file, upright. A failure of the preview itself fails the call; an orientation
 * that cannot be read or applied leaves the preview as the shell made it.
 */
export async function uprightPreview(path: string, deps: PreviewDeps): Promise<string> {
  const url = await deps.preview(path);
  if (isRawPath(path) || !isJpegPath(path)) return url;
  let orientation = 1;
  try {
    orientation = await deps.orientation(path);
  } catch {
    orientation = 1;
  }
  if (!(orientation >= 2 && orientation <= 8)) return url;
  try {
    return await deps.turn(url, orientation);
  } catch {
    return url;
  }
}

/** The first bytes of a local file, through the asset protocol (its path allowed first). */
async function headOf(path: string, size: number): Promise<Uint8Array> {
  await invokeCommand("authorize_asset_paths", { paths: [path] });
  const res = await fetch(assetUrl(path), { headers: { Range: `bytes=0-${size - 1}` }, cache: "no-store" });
  if (!res.ok || !res.body) throw new Error(`Falha ao ler o arquivo (${res.status})`);
  // an answer with the whole file is read only as far as needed
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let got = 0;
  while (got < size) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
  }
  void reader.cancel().catch(() => {});
  const out = new Uint8Array(Math.min(got, size));
  let at = 0;
  for (const p of parts) {
    const take = Math.min(p.length, out.length - at);
    out.set(p.subarray(0, take), at);
    at += take;
  }
  return out;
}

async function turnPreview(url: string, orientation: number): Promise<string> {
  // decoded from the data itself: the page's policy lets no fetch read a data address
  const bitmap = await createImageBitmap(dataUrlToBlob(url));
  const [w, h] = swapsSides(orientation) ? [bitmap.height, bitmap.width] : [bitmap.width, bitmap.height];
  const canvas = newCanvas(w, h, true);
  try {
    drawOriented(context2d(canvas), bitmap, w, h, orientation);
    return await blobToDataUrl(await encodeJpeg(canvas, TURNED_QUALITY));
  } finally {
    bitmap.close();
    releaseCanvas(canvas);
  }
}

export const shellPreviewDeps: PreviewDeps = {
  preview: (path) => readRawThumbDataUrl(path),
  orientation: async (path) => {
    if (!isDesktopShell()) return 1;
    return jpegOrientationOfBytes(await headOf(path, ORIENTATION_HEAD_BYTES));
  },
  turn: turnPreview,
};
