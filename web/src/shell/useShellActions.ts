import { useCallback, useState } from "preact/hooks";
import { api } from "../api";
import type { Game, InstallOrPlayResult, OfficialDestination, T } from "../types";
import type { BootstrapState } from "./useBootstrap";
import type { Feedback } from "./useFeedback";
import type { RunAction } from "./useRunAction";

function installNotice(reply: InstallOrPlayResult, t: T): string {
  if (reply.status === "player_started") {
    return reply.installedNow
      ? t(
          "공식 Roblox 설치를 확인하고 앱 홈을 실행했습니다.",
          "Verified the official Roblox installation and started the app home.",
        )
      : t(
          "Roblox 앱 홈을 실행했습니다. Player에서 로그인을 확인해 주세요.",
          "Started the Roblox app home. Check your login in Player.",
        );
  }
  return t(
    "공식 설치 프로그램이 계속 실행 중입니다. 설치를 마친 뒤 다시 확인해 주세요.",
    "The official installer is still running. Finish installation, then check again.",
  );
}

export interface ShellActions {
  playerBusy: boolean;
  installResult: InstallOrPlayResult | null;
  installOrPlay: () => Promise<void>;
  launchGame: (placeId: string) => Promise<void>;
  saveGame: (game: Game) => Promise<void>;
  removeGame: (placeId: string) => Promise<void>;
  openOfficial: (destination: OfficialDestination) => Promise<void>;
  openMonitor: () => Promise<void>;
}

/** The main window's player, library and window actions, each run through the shell's action runner. */
export function useShellActions(
  runAction: RunAction,
  boot: Pick<BootstrapState, "setData" | "refreshDataQuietly">,
  feedback: Pick<Feedback, "showNotice">,
  tRef: { current: T },
): ShellActions {
  const [playerBusy, setPlayerBusy] = useState(false);
  const [installResult, setInstallResult] = useState<InstallOrPlayResult | null>(null);
  const { setData, refreshDataQuietly } = boot;
  const { showNotice } = feedback;

  const installOrPlay = useCallback(
    () =>
      runAction(async () => {
        setPlayerBusy(true);
        try {
          const reply = await api.installOrPlay();
          setInstallResult(reply);
          showNotice(installNotice(reply, tRef.current), reply.status === "player_started" ? "success" : "neutral");
        } finally {
          await refreshDataQuietly();
          setPlayerBusy(false);
        }
      }),
    [runAction, refreshDataQuietly, showNotice, tRef],
  );

  const launchGame = useCallback(
    (placeId: string) =>
      runAction(async () => {
        try {
          await api.launch(placeId);
          showNotice(
            tRef.current(
              "Roblox 공식 실행 화면을 열었습니다. Player에서 로그인을 확인해 주세요.",
              "Opened the official Roblox launch page. Check your login in Player.",
            ),
          );
        } finally {
          await refreshDataQuietly();
        }
      }),
    [runAction, refreshDataQuietly, showNotice, tRef],
  );

  const saveGame = useCallback(
    (game: Game) =>
      runAction(async () => {
        await api.saveGame(game);
        setData(await api.bootstrap());
        showNotice(tRef.current("라이브러리에 저장했습니다.", "Saved to your library."));
      }),
    [runAction, setData, showNotice, tRef],
  );

  const removeGame = useCallback(
    (placeId: string) =>
      runAction(async () => {
        await api.removeGame(placeId);
        setData(await api.bootstrap());
        showNotice(tRef.current("라이브러리에서 삭제했습니다.", "Removed from your library."));
      }),
    [runAction, setData, showNotice, tRef],
  );

  const openOfficial = useCallback(
    (destination: OfficialDestination) => runAction(() => api.openOfficial(destination)),
    [runAction],
  );

  const openMonitor = useCallback(() => runAction(() => api.openMonitor()), [runAction]);

  return { playerBusy, installResult, installOrPlay, launchGame, saveGame, removeGame, openOfficial, openMonitor };
}
