// Finds the transparent windows of a PNG art (the "vazado" where photos show through), so that
// the editor can place photo slots under them.
import { loadConviteImage } from "./images";

export interface ArtWindow {
  x: number;
  y: number;
  largura: number;
  altura: number;
  preenchimento: number;
  area: number;
}

export interface ArtWindowOptions {
  limiteAlpha?: number;
  areaMinima?: number;
  maximo?: number;
  resolucao?: number;
}

export const ART_CANVAS_UNAVAILABLE = "Canvas indisponível para analisar a arte.";
export const ART_UNREADABLE = "Não foi possível ler a arte para achar o vazado. Reimporte o arquivo PNG.";

/** The windows among RGBA pixels (row-major, 4 bytes per pixel). */
export function windowsInPixels(
  data: ArrayLike<number>,
  width: number,
  height: number,
  opts: ArtWindowOptions = {},
): ArtWindow[] {
  const limiteAlpha = opts.limiteAlpha ?? 24;
  const areaMinima = opts.areaMinima ?? 0.005;
  const maximo = opts.maximo ?? 6;
  const total = width * height;
  const visited = new Uint8Array(total);
  const queue = new Int32Array(total);
  const regions: (ArtWindow & { borda: boolean })[] = [];
  const clear = (i: number) => data[i * 4 + 3] < limiteAlpha;
  for (let start = 0; start < total; start++) {
    if (visited[start] || !clear(start)) continue;
    let head = 0;
    let tail = 0;
    queue[tail++] = start;
    visited[start] = 1;
    let count = 0;
    let minX = width;
    let minY = height;
    let maxX = -1;
    let maxY = -1;
    let borda = false;
    while (head < tail) {
      const p = queue[head++];
      const px = p % width;
      const py = (p - px) / width;
      count++;
      if (px < minX) minX = px;
      if (px > maxX) maxX = px;
      if (py < minY) minY = py;
      if (py > maxY) maxY = py;
      if (px === 0 || py === 0 || px === width - 1 || py === height - 1) borda = true;
      const visit = (q: number) => {
        if (!visited[q] && clear(q)) {
          visited[q] = 1;
          queue[tail++] = q;
        }
      };
      if (px > 0) visit(p - 1);
      if (px < width - 1) visit(p + 1);
      if (py > 0) visit(p - width);
      if (py < height - 1) visit(p + width);
    }
    if (count < areaMinima * total) continue;
    const bw = maxX - minX + 1;
    const bh = maxY - minY + 1;
    regions.push({
      x: minX / width,
      y: minY / height,
      largura: bw / width,
      altura: bh / height,
      preenchimento: count / (bw * bh),
      area: count / total,
      borda,
    });
  }
  const inner = regions.some((r) => !r.borda);
  return regions
    .filter((r) => !inner || !r.borda)
    .sort((a, b) => b.area - a.area)
    .slice(0, maximo)
    .map(({ borda: _borda, ...w }) => w);
}

export async function findArtWindows(source: string, opts: ArtWindowOptions = {}): Promise<ArtWindow[]> {
  const image = await loadConviteImage(source);
  const iw = image.naturalWidth || image.width;
  const ih = image.naturalHeight || image.height;
  const k = Math.min(1, (opts.resolucao ?? 600) / Math.max(iw, ih));
  const w = Math.max(1, Math.round(iw * k));
  const h = Math.max(1, Math.round(ih * k));
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error(ART_CANVAS_UNAVAILABLE);
  ctx.drawImage(image, 0, 0, w, h);
  let pixels: ImageData;
  try {
    pixels = ctx.getImageData(0, 0, w, h);
  } catch {
    throw new Error(ART_UNREADABLE);
  }
  return windowsInPixels(pixels.data, w, h, opts);
}
