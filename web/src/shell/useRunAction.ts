import { useCallback, useState } from "preact/hooks";
import { mapErrorMain } from "../errors";
import type { T } from "../types";
import type { Feedback } from "./useFeedback";

export type RunAction = (work: () => Promise<unknown>) => Promise<void>;

/**
 * An action runner: one busy flag, the bars cleared before the work, a rejection turned into words (by `mapError`,
 * the shell's own wording unless a page has its own) in the error bar. Outside the desktop app nothing runs and the
 * desktop-only text is shown instead.
 */
export function useRunAction(
  desktop: boolean,
  feedback: Pick<Feedback, "clear" | "showError">,
  tRef: { current: T },
  mapError: (rejection: unknown, t: T) => string = mapErrorMain,
): { busy: boolean; runAction: RunAction } {
  const [busy, setBusy] = useState(false);
  const { clear, showError } = feedback;
  const runAction = useCallback(
    async (work: () => Promise<unknown>): Promise<void> => {
      clear();
      if (!desktop) {
        showError(
          tRef.current(
            "이 작업은 Windows용 Qel 데스크톱 앱에서 사용할 수 있습니다.",
            "This action is available in the Qel desktop app for Windows.",
          ),
        );
        return;
      }
      setBusy(true);
      try {
        await work();
      } catch (rejection) {
        showError(mapError(rejection, tRef.current));
      } finally {
        setBusy(false);
      }
    },
    [desktop, clear, showError, tRef, mapError],
  );
  return { busy, runAction };
}
