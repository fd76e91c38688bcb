import { useCallback } from "preact/hooks";
import { api } from "../api";
import { textChooser } from "../i18n";
import type { Settings } from "../types";
import type { BootstrapState } from "./useBootstrap";
import type { Feedback } from "./useFeedback";
import type { RunAction } from "./useRunAction";

/**
 * The shell's `saveSettings`: sends the whole record and takes the stored one that the native side answers. In the
 * preview the record is kept in memory only; before a bootstrap has answered, nothing built on the defaults is sent.
 */
export function useSettingsSaving(
  desktop: boolean,
  boot: Pick<BootstrapState, "setSettings" | "settingsLoaded" | "loadBootstrap">,
  feedback: Pick<Feedback, "showNotice">,
  runAction: RunAction,
): (next: Settings) => Promise<void> {
  const { setSettings, settingsLoaded, loadBootstrap } = boot;
  const { showNotice } = feedback;
  return useCallback(
    async (next: Settings): Promise<void> => {
      if (!desktop) {
        setSettings(next);
        showNotice(
          textChooser(next.locale)(
            "미리보기에만 적용했습니다. 데스크톱 앱에서 설정을 저장할 수 있습니다.",
            "Applied to this preview only. Save settings in the desktop app.",
          ),
        );
        return;
      }
      await runAction(async () => {
        if (!settingsLoaded.current) {
          // Send nothing built on the defaults: load the stored settings and let the user make the change on them.
          const reply = await loadBootstrap();
          if (reply) {
            showNotice(
              textChooser(reply.settings.locale)(
                "저장된 설정을 다시 불러왔습니다. 변경 사항을 다시 적용해 주세요.",
                "Your saved settings were reloaded. Please make your change again.",
              ),
              "neutral",
            );
          }
          return;
        }
        const stored = await api.updateSettings(next);
        setSettings(stored);
        showNotice(textChooser(stored.locale)("설정을 저장했습니다.", "Settings saved."));
      });
    },
    [desktop, runAction, loadBootstrap, setSettings, settingsLoaded, showNotice],
  );
}
