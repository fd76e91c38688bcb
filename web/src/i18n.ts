import type { T } from "./types";

const korean: T = (ko) => ko;
const english: T = (_ko, en) => en;

/**
 * The text chooser for a locale: English for exactly "en-US", Korean for anything else. The same function object
 * is returned for the same choice, so screens that restart their polls and reads when `t` changes do so only
 * when the language really changes.
 */
export function textChooser(locale: string | undefined | null): T {
  return locale === "en-US" ? english : korean;
}

/** A chooser that always takes the Korean text (the shell's bootstrap failure is shown in Korean). */
export const koreanOnly: T = korean;

/** The document language for a locale. */
export function documentLang(locale: string): "ko" | "en" {
  return locale === "ko-KR" ? "ko" : "en";
}
