// The desktop shell's updater: check the feed, then download and install with progress events.
// In a plain browser there is never an update.
import { Channel, invokeCommand, isDesktopShell } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;
  readonly rawJson: Record<string, unknown>;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? undefined;
    this.body = meta.body ?? undefined;
    this.rawJson = meta.rawJson;
  }

  /** Downloads and verifies the package; install() then puts it in place. */
  async download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await invokeCommand("plugin:updater|download", { rid: this.rid, onEvent: channel });
    } finally {
      channel.close();
    }
  }

  async install(): Promise<void> {
    await invokeCommand("plugin:updater|install", { rid: this.rid });
  }

  /** Downloads, verifies and installs; the application then restarts in the new version. */
  async downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await invokeCommand("plugin:updater|download_and_install", { rid: this.rid, onEvent: channel });
    } finally {
      channel.close();
    }
  }
}

/** The newer version offered by the feed, or null. */
export async function check(): Promise<Update | null> {
  if (!isDesktopShell()) return null;
  const meta = await invokeCommand<UpdateMetadata | null>("plugin:updater|check", {});
  return meta ? new Update(meta) : null;
}
