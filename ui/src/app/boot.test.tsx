import { act, screen } from "@testing-library/react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../test/fakeShell";
import { allowsNativeContextMenu, bootWindow, installContextMenuRule, mountWindow, readViewParam } from "./boot";
import { THEME_STORAGE_KEY } from "../platform/theme";

describe("context-menu rule", () => {
  let remove: () => void;
  beforeEach(() => {
    document.body.innerHTML = `
      <input id="text" type="text"><input id="check" type="checkbox"><textarea id="area"></textarea>
      <div id="editable" contenteditable="true"><p><span id="inside">x</span></p></div>
      <div id="off" contenteditable="false"><span id="offInside">y</span></div>
      <div id="plain"><button id="btn">b</button><img id="img" alt=""></div>`;
    remove = installContextMenuRule();
  });
  afterEach(() => remove());

  it.each([
    ["text", true],
    ["check", true],
    ["area", true],
    ["editable", true],
    ["inside", true],
    ["off", false],
    ["offInside", false],
    ["plain", false],
    ["btn", false],
    ["img", false],
  ])("right-click on #%s keeps the native menu: %s", (id, native) => {
    const target = document.getElementById(id)!;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!native);
    expect(allowsNativeContextMenu(target)).toBe(native);
  });

  it("a right-click on the document itself is cancelled", () => {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("window role", () => {
  it.each([
    ["", null],
    ["?view=", null],
    ["?view=settings", "settings"],
    ["?foo=1&view=photo-preview&url=x", "photo-preview"],
    ["?other=1", null],
  ])("%j → %j", (search, view) => {
    expect(readViewParam(search)).toBe(view);
  });
});

describe("mounting", () => {
  // the root modules load on demand; loading them once here keeps the first mount's wait short
  beforeAll(async () => {
    await Promise.all([import("./AppRoot"), import("./ChildWindowRoot")]);
  });
  let container: HTMLElement;
  let root: Root;
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"><div id="boot"><div class="boot__spinner"></div></div></div>';
    container = document.getElementById("root")!;
    root = createRoot(container);
  });
  afterEach(() => act(() => root.unmount()));

  it("an empty view mounts the main window's tree, replacing the boot splash", async () => {
    await act(async () => mountWindow(root, "?view="));
    await screen.findByTestId("app-root");
    expect(document.getElementById("boot")).toBeNull();
    expect(container.querySelector(".toast-stack")).not.toBeNull();
  });

  it("an unknown view mounts the child root with its fixed message", async () => {
    await act(async () => mountWindow(root, "?view=nao-existe"));
    const msg = await screen.findByText("Tela desconhecida.");
    expect(msg.className).toBe("win-center win-msg");
    expect(screen.queryByTestId("app-root")).toBeNull();
  });
});

describe("boot", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("applies another window's theme change without storing it", async () => {
    const shell = installFakeShell();
    vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
    localStorage.setItem(THEME_STORAGE_KEY, "light");
    document.body.innerHTML = '<div id="root"></div>';
    const root = createRoot(document.getElementById("root")!);
    await act(async () => bootWindow(root));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    await vi.waitFor(() => expect(shell.listenerCount("uploader:theme-changed")).toBe(1));
    act(() => shell.deliver("uploader:theme-changed", { pref: "dark" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
    act(() => shell.deliver("uploader:theme-changed", {}));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    act(() => root.unmount());
    shell.uninstall();
  });
});
