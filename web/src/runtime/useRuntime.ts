import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import { isDesktop } from "../bridge";
import { nextHistory } from "./format";
import type { HistoryEntry, RuntimeSnapshot } from "./types";

export const runtimePollInterval = 1000;

export interface RuntimeState {
  desktop: boolean;
  snapshot: RuntimeSnapshot | null;
  history: HistoryEntry[];
  error: boolean;
  loading: boolean;
  refresh: () => void;
}

/**
 * Polls performance_get_snapshot once a second while the document is visible, one request at a time; the second
 * runs from the end of one reply to the start of the next request. Each view owns its own unit.
 */
export function useRuntime(): RuntimeState {
  const [desktop] = useState(() => isDesktop());
  const [snapshot, setSnapshot] = useState<RuntimeSnapshot | null>(null);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [error, setError] = useState(false);
  const [loading, setLoading] = useState(desktop);
  // Replaced by every start, so a reply that belongs to an earlier round changes nothing.
  const restart = useRef<() => void>(() => {});

  useEffect(() => {
    if (!desktop) return undefined;
    let round: { stopped: boolean; timer: ReturnType<typeof setTimeout> | undefined; outstanding: boolean } | null = null;

    const poll = (current: NonNullable<typeof round>) => {
      if (current.stopped || document.visibilityState === "hidden" || current.outstanding) return;
      current.outstanding = true;
      api
        .runtimeSnapshot()
        .then(
          (value) => {
            if (current.stopped) return;
            setSnapshot(value);
            setError(false);
            setHistory((previous) => nextHistory(previous, value) ?? previous);
          },
          () => {
            if (current.stopped) return;
            setError(true);
          },
        )
        .finally(() => {
          current.outstanding = false;
          if (current.stopped) return;
          setLoading(false);
          if (document.visibilityState !== "hidden") {
            current.timer = setTimeout(() => poll(current), runtimePollInterval);
          }
        });
    };

    const start = () => {
      if (round) {
        round.stopped = true;
        clearTimeout(round.timer);
      }
      const current = { stopped: false, timer: undefined, outstanding: false };
      round = current;
      poll(current);
    };

    const onVisibility = () => {
      if (!round) return;
      clearTimeout(round.timer);
      round.timer = undefined;
      if (document.visibilityState !== "hidden") poll(round);
    };

    restart.current = start;
    document.addEventListener("visibilitychange", onVisibility);
    start();
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      if (round) {
        round.stopped = true;
        clearTimeout(round.timer);
      }
      restart.current = () => {};
    };
  }, [desktop]);

  const refresh = useCallback(() => restart.current(), []);
  return { desktop, snapshot, history, error, loading, refresh };
}
