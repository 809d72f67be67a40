// Shell window services for page tests: every operation is recorded as a line of text.
import { setShellServices, type ShellServices, type WindowControl } from "../platform/windowing";

export interface FakeWindows {
  ops: string[];
  /** Labels of the windows that exist. */
  labels: Set<string>;
  created: Array<{ label: string; options: Record<string, unknown> }>;
  failCreate: boolean;
  failExit: boolean;
  failOps: boolean;
  uninstall(): void;
}

export function installFakeWindows(current = "main"): FakeWindows {
  const fw: FakeWindows = {
    ops: [],
    labels: new Set([current]),
    created: [],
    failCreate: false,
    failExit: false,
    failOps: false,
    uninstall: () => setShellServices(null),
  };
  const control = (label: string): WindowControl => {
    const op =
      (name: string) =>
      async (...args: unknown[]) => {
        fw.ops.push(`${label}.${name}(${args.map((a) => JSON.stringify(a)).join(",")})`);
        if (fw.failOps) throw new Error(`${name} falhou`);
      };
    return {
      label,
      setSize: op("setSize"),
      setMinSize: op("setMinSize"),
      setResizable: op("setResizable"),
      setTitle: op("setTitle"),
      center: op("center"),
      minimize: op("minimize"),
      toggleMaximize: op("toggleMaximize"),
      unmaximize: op("unmaximize"),
      setFocus: op("setFocus"),
      close: op("close"),
      startDragging: op("startDragging"),
    };
  };
  const services: ShellServices = {
    currentWindow: () => control(current),
    windowByLabel: async (label) => (fw.labels.has(label) ? control(label) : null),
    async createWindow(label, options) {
      if (fw.failCreate) throw new Error("a janela não pôde ser criada");
      fw.created.push({ label, options: options as Record<string, unknown> });
      fw.labels.add(label);
    },
    async exit(code) {
      fw.ops.push(`exit(${code})`);
      if (fw.failExit) throw new Error("exit falhou");
    },
    httpFetch: () => null,
  };
  setShellServices(services);
  return fw;
}
