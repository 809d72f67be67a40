// The native commands of the video tools: media tools (ffmpeg/ffprobe) status, installation and
// removal, file size, probe, HLS packaging, upload of one package file and clean-up.
import { Channel, invokeCommand, isDesktopShell } from "../platform/shell/core";
import type { LtvPackageRendition, PackageRecipe } from "./api";

export interface LtvMediaTools {
  ffmpeg: string | null;
  ffprobe: string | null;
  managed: boolean;
  managedVersion: string | null;
  versionLabel: string | null;
  platform: string;
}

export interface LtvToolsProgress {
  stage: string;
  percent: number;
  receivedBytes: number;
  totalBytes: number;
  message: string;
}

export interface LtvProbe {
  durationSeconds: number;
  width: number;
  height: number;
  fps: number;
  videoCodec: string | null;
  audioCodec: string | null;
  formatName: string | null;
  sizeBytes: number;
}

export interface LtvPackageProgress {
  stage: string;
  percent: number;
  stagePercent: number;
  stepIndex: number;
  stepTotal: number;
  fps: number | null;
  speed: number | null;
  bitrateKbps: number | null;
  bytesWritten: number | null;
}

export interface LtvPackageResult {
  dir: string;
  files: string[];
  renditions: LtvPackageRendition[];
  durationSeconds: number;
  width: number;
  height: number;
  fps: number;
  hasPoster: boolean;
  totalBytes: number;
}

export interface LtvUploadProgress {
  sent: number;
  total: number;
}

export const WEB_MEDIA_TOOLS: Readonly<LtvMediaTools> = Object.freeze({
  ffmpeg: null,
  ffprobe: null,
  managed: false,
  managedVersion: null,
  versionLabel: null,
  platform: "web",
});

/**
 * Runs a command with a fresh progress channel. The shell answers a call only after the records
 * its command sent, so every record has arrived when the answer does and the channel can close.
 */
async function withChannel<R, P>(name: string, args: Record<string, unknown>, onProgress: (p: P) => void): Promise<R> {
  const channel = new Channel<P>(onProgress);
  try {
    return await invokeCommand<R>(name, { ...args, onProgress: channel });
  } finally {
    channel.close();
  }
}

export async function getMediaTools(): Promise<LtvMediaTools> {
  if (!isDesktopShell()) return { ...WEB_MEDIA_TOOLS };
  try {
    return await invokeCommand<LtvMediaTools>("ltv_media_tools");
  } catch {
    return { ...WEB_MEDIA_TOOLS };
  }
}

export const installMediaTools = (onProgress: (p: LtvToolsProgress) => void) =>
  withChannel<LtvMediaTools, LtvToolsProgress>("ltv_tools_install", {}, onProgress);

export const removeMediaTools = () => invokeCommand<LtvMediaTools>("ltv_tools_remove");

export const getFileSize = (path: string) => invokeCommand<number>("ltv_file_size", { path });

export const probeVideo = (path: string) => invokeCommand<LtvProbe>("ltv_probe", { path });

export const packageVideo = (
  sourcePath: string,
  videoId: string,
  recipe: PackageRecipe,
  onProgress: (p: LtvPackageProgress) => void,
) => withChannel<LtvPackageResult, LtvPackageProgress>("ltv_package", { sourcePath, videoId, recipe }, onProgress);

export function putPackageFile(
  url: string,
  path: string,
  contentType: string,
  extraHeaders: Record<string, string>,
  onProgress: (sent: number, total: number) => void,
): Promise<null> {
  return withChannel<null, LtvUploadProgress>("ltv_put_file", { url, path, contentType, extraHeaders }, (p) =>
    onProgress(p.sent, p.total),
  );
}

/** Removes a package folder; every failure is ignored. */
export async function cleanupPackage(dir: string): Promise<void> {
  try {
    await invokeCommand("ltv_cleanup_package", { dir });
  } catch {
    // a folder left behind is removed by the next package of that video
  }
}
