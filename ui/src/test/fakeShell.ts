// An in-memory desktop shell for page tests: the IPC bridge marker and an event service that
// broadcasts to every listener of this page (as the shell does, the sender included).
import type { ShellEvent, UnlistenFn } from "../platform/shell/event";
import { setShellHttpFetchForTests } from "../platform/windowing";

type Handler = (e: ShellEvent<unknown>) => void;

export interface FakeShell {
  emitted: Array<{ event: string; payload: unknown }>;
  /** Delivers an event as if another window had broadcast it. */
  deliver(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  failEmit: boolean;
  failListen: boolean;
  /** Answers of native commands by name; a handler may throw (the call rejects) or return a promise. */
  commands: Map<string, (args: Record<string, unknown>) => unknown>;
  /** Every command call, in order. */
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Set<Handler>>();
  const shell: FakeShell = {
    emitted: [],
    failEmit: false,
    failListen: false,
    commands: new Map(),
    calls: [],
    deliver(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload });
    },
    listenerCount: (event) => handlers.get(event)?.size ?? 0,
    uninstall() {
      setShellHttpFetchForTests(null);
      delete window.__KESTRO_IPC__;
      delete window.__KESTRO_EVENTS__;
    },
  };
  // the shell's HTTP service of the fake is the page's window.fetch, looked up at each call
  setShellHttpFetchForTests((input, init) => window.fetch(input, init));
  window.__KESTRO_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      const a = (args ?? {}) as Record<string, unknown>;
      shell.calls.push({ cmd, args: a });
      const handler = shell.commands.get(cmd);
      if (!handler) throw "no command in the fake shell";
      return handler(a);
    },
    registerChannel: () => {},
    unregisterChannel: () => {},
  };
  window.__KESTRO_EVENTS__ = {
    async emit(event, payload) {
      if (shell.failEmit) throw new Error("emit failed");
      shell.emitted.push({ event, payload });
      shell.deliver(event, payload);
    },
    async listen(event, handler) {
      if (shell.failListen) throw new Error("listen failed");
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      const unlisten: UnlistenFn = () => {
        set?.delete(handler);
      };
      return unlisten;
    },
  };
  return shell;
}
