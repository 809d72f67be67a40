// Brings a remote image into the native preview cache with progress records, and answers the
// address the page shows it from (the shell's local-file asset protocol).
import { Channel, invokeCommand } from "../shell/core";

export interface ImageDownloadProgress {
  downloaded: number;
  /** The announced length; 0 while none was announced. */
  total: number;
  /** Bytes per second since the previous record. */
  speed: number;
}

interface DownloadedImage {
  path: string;
  bytes: number;
}

/** The asset-protocol address of a local file. */
export function assetAddress(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

export async function downloadImageWithProgress(
  url: string,
  onProgress?: (p: ImageDownloadProgress) => void,
): Promise<string> {
  const channel = new Channel<ImageDownloadProgress>((p) => onProgress?.(p));
  try {
    const answer = await invokeCommand<DownloadedImage>("download_image", { url, onProgress: channel });
    return assetAddress(answer.path);
  } finally {
    channel.close();
  }
}
