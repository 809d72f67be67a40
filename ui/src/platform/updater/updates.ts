// Self-update as the page sees it: ask the shell's updater for a newer version, download and
// install it with progress, restart. The feed, the signature key and the install itself belong
// to the shell; outside it there is never an update.
import { check, type DownloadEvent, type Update } from "../shell/updater";
import { relaunch } from "../shell/process";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes?: string;
  date?: string;
  /** The shell's handle of this update. */
  raw: Update;
}

export interface UpdateProgress {
  downloaded: number;
  /** 0 while the size is unknown. */
  total: number;
  /** 0..1; 0 while the size is unknown. */
  fraction: number;
}

/** The message the shell answers when another window of this application is installing. */
export const ALREADY_INSTALLING = "A atualização já está sendo instalada em outra janela.";

export async function checkForUpdate(): Promise<UpdateInfo | null> {
  try {
    const update = await check();
    if (!update) return null;
    return {
      version: update.version,
      currentVersion: update.currentVersion,
      notes: update.body || undefined,
      date: update.date || undefined,
      raw: update,
    };
  } catch (e) {
    console.error("[updater] falha ao verificar atualizações:", e);
    throw e;
  }
}

/** Folds the download events into the running totals. */
export function progressFolder(): (e: DownloadEvent) => UpdateProgress {
  let downloaded = 0;
  let total = 0;
  return (e) => {
    if (e.event === "Started") total = e.data?.contentLength ?? 0;
    else if (e.event === "Progress") downloaded += e.data.chunkLength;
    else if (e.event === "Finished") total = total || downloaded;
    return { downloaded, total, fraction: total > 0 ? Math.min(downloaded / total, 1) : 0 };
  };
}

export async function downloadAndInstallUpdate(
  info: UpdateInfo,
  onProgress?: (p: UpdateProgress) => void,
): Promise<void> {
  const fold = progressFolder();
  await info.raw.downloadAndInstall((e) => {
    const p = fold(e);
    onProgress?.(p);
  });
}

export const relaunchApp = () => relaunch();
