import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyTheme, initTheme, readThemePref, setThemePref, THEME_STORAGE_KEY } from "./theme";

// A controllable "(prefers-color-scheme: dark)" media query.
function fakeColorScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const mq = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, cb: () => void) => listeners.add(cb),
    removeEventListener: (_: string, cb: () => void) => listeners.delete(cb),
  };
  vi.stubGlobal("matchMedia", () => mq);
  return {
    set(next: boolean) {
      dark = next;
      for (const cb of [...listeners]) cb();
    },
    listenerCount: () => listeners.size,
  };
}

const applied = () => document.documentElement.getAttribute("data-theme");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("theme preference", () => {
  it.each([
    [null, "system"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "system"],
    ["DARK", "system"],
    ["", "system"],
  ])("stored %j reads as %s", (stored, pref) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(readThemePref()).toBe(pref);
  });

  it("reads as system when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readThemePref()).toBe("system");
  });

  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["blue", true, "dark"],
  ])("applyTheme(%s) with OS dark=%s gives %s", (pref, osDark, expected) => {
    fakeColorScheme(osDark);
    applyTheme(pref);
    expect(applied()).toBe(expected);
  });

  it("setThemePref stores and applies at once", () => {
    fakeColorScheme(true);
    setThemePref("light");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
    expect(applied()).toBe("light");
  });
});

describe("initTheme follows the operating system only under system", () => {
  it("a stored 'blue' behaves as system and follows OS changes", () => {
    const os = fakeColorScheme(false);
    localStorage.setItem(THEME_STORAGE_KEY, "blue");
    const stop = initTheme();
    expect(applied()).toBe("light");
    os.set(true);
    expect(applied()).toBe("dark");
    os.set(false);
    expect(applied()).toBe("light");
    stop();
    expect(os.listenerCount()).toBe(0);
  });

  it("with 'dark' stored an OS change changes nothing", () => {
    const os = fakeColorScheme(false);
    localStorage.setItem(THEME_STORAGE_KEY, "dark");
    initTheme();
    expect(applied()).toBe("dark");
    os.set(true);
    os.set(false);
    expect(applied()).toBe("dark");
  });

  it("checks the preference stored at the moment of the change", () => {
    const os = fakeColorScheme(false);
    localStorage.setItem(THEME_STORAGE_KEY, "light");
    initTheme();
    os.set(true);
    expect(applied()).toBe("light");
    // another window switched everyone to system meanwhile
    localStorage.setItem(THEME_STORAGE_KEY, "system");
    os.set(false);
    os.set(true);
    expect(applied()).toBe("dark");
  });
});

describe("pre-paint script of index.html", () => {
  const html = readFileSync(resolve(__dirname, "../../index.html"), "utf8");
  const inline = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

  it("is the page's only inline script and comes before any style", () => {
    expect(inline).toHaveLength(1);
    expect(html.indexOf("<script>")).toBeLessThan(html.indexOf("<style"));
    expect(html).toContain('<style nonce="__KESTRO_STYLE_NONCE__">');
    expect(html).toMatch(/<div id="root">\s*<div id="boot">/);
  });

  const run = () => new Function(inline[0])();

  it.each([
    [null, false, "light"],
    [null, true, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["blue", true, "dark"],
    ["blue", false, "light"],
  ])("stored %j with OS dark=%s sets %s", (stored, osDark, expected) => {
    fakeColorScheme(osDark);
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    run();
    expect(applied()).toBe(expected);
  });

  it("leaves data-theme unset when storage is unavailable", () => {
    fakeColorScheme(true);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    expect(() => run()).not.toThrow();
    expect(applied()).toBeNull();
  });
});
