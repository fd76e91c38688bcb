import { invokeCommand } from "./bridge";
import type {
  AppBootstrap,
  FastFlagPolicy,
  FastFlagValidation,
  Game,
  InstallationStatus,
  KeyViewerState,
  InstallOrPlayResult,
  LaunchReply,
  OfficialDestination,
  PlayerSession,
  Settings,
  SkyFace,
  SkyState,
} from "./types";
import type { RuntimeSnapshot } from "./runtime/types";

// One method per page command; each builds exactly the argument object its command decodes.
export const api = {
  bootstrap: () => invokeCommand<AppBootstrap>("app_bootstrap"),
  updateSettings: (settings: Settings) => invokeCommand<Settings>("app_update_settings", { settings }),
  detectInstallation: () => invokeCommand<InstallationStatus>("roblox_detect_installation"),
  launch: (placeId: string) => invokeCommand<LaunchReply>("roblox_launch_experience", { input: { placeId } }),
  installOrPlay: () => invokeCommand<InstallOrPlayResult>("roblox_install_or_play"),
  openOfficial: (destination: OfficialDestination) => invokeCommand<null>("roblox_open_official", { destination }),
  saveGame: (game: Game) =>
    invokeCommand<Game>("library_save_game", {
      game: { placeId: game.placeId, name: game.name, favorite: game.favorite },
    }),
  removeGame: (placeId: string) => invokeCommand<null>("library_remove_game", { placeId }),
  flagDefinitions: () => invokeCommand<FastFlagPolicy>("fastflags_get_definitions"),
  validateFlags: (json: string) => invokeCommand<FastFlagValidation>("fastflags_validate", { json }),
  runtimeSnapshot: () => invokeCommand<RuntimeSnapshot>("performance_get_snapshot"),
  keyviewerRead: () => invokeCommand<KeyViewerState>("keyviewer_read"),
  playerSessions: () => invokeCommand<PlayerSession[]>("player_sessions"),
  requestPlayerClose: (pid: number, startedAtUnixMs: number) =>
    invokeCommand<null>("player_request_close", { pid, startedAtUnixMs }),
  optimizationChange: (restore: boolean) => invokeCommand<string>("optimization_change", { restore }),
  skyboxRead: () => invokeCommand<SkyState>("skybox_read"),
  skyboxPick: (face: SkyFace) => invokeCommand<SkyState | null>("skybox_pick", { face }),
  skyboxChange: (restore: boolean) => invokeCommand<SkyState>("skybox_change", { restore }),
  openMonitor: () => invokeCommand<null>("performance_open_monitor"),
};
