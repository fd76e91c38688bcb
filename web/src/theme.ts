import type { Theme } from "./types";

/**
 * Puts the theme on the document root's `data-theme`; for "system" the colour-scheme query decides and is
 * followed as it changes. Answers the clean-up that stops following it.
 */
export function applyTheme(theme: Theme): (() => void) | undefined {
  const root = document.documentElement;
  if (theme !== "system") {
    root.setAttribute("data-theme", theme);
    return undefined;
  }
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  const apply = () => root.setAttribute("data-theme", query.matches ? "dark" : "light");
  apply();
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}
