import { invokeCommand } from "./bridge";
import type {
  AppBootstrap,
  Game,
  KeyViewerState,
  InstallOrPlayResult,
  LaunchReply,
  OfficialDestination,
  Settings,
  SkyFace,
} from "./types";

// One method per page command; each builds exactly the argument object its command decodes.
export const api = {
  bootstrap: () => invokeCommand<AppBootstrap>("app_bootstrap"),
  updateSettings: (settings: Settings) => invokeCommand<Settings>("app_update_settings", { settings }),
  detectInstallation: () => invokeCommand<unknown>("roblox_detect_installation"),
  launch: (placeId: string) => invokeCommand<LaunchReply>("roblox_launch_experience", { input: { placeId } }),
  installOrPlay: () => invokeCommand<InstallOrPlayResult>("roblox_install_or_play"),
  openOfficial: (destination: OfficialDestination) => invokeCommand<null>("roblox_open_official", { destination }),
  saveGame: (game: Game) =>
    invokeCommand<Game>("library_save_game", {
      game: { placeId: game.placeId, name: game.name, favorite: game.favorite },
    }),
  removeGame: (placeId: string) => invokeCommand<null>("library_remove_game", { placeId }),
  flagDefinitions: () => invokeCommand<unknown>("fastflags_get_definitions"),
  validateFlags: (json: string) => invokeCommand<unknown>("fastflags_validate", { json }),
  runtimeSnapshot: () => invokeCommand<unknown>("performance_get_snapshot"),
  keyviewerRead: () => invokeCommand<KeyViewerState>("keyviewer_read"),
  playerSessions: () => invokeCommand<unknown>("player_sessions"),
  requestPlayerClose: (pid: number, startedAtUnixMs: number) =>
    invokeCommand<null>("player_request_close", { pid, startedAtUnixMs }),
  optimizationChange: (restore: boolean) => invokeCommand<string>("optimization_change", { restore }),
  skyboxRead: () => invokeCommand<unknown>("skybox_read"),
  skyboxPick: (face: SkyFace) => invokeCommand<unknown>("skybox_pick", { face }),
  skyboxChange: (restore: boolean) => invokeCommand<unknown>("skybox_change", { restore }),
  openMonitor: () => invokeCommand<null>("performance_open_monitor"),
};
