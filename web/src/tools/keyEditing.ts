import { defaultToolsSettings } from "../settings";
import type { KeyViewerSettings } from "../types";

export const maxKeys = 20;

export const sliderRanges = {
  scale: { min: 60, max: 150 },
  opacity: { min: 30, max: 100 },
  x: { min: 0, max: 100 },
  y: { min: 0, max: 100 },
} as const;
export type SliderField = keyof typeof sliderRanges;

/** The first letter A–Z not yet in the list, or null when all 26 are there. */
export function firstFreeLetter(keys: number[]): number | null {
  for (let code = 65; code <= 90; code++) if (!keys.includes(code)) return code;
  return null;
}

export function hasRepeatedKey(keys: number[]): boolean {
  return new Set(keys).size !== keys.length;
}

/** The slots whose key is also in another slot, in list order. */
export function repeatedKeySlots(keys: readonly number[]): number[] {
  return keys.flatMap((code, slot) => (keys.indexOf(code) !== keys.lastIndexOf(code) ? [slot] : []));
}

/** The default key list in place of the current one; mouse, sliders and `enabled` stay as they are. */
export function withDefaultKeys(keyviewer: KeyViewerSettings): KeyViewerSettings {
  return { ...keyviewer, keys: [...defaultToolsSettings.keyviewer.keys] };
}
