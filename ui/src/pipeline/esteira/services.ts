// The outside services the Esteira reads originals through: the native file commands, the NAS
// session of this window and the download of cloud copies. One object, so tests replace it whole.
import { Channel, invokeCommand, isDesktopShell } from "../../platform/shell/core";
import { open } from "../../platform/shell/dialog";
import { assetUrl } from "../../platform/uploads/localFile";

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

const PHOTO_EXTENSIONS = ["jpg", "jpeg", "png", "webp", "tif", "tiff", "bmp", "heic"];
export const RAW_EXTENSIONS: readonly string[] =
  "dng cr2 cr3 crw nef nrw arw srf sr2 raf rw2 orf pef srw mrw dcr kdc x3f erf mef mos iiq 3fr fff rwl".split(" ");

export const SYNO_NOT_CONNECTED = "Synology não conectado.";

const noNas: NasAccess = {
  isConnected: () => false,
  findByStems: async () => [],
  fetchOriginal: async () => {
    throw new Error(SYNO_NOT_CONNECTED);
  },
  folders: () => [],
  listFolders: async () => {
    throw new Error(SYNO_NOT_CONNECTED);
  },
  addFolder: () => [],
  removeFolder: () => [],
  reconnect: async () => false,
};

async function downloadImage(url: string): Promise<Blob> {
  if (!isDesktopShell()) {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`Erro ${res.status} ao baixar a imagem.`);
    return await res.blob();
  }
  const channel = new Channel();
  try {
    const answer = await invokeCommand<{ path: string }>("download_image", { url, onProgress: channel });
    const res = await fetch(assetUrl(answer.path));
    if (!res.ok) throw new Error("Não foi possível ler a imagem.");
    return await res.blob();
  } finally {
    channel.close();
  }
}

export const defaultServices: EsteiraServices = {
  desktop: isDesktopShell,
  findImagesByStems: (dirs, stems, maxDepth) => invokeCommand<StemMatch[]>("find_images_by_stems", { dirs, stems, maxDepth }),
  readImageDataUrl: (path) => invokeCommand<string>("read_image_data_url", { path }),
  readRawThumbDataUrl: (path, max) => invokeCommand<string>("read_raw_thumb_data_url", { path, max }),
  listDirImages: (path) => invokeCommand<string[]>("list_dir_images", { path }),
  pickFolder: async (title) => {
    if (!isDesktopShell()) return null;
    const answer: unknown = await open({ directory: true, multiple: false, title });
    return typeof answer === "string" ? answer : null;
  },
  pickPhotos: async () => {
    if (!isDesktopShell()) return [];
    const answer: unknown = await open({
      multiple: true,
      title: "Adicionar fotos",
      filters: [
        { name: "Imagens", extensions: [...PHOTO_EXTENSIONS, ...RAW_EXTENSIONS] },
        { name: "RAW", extensions: [...RAW_EXTENSIONS] },
      ],
    });
    return Array.isArray(answer) ? answer.filter((p): p is string => typeof p === "string") : typeof answer === "string" ? [answer] : [];
  },
  localUrl: (path) => (isDesktopShell() ? assetUrl(path) : path),
  downloadImage,
  nas: noNas,
};

let current: EsteiraServices = defaultServices;

export const esteiraServices = (): EsteiraServices => current;

/** Replaces the services (tests) or parts of them (the window's NAS session); null restores. */
export function setEsteiraServices(next: Partial<EsteiraServices> | null): void {
  current = next ? { ...current, ...next } : defaultServices;
}
