// The page bindings of the shell's windows, events, drag-and-drop and application information,
// against a bridge that answers like the shell does (listener registry, window commands).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Listener = (e: { event: string; id: number; payload: unknown }) => void;

interface FakeBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  listeners: Map<number, Listener>;
  native: Map<number, string>; // listener id -> event, as the shell holds them for this window
  answers: Record<string, (args: Record<string, unknown>) => unknown>;
  /** Delivers an event the way the shell does: to every listener of that name in this window. */
  raise(event: string, payload: unknown): void;
}

function installBridge(label = "main"): FakeBridge {
  const bridge: FakeBridge = {
    calls: [],
    listeners: new Map(),
    native: new Map(),
    answers: {},
    raise(event, payload) {
      for (const [id, name] of bridge.native) if (name === event) bridge.listeners.get(id)?.({ event, id, payload });
    },
  };
  window.__KESTRO_IPC__ = {
    async invoke(cmd: string, args: unknown) {
      const a = (args ?? {}) as Record<string, unknown>;
      bridge.calls.push({ cmd, args: a });
      if (cmd === "plugin:event|listen") {
        bridge.native.set(a.handler as number, a.event as string);
        return a.handler;
      }
      if (cmd === "plugin:event|unlisten") {
        bridge.native.delete(a.eventId as number);
        return null;
      }
      if (cmd === "plugin:event|emit") {
        bridge.raise(a.event as string, a.payload);
        return null;
      }
      const answer = bridge.answers[cmd];
      return answer ? answer(a) : null;
    },
    registerChannel: () => {},
    unregisterChannel: () => {},
    registerListener: (id: number, fn: Listener) => bridge.listeners.set(id, fn),
    unregisterListener: (id: number) => bridge.listeners.delete(id),
  } as unknown as NonNullable<Window["__KESTRO_IPC__"]>;
  Object.defineProperty(window, "__KESTRO_WINDOW__", { value: { label }, configurable: true });
  return bridge;
}

function uninstall() {
  delete window.__KESTRO_IPC__;
  delete window.__KESTRO_EVENTS__;
  delete (window as { __KESTRO_WINDOW__?: unknown }).__KESTRO_WINDOW__;
}

