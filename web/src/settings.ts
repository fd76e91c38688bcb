import type { Settings, ToolsSettings } from "./types";

export const defaultToolsSettings: ToolsSettings = Object.freeze({
  keyviewer: Object.freeze({
    enabled: false,
    mouse: false,
    // Q, W, E, R, Shift, A, S, D, F, Ctrl, Space
    keys: Object.freeze([81, 87, 69, 82, 16, 65, 83, 68, 70, 17, 32]) as unknown as number[],
    scale: 100,
    opacity: 90,
    x: 3,
    y: 75,
  }),
  optimize: true,
  profiles: Object.freeze([]) as unknown as [],
}) as ToolsSettings;

/** A fresh, mutable copy of play-tools settings, so that editing never touches the record it came from. */
export function copyToolsSettings(tools: ToolsSettings): ToolsSettings {
  return {
    keyviewer: { ...tools.keyviewer, keys: [...tools.keyviewer.keys] },
    optimize: tools.optimize,
    profiles: tools.profiles.map((profile) => ({ ...profile })),
  };
}

/** A fresh, mutable copy of the default play-tools settings. */
export function copyDefaultToolsSettings(): ToolsSettings {
  return copyToolsSettings(defaultToolsSettings);
}

export const defaultSettings: Settings = {
  schemaVersion: 3,
  locale: "ko-KR",
  theme: "dark",
  reducedMotion: false,
  monitorAutoOpen: true,
  discord: { enabled: false, clientId: "" },
  tools: copyDefaultToolsSettings(),
};
