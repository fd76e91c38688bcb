// Records exchanged with the native side. Their JSON forms are strict on that side: every key is sent.

export type Locale = "ko-KR" | "en-US";
export type Theme = "system" | "dark" | "light";

export interface KeyViewerSettings {
  enabled: boolean;
  mouse: boolean;
  keys: number[];
  scale: number;
  opacity: number;
  x: number;
  y: number;
}

/** The answer of keyviewer_read. */
export interface KeyViewerState {
  settings: KeyViewerSettings;
  active: boolean;
  pressed: number[];
}

export interface LocalProfile {
  userId: string;
  label: string;
}

export interface ToolsSettings {
  keyviewer: KeyViewerSettings;
  optimize: boolean;
  profiles: LocalProfile[];
}

export interface DiscordSettings {
  enabled: boolean;
  clientId: string;
}

export interface Settings {
  schemaVersion: number;
  locale: Locale;
  theme: Theme;
  reducedMotion: boolean;
  monitorAutoOpen: boolean;
  discord: DiscordSettings;
  tools: ToolsSettings;
}

export interface Game {
  placeId: string;
  name: string;
  favorite: boolean;
}

export interface LaunchRequestRecord {
  id: string;
  placeId: string;
  requestedAt: string;
  status: "opened" | "failed";
}

export type InstallationStatus =
  | { kind: "installed"; protocolRegistered: boolean }
  | { kind: "not_installed" }
  | { kind: "unknown"; reason: string };

export interface Capability {
  id: string;
  status: string;
  reason: string;
}

export interface AppBootstrap {
  version: string;
  platform: string;
  settings: Settings;
  settingsRecovery: "none" | "backup" | "defaults";
  installation: InstallationStatus;
  games: Game[];
  recentLaunches: LaunchRequestRecord[];
  databaseVersion: number;
  features: Capability[];
}

export interface InstallOrPlayResult {
  status: string;
  installedNow: boolean;
}

export interface LaunchReply {
  requestId: string;
  placeId: string;
  launchUrl: string;
  status: "opened";
}

export type OfficialDestination = "marketplace" | "avatar" | "portfolio" | "login";
export type SkyFace = string;

/** The answer of skybox_read, skybox_change and (unless the choice was cancelled) skybox_pick. */
export interface SkyState {
  faces: (string | null)[];
  applied: boolean;
  scope: string;
}

export interface FastFlagDefinition {
  name: string;
  valueType: string;
  category: string;
  description: string;
}

/** The answer of fastflags_get_definitions. */
export interface FastFlagPolicy {
  revision: string;
  sourceUrl: string;
  definitions: FastFlagDefinition[];
  applyEnabled: boolean;
}

/** The answer of fastflags_validate. */
export interface FastFlagValidation {
  values: Record<string, unknown>;
  count: number;
}

/** One running official player as `player_sessions` lists it; `userId` is null when its log names no account. */
export interface PlayerSession {
  pid: number;
  startedAtUnixMs: number;
  userId: string | null;
}

export interface AppErrorValue {
  code: string;
  details?: { field?: string; feature?: string; reason?: string };
}

/** The text chooser: the English text for "en-US", the Korean one otherwise. */
export type T = (ko: string, en: string) => string;