// Fresh module state (close handlers, listener ids) for every test.
async function load() {
  vi.resetModules();
  return {
    win: await import("./window"),
    ev: await import("./event"),
    dnd: await import("./dragDrop"),
    app: await import("./app"),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(uninstall);

describe("outside the desktop shell", () => {
  it("has no windows, no version and no native events", async () => {
    const { win, dnd, app } = await load();
    const current = win.getCurrentWindow();
    expect(current.label).toBe("main");
    await expect(current.setSize(1280, 840)).resolves.toBeUndefined();
    await expect(current.close()).resolves.toBeUndefined();
    await expect(win.AppWindow.create("child-x", { url: "index.html?view=x" })).resolves.toBeNull();
    await expect(win.AppWindow.getByLabel("main")).resolves.toBeNull();
    const stop = await current.onCloseRequested(() => {});
    stop();
    const unlisten = await dnd.onDragDropEvent(() => {});
    unlisten();
    await expect(app.getVersion()).resolves.toBeNull();
    await expect(app.getName()).resolves.toBeNull();
  });
});

describe("in the desktop shell", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installBridge("child-settings");
  });

  it("sends window operations to the shell with the window's label", async () => {
    const { win } = await load();
    const w = win.getCurrentWindow();
    expect(w.label).toBe("child-settings");
    await w.setSize(1280, 840);
    await w.setMinSize({ width: 980, height: 660 });
    await w.setMinSize(null);
    await w.setResizable(false);
    await w.setTitle("Configurações");
    await w.startDragging();
    await w.destroy();
    expect(bridge.calls).toEqual([
      { cmd: "plugin:window|set_size", args: { label: "child-settings", width: 1280, height: 840 } },
      { cmd: "plugin:window|set_min_size", args: { label: "child-settings", width: 980, height: 660 } },
      { cmd: "plugin:window|set_min_size", args: { label: "child-settings", width: null, height: null } },
      { cmd: "plugin:window|set_resizable", args: { label: "child-settings", value: false } },
      { cmd: "plugin:window|set_title", args: { label: "child-settings", value: "Configurações" } },
      { cmd: "plugin:window|start_dragging", args: { label: "child-settings" } },
      { cmd: "plugin:window|close", args: { label: "child-settings", force: true } },
    ]);
  });

  it("creates by label, finds by label and passes the shell's refusal on", async () => {
    const { win } = await load();
    bridge.answers["plugin:window|get_all_windows"] = () => ["child-settings", "main"];
    const created = await win.AppWindow.create("child-prazos", { url: "index.html?view=prazos", width: 560 });
    expect(created?.label).toBe("child-prazos");
    expect(bridge.calls[bridge.calls.length - 1]).toEqual({
      cmd: "plugin:webview|create_webview_window",
      args: { options: { label: "child-prazos", url: "index.html?view=prazos", width: 560 } },
    });
    expect((await win.AppWindow.getByLabel("main"))?.label).toBe("main");
    expect(await win.AppWindow.getByLabel("child-prazos")).toBeNull();
    bridge.answers["plugin:webview|create_webview_window"] = () => {
      throw "a window with label `child-prazos` already exists";
    };
    await expect(win.AppWindow.create("child-prazos")).rejects.toBe(
      "a window with label `child-prazos` already exists",
    );
  });

  // [handlers (each: prevents? async?), the window is destroyed]
  const closeCases: Array<[string, Array<{ prevent: boolean; async: boolean }>, boolean]> = [
    ["one handler that lets go", [{ prevent: false, async: false }], true],
    ["one handler that prevents", [{ prevent: true, async: false }], false],
    ["an async handler that prevents after awaiting", [{ prevent: true, async: true }], false],
    [
      "two handlers, the second prevents",
      [
        { prevent: false, async: false },
        { prevent: true, async: true },
      ],
      false,
    ],
    [
      "two handlers, neither prevents",
      [
        { prevent: false, async: true },
        { prevent: false, async: false },
      ],
      true,
    ],
  ];
  it.each(closeCases)("close request with %s", async (_name, handlers, destroyed) => {
    const { win } = await load();
    const w = win.getCurrentWindow();
    const ran: number[] = [];
    for (const [i, h] of handlers.entries()) {
      await w.onCloseRequested(async (e) => {
        if (h.async) await flush();
        ran.push(i);
        if (h.prevent) e.preventDefault();
      });
    }
    // one shell listener, however many handlers
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|listen")).toHaveLength(1);
    bridge.raise(win.CLOSE_REQUESTED_EVENT, null);
    await flush();
    await flush();
    await flush();
    expect(ran).toEqual(handlers.map((_, i) => i));
    const closes = bridge.calls.filter((c) => c.cmd === "plugin:window|close");
    expect(closes).toEqual(
      destroyed ? [{ cmd: "plugin:window|close", args: { label: "child-settings", force: true } }] : [],
    );
  });

  it("stops listening to close requests when the last handler goes", async () => {
    const { win } = await load();
    const w = win.getCurrentWindow();
    const a = await w.onCloseRequested(() => {});
    const b = await w.onCloseRequested(() => {});
    a();
    expect(bridge.native.size).toBe(1);
    b();
    await flush();
    expect(bridge.native.size).toBe(0);
    expect(bridge.listeners.size).toBe(0);
    await expect(win.AppWindow.create("child-a").then((c) => c!.onCloseRequested(() => {}))).rejects.toThrow();
  });

  it("delivers events through the shell and stops on unlisten", async () => {
    const { ev } = await load();
    const got: unknown[] = [];
    const stop = await ev.listen<{ id: number }>("uploader:galeria-created", (e) => got.push([e.event, e.payload]));
    await ev.emit("uploader:galeria-created", { id: 7 });
    await ev.emit("uploader:outro", { id: 8 });
    expect(got).toEqual([["uploader:galeria-created", { id: 7 }]]);
    stop();
    stop();
    await ev.emit("uploader:galeria-created", { id: 9 });
    expect(got).toHaveLength(1);
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toHaveLength(1);
    await ev.emitTo("main", "uploader:x", undefined);
    expect(bridge.calls[bridge.calls.length - 1]).toEqual({
      cmd: "plugin:event|emit_to",
      args: { target: "main", event: "uploader:x", payload: null },
    });
  });

  it("drops the page-side listener when the shell refuses to listen", async () => {
    const { ev } = await load();
    const invoke = window.__KESTRO_IPC__!.invoke;
    window.__KESTRO_IPC__!.invoke = (cmd: string, args: unknown) =>
      cmd === "plugin:event|listen"
        ? Promise.reject("Command plugin:event|listen not allowed by ACL")
        : invoke(cmd, args);
    await expect(ev.listen("uploader:x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(bridge.listeners.size).toBe(0);
  });

  it("hands drag-and-drop events on and ignores malformed ones", async () => {
    const { dnd } = await load();
    const got: unknown[] = [];
    const stop = await dnd.onDragDropEvent((e) => got.push(e));
    bridge.raise(dnd.DRAG_DROP_EVENT, { type: "enter", paths: [], position: { x: 10, y: 20 } });
    bridge.raise(dnd.DRAG_DROP_EVENT, { type: "bogus" });
    bridge.raise(dnd.DRAG_DROP_EVENT, null);
    bridge.raise(dnd.DRAG_DROP_EVENT, { type: "drop", paths: ["/home/u/a b.jpg"], position: { x: 11, y: 21 } });
    expect(got).toEqual([
      { type: "enter", paths: [], position: { x: 10, y: 20 } },
      { type: "drop", paths: ["/home/u/a b.jpg"], position: { x: 11, y: 21 } },
    ]);
    stop();
    expect(bridge.native.size).toBe(0);
  });

  it("reads the application's name and version", async () => {
    const { app } = await load();
    bridge.answers["plugin:app|version"] = () => "0.2.20";
    bridge.answers["plugin:app|name"] = () => "Kestro Uploader";
    await expect(app.getVersion()).resolves.toBe("0.2.20");
    await expect(app.getName()).resolves.toBe("Kestro Uploader");
  });
});
