// Page side of the command bridge: invokeCommand, progress channels and the desktop-shell check.
// In a plain browser (tests, previews) there is no shell: isDesktopShell() is false and
// invokeCommand rejects, so every caller keeps its browser fallback.

interface ShellIpc {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  registerChannel(id: number, onMessage: (record: unknown) => void): void;
  unregisterChannel(id: number): void;
}

declare global {
  interface Window {
    __KESTRO_IPC__?: ShellIpc;
  }
}

function ipc(): ShellIpc | undefined {
  return typeof window !== "undefined" ? window.__KESTRO_IPC__ : undefined;
}

export function isDesktopShell(): boolean {
  return ipc() !== undefined;
}

/** Calls a native command. Resolves with its JSON answer, rejects with its message string. */
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = ipc();
  if (!shell) return Promise.reject("Recurso disponível apenas no aplicativo desktop.");
  return shell.invoke(name, args) as Promise<T>;
}

let nextChannelId = 1;

/** One-way progress channel handed to a command as its `onProgress` argument. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (record: T) => void = () => {};

  constructor(onmessage?: (record: T) => void) {
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    ipc()?.registerChannel(this.id, (record) => this.onmessage(record as T));
  }

  /** Stops delivery to this channel. */
  close(): void {
    ipc()?.unregisterChannel(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
