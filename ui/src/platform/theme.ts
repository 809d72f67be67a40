// Theme preference ("light", "dark" or following the operating system) and the applied theme,
// the root element's data-theme attribute that the style sheet keys its colour sets on.

export type ThemePref = "light" | "dark" | "system";
export type AppliedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "kestro_uploader_theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

/** "light", "dark" or "system"; anything else reads as "system". */
export function normalizeThemePref(value: unknown): ThemePref {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

/** The stored preference; a missing key, any other value or unreadable storage reads as "system". */
export function readThemePref(): ThemePref {
  try {
    return normalizeThemePref(window.localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return "system";
  }
}

export function resolveTheme(pref: ThemePref | string): AppliedTheme {
  if (pref === "light" || pref === "dark") return pref;
  return darkQuery()?.matches ? "dark" : "light";
}

/** Resolves the preference and writes data-theme on the root element. */
export function applyTheme(pref: ThemePref | string): void {
  document.documentElement.setAttribute("data-theme", resolveTheme(pref));
}

/** Stores the preference and applies it in this window (the caller broadcasts it). */
export function setThemePref(pref: ThemePref): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, pref);
  } catch {
    // storage unavailable: the preference lasts as long as this page
  }
  applyTheme(pref);
}

/**
 * Applies the stored preference and follows the operating system's colour scheme while the
 * stored preference is "system". Returns the function that stops following it.
 */
export function initTheme(): () => void {
  applyTheme(readThemePref());
  const mq = darkQuery();
  if (!mq) return () => {};
  const onChange = () => {
    if (readThemePref() === "system") applyTheme("system");
  };
  if (typeof mq.addEventListener === "function") {
    mq.addEventListener("change", onChange);
    return () => mq.removeEventListener("change", onChange);
  }
  mq.addListener(onChange);
  return () => mq.removeListener(onChange);
}
