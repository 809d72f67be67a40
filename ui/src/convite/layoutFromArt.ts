// A new layout built around an art image: the page follows the art's proportions and the art is
// its background.
import { newConviteLayout, type ConviteLayout } from "./model";
import { loadConviteImage } from "./images";

export const ART_READ_FAILED = "Não foi possível ler a imagem escolhida.";

const round1 = (v: number) => Math.round(v * 10) / 10;
const clampTo = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The layout for an art of the given pixel size. */
export function layoutForArtSize(dataUrl: string, name: string, width: number, height: number): ConviteLayout {
  const base = newConviteLayout(null, null);
  const largura = width > height ? 150 : 100;
  const altura = Math.round((largura * height) / width);
  return {
    ...base,
    nome: name.trim() ? name : "Layout a partir de arte",
    pagina: { ...base.pagina, largura, altura },
    arte: { ...base.arte, dataUrl, url: null, s3Key: null, largura: width, altura: height },
    elementos: base.elementos.map((e) => ({
      ...e,
      x: round1(clampTo(e.x, 0, Math.max(0, largura - e.largura))),
      y: round1(clampTo(e.y, 0, Math.max(0, altura - e.altura))),
    })),
  };
}

export async function layoutFromArt(dataUrl: string, name: string): Promise<ConviteLayout> {
  let image: HTMLImageElement;
  try {
    image = await loadConviteImage(dataUrl);
  } catch {
    throw new Error(ART_READ_FAILED);
  }
  const w = image.naturalWidth || image.width;
  const h = image.naturalHeight || image.height;
  if (!(w > 0) || !(h > 0)) throw new Error(ART_READ_FAILED);
  return layoutForArtSize(dataUrl, name, w, h);
}
