// Pure geometry of the layout editor: dragging and resizing boxes, centring, the page presets and
// the photo slots planted under the transparent windows of an art.
import type { ArtWindow } from "../artWindows";
import {
  conviteSizePresets,
  newPhotoElement,
  pageOrientation,
  replaceElements,
  setArtLayer,
  type ConviteElemento,
  type ConviteLayout,
} from "../model";
import { fitRect } from "../render";

export type Handle = "mover" | "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: readonly Exclude<Handle, "mover">[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export interface Caixa {
  x: number;
  y: number;
  largura: number;
  altura: number;
}

/** Smallest width and height a resize leaves, in mm. */
export const MIN_BOX_MM = 3;

export const round1 = (v: number) => Math.round(v * 10) / 10;

/** The box after the pointer travelled dx, dy millimetres (page axes) with the given handle. */
export function dragBox(handle: Handle, start: Caixa, dx: number, dy: number): Caixa {
  let { x, y, largura, altura } = start;
  if (handle === "mover") {
    x += dx;
    y += dy;
  } else {
    if (handle.includes("w")) {
      largura = Math.max(MIN_BOX_MM, start.largura - dx);
      x = start.x + start.largura - largura;
    }
    if (handle.includes("e")) largura = Math.max(MIN_BOX_MM, start.largura + dx);
    if (handle.includes("n")) {
      altura = Math.max(MIN_BOX_MM, start.altura - dy);
      y = start.y + start.altura - altura;
    }
    if (handle.includes("s")) altura = Math.max(MIN_BOX_MM, start.altura + dy);
  }
  return { x: round1(x), y: round1(y), largura: round1(largura), altura: round1(altura) };
}

/** A new element's place: centred on the page, never left of or above it. */
export function centredOnPage<T extends ConviteElemento>(el: T, pagina: { largura: number; altura: number }): T {
  return { ...el, x: Math.max(0, (pagina.largura - el.largura) / 2), y: Math.max(0, (pagina.altura - el.altura) / 2) };
}

/** The preset whose size equals the page in either orientation, else "" (Personalizado). */
export function presetOfPage(pagina: { largura: number; altura: number }): string {
  const p = conviteSizePresets.find(
    (s) =>
      (s.largura === pagina.largura && s.altura === pagina.altura) ||
      (s.largura === pagina.altura && s.altura === pagina.largura),
  );
  return p?.nome ?? "";
}

/** The page size a preset gives: as listed, swapped when the page is currently landscape. */
export function presetSize(
  nome: string,
  pagina: { largura: number; altura: number },
): { largura: number; altura: number } | null {
  const p = conviteSizePresets.find((s) => s.nome === nome);
  if (!p) return null;
  return pageOrientation(pagina) === "paisagem"
    ? { largura: p.altura, altura: p.largura }
    : { largura: p.largura, altura: p.altura };
}

/** Lower case, every character other than a-z, 0-9 and "_" turned into "_". */
export const customFieldKey = (text: string) => text.toLowerCase().replace(/[^a-z0-9_]/g, "_");

/** An image element's size for a picture: at most 50 mm wide (60 % of the page), its proportions kept. */
export function pictureSize(pageWidth: number, imageW: number, imageH: number): { largura: number; altura: number } {
  const largura = round1(Math.min(50, pageWidth * 0.6));
  return { largura, altura: round1((largura * imageH) / imageW) };
}

/**
 * The photo elements moved under the art's windows (largest first): the k-th photo element takes
 * window k with a 1 mm margin on every side, further windows get new photo elements; the art goes
 * in front.
 */
export function plantPhotosInWindows(layout: ConviteLayout, windows: readonly ArtWindow[]): ConviteLayout {
  const { largura: pw, altura: ph, sangria } = layout.pagina;
  const art = fitRect(
    layout.arte.largura || 1000,
    layout.arte.altura || 1000,
    pw + 2 * sangria,
    ph + 2 * sangria,
    layout.arte.encaixe,
  );
  const boxes = windows.map((w) => ({
    x: round1(art.x + w.x * art.w - sangria - 1),
    y: round1(art.y + w.y * art.h - sangria - 1),
    largura: round1(w.largura * art.w + 2),
    altura: round1(w.altura * art.h + 2),
    encaixe: "cover" as const,
    forma: "retangulo" as const,
    raio: 0,
  }));
  const photoIds = layout.elementos.filter((e) => e.tipo === "foto").map((e) => e.id);
  const elementos = layout.elementos.map((e) => {
    const k = photoIds.indexOf(e.id);
    return k >= 0 && k < boxes.length ? ({ ...e, ...boxes[k] } as ConviteElemento) : e;
  });
  for (let k = photoIds.length; k < boxes.length; k++) {
    elementos.push({ ...newPhotoElement(k), nome: `Foto no vazado ${k + 1}`, ...boxes[k] });
  }
  return setArtLayer(replaceElements(layout, elementos), "frente");
}
