// The outside services the Esteira reads originals through: the native file commands, the NAS
// session of this window and the download of cloud copies. One object, so tests replace it whole.
import { Channel, invokeCommand, isDesktopShell } from "../../platform/shell/core";
import { assetUrl } from "../../platform/uploads/localFile";

export interface StemMatch {
  path: string;
  stem: string;
  ext: string;
  isRaw: boolean;
  size: number;
}

export interface NasAccess {
  isConnected(): boolean;
  findByStems(stems: string[]): Promise<StemMatch[]>;
  fetchOriginal(path: string): Promise<string>;
}

export interface EsteiraServices {
  desktop(): boolean;
  findImagesByStems(dirs: string[], stems: string[], maxDepth: number): Promise<StemMatch[]>;
  /** The whole image as a data URL (RAW files developed to JPEG). */
  readImageDataUrl(path: string): Promise<string>;
  /** Downloads a cloud copy and answers its bytes. */
  downloadImage(url: string): Promise<Blob>;
  nas: NasAccess;
}

export const SYNO_NOT_CONNECTED = "Synology não conectado.";

const noNas: NasAccess = {
  isConnected: () => false,
  findByStems: async () => [],
  fetchOriginal: async () => {
    throw new Error(SYNO_NOT_CONNECTED);
  },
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
  downloadImage,
  nas: noNas,
};

let current: EsteiraServices = defaultServices;

export const esteiraServices = (): EsteiraServices => current;

/** Replaces the services (tests) or parts of them (the window's NAS session); null restores. */
export function setEsteiraServices(next: Partial<EsteiraServices> | null): void {
  current = next ? { ...current, ...next } : defaultServices;
}
