// Image loading for invitation renders: one load per source for the page's lifetime, remote
// addresses in the desktop application fetched through the native download and kept as in-memory
// object URLs so that canvases drawn from them can still be exported.
import { isDesktopShell } from "../platform/shell/core";
import { assetAddress, downloadImageWithProgress } from "../platform/preview/download";
import type { ConviteItem } from "./model";

export const IMAGE_LOAD_FAILED = "Não foi possível carregar a imagem.";
export const NO_PHOTO_SOURCE = "Sem foto para desenhar.";

const imageCache = new Map<string, Promise<HTMLImageElement>>();
const objectUrls = new Map<string, string>();

function isRemote(source: string): boolean {
  return /^https?:\/\//i.test(source) && !/^https?:\/\/asset\.localhost\//i.test(source);
}

function loadElement(src: string, anonymous: boolean): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    if (anonymous) img.crossOrigin = "anonymous";
    img.decoding = "async";
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(IMAGE_LOAD_FAILED));
    img.src = src;
  });
}

async function objectUrlFor(address: string): Promise<string> {
  const known = objectUrls.get(address);
  if (known) return known;
  const local = await downloadImageWithProgress(address);
  const res = await fetch(local);
  if (!res.ok) throw new Error(IMAGE_LOAD_FAILED);
  const url = URL.createObjectURL(await res.blob());
  objectUrls.set(address, url);
  return url;
}

async function loadUncached(source: string): Promise<HTMLImageElement> {
  if (isRemote(source)) {
    if (isDesktopShell()) {
      let url: string;
      try {
        url = await objectUrlFor(source);
      } catch {
        throw new Error(IMAGE_LOAD_FAILED);
      }
      return loadElement(url, false);
    }
    return loadElement(source, true);
  }
  // asset addresses answer with an allow-origin header; data and object URLs are same-origin
  return loadElement(source, source.startsWith("asset:"));
}

/** The loaded image of a source; a failed load is forgotten so that it can be tried again. */
export function loadConviteImage(source: string): Promise<HTMLImageElement> {
  const pending = imageCache.get(source);
  if (pending) return pending;
  const load = loadUncached(source);
  imageCache.set(source, load);
  load.catch(() => {
    if (imageCache.get(source) === load) imageCache.delete(source);
  });
  return load;
}

/** The first of the sources that loads. */
export async function loadFirstSource(
  sources: readonly (string | null | undefined)[],
  name: string,
): Promise<HTMLImageElement> {
  const list = sources.filter((s): s is string => typeof s === "string" && s.length > 0);
  if (list.length === 0) throw new Error(NO_PHOTO_SOURCE);
  let last: unknown = null;
  for (let i = 0; i < list.length; i++) {
    try {
      return await loadConviteImage(list[i]);
    } catch (err) {
      last = err;
      if (i < list.length - 1) console.warn("[convite] fonte indisponível para", name, list[i], "  tentando a próxima");
    }
  }
  throw last;
}

/** The photo sources of one slot, best first. */
export function photoSources(item: ConviteItem | null, indiceFoto: number, alta: boolean): string[] {
  const foto = item?.fotos?.[indiceFoto];
  if (!foto) return [];
  const list = [
    foto.localPath && isDesktopShell() ? assetAddress(foto.localPath) : "",
    ...(alta ? [foto.url, foto.thumbUrl] : [foto.thumbUrl, foto.url]),
  ];
  return list.filter((s): s is string => typeof s === "string" && s.length > 0);
}

/** Whether the item's main photo has a local file or a full-size address. */
export function hasHighResPhoto(item: ConviteItem | null | undefined): boolean {
  const foto = item?.fotos?.[0];
  return !!foto && (!!foto.localPath || !!foto.url);
}

/** Forgets every cached load (tests). */
export function clearConviteImageCache(): void {
  imageCache.clear();
}
