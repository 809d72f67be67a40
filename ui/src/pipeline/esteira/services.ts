// The outside services the Esteira reads originals through: the native file commands, the NAS
// session of this window and the download of cloud copies. One object, so tests replace it whole.
import {
  localPreviewUrl,
  pickFolder,
  pickLocalPhotos,
  readImageDataUrl,
  readRawThumbDataUrl,
} from "../../platform/files/nativeFiles";
import {
  addSynologyFolder,
  getSynologyConfig,
  isSynologyConnected,
  loadSynologyConfig,
  removeSynologyFolder,
  synoConnect,
  synoFetchOriginal,
  synoFindByStems,
  synoListFolders,
  type SynologyConfig,
} from "../../platform/nas/synology";
import { downloadImageWithProgress } from "../../platform/preview/download";
import { invokeCommand, isDesktopShell } from "../../platform/shell/core";

export interface StemMatch {
  path: string;
  stem: string;
  ext: string;
  isRaw: boolean;
  size: number;
}

export interface NasFolder {
  name: string;
  path: string;
}

/** This window's NAS session as the Esteira uses it. */
export interface NasAccess {
  isConnected(): boolean;
  findByStems(stems: string[]): Promise<StemMatch[]>;
  fetchOriginal(path: string): Promise<string>;
  /** The NAS folders searched by the held session (empty without one). */
  folders(): string[];
  listFolders(path: string): Promise<NasFolder[]>;
  addFolder(path: string): string[];
  removeFolder(path: string): string[];
  /** Signs in again with the saved settings and password; true when a session is held after it. */
  reconnect(tenantId: string, saved: unknown): Promise<boolean>;
}

export interface EsteiraServices {
  desktop(): boolean;
  findImagesByStems(dirs: string[], stems: string[], maxDepth: number): Promise<StemMatch[]>;
  /** The whole image as a data URL (RAW files developed to JPEG). */
  readImageDataUrl(path: string): Promise<string>;
  /** A small JPEG data URL of an image (RAW files included). */
  readRawThumbDataUrl(path: string, max: number): Promise<string>;
  /** The image files directly inside a folder, sorted. */
  listDirImages(path: string): Promise<string[]>;
  /** A folder dialog: the chosen path or null. */
  pickFolder(title: string): Promise<string | null>;
  /** The photo dialog: the chosen paths (empty when cancelled). */
  pickPhotos(): Promise<string[]>;
  /** The address under which the page shows a local file. */
  localUrl(path: string): string;
  /** Downloads a cloud copy and answers its bytes. */
  downloadImage(url: string): Promise<Blob>;
  nas: NasAccess;
}

export { NOT_CONNECTED as SYNO_NOT_CONNECTED } from "../../platform/nas/synology";

/** This window's NAS session, through the page's NAS client. */
const windowNas: NasAccess = {
  isConnected: isSynologyConnected,
  findByStems: (stems) => synoFindByStems(stems),
  fetchOriginal: synoFetchOriginal,
  folders: () => [...(getSynologyConfig()?.folders ?? [])],
  listFolders: (path) => synoListFolders(path),
  addFolder: addSynologyFolder,
  removeFolder: removeSynologyFolder,
  reconnect: async (tenantId, saved) => {
    const cfg = await loadSynologyConfig(tenantId, saved as SynologyConfig);
    await synoConnect(cfg);
    return isSynologyConnected();
  },
};

async function downloadImage(url: string): Promise<Blob> {
  if (!isDesktopShell()) {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`Erro ${res.status} ao baixar a imagem.`);
    return await res.blob();
  }
  const res = await fetch(await downloadImageWithProgress(url));
  if (!res.ok) throw new Error("Não foi possível ler a imagem.");
  return await res.blob();
}

export const defaultServices: EsteiraServices = {
  desktop: isDesktopShell,
  findImagesByStems: (dirs, stems, maxDepth) =>
    invokeCommand<StemMatch[]>("find_images_by_stems", { dirs, stems, maxDepth }),
  readImageDataUrl,
  readRawThumbDataUrl,
  listDirImages: (path) => invokeCommand<string[]>("list_dir_images", { path }),
  pickFolder,
  pickPhotos: async () => (await pickLocalPhotos()).map((p) => p.path),
  localUrl: localPreviewUrl,
  downloadImage,
  nas: windowNas,
};

let current: EsteiraServices = defaultServices;

export const esteiraServices = (): EsteiraServices => current;

/** Replaces the services (tests) or parts of them (the window's NAS session); null restores. */
export function setEsteiraServices(next: Partial<EsteiraServices> | null): void {
  current = next ? { ...current, ...next } : defaultServices;
}
