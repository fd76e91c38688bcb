import { useEffect, useState } from "preact/hooks";
import { api } from "../api";
import { isDesktop } from "../bridge";
import type { KeyViewerState } from "../types";
import { KeyLayout } from "./KeyLayout";
import "./overlay.css";

/** Polling delays: after an active reply, an inactive one, and a failure. */
export const ACTIVE_POLL_MS = 35;
export const INACTIVE_POLL_MS = 250;
export const FAILED_POLL_MS = 1000;

/**
 * The page of the key-viewer window. One request at a time; the next one is timed from the reply. The loop runs
 * whatever the window's visibility: the native side shows the window only from an answer, so a page that stopped
 * asking while hidden would never be shown again.
 */
export function KeyViewerOverlay() {
  const [state, setState] = useState<KeyViewerState | null>(null);

  useEffect(() => {
    if (!isDesktop()) return undefined;
    let torn = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastText: string | null = null;
    const poll = () => {
      api.keyviewerRead().then(
        (reply) => {
          if (torn) return;
          const text = JSON.stringify(reply);
          if (text !== lastText) {
            lastText = text;
            setState(reply);
          }
          schedule(reply.active ? ACTIVE_POLL_MS : INACTIVE_POLL_MS);
        },
        () => {
          if (!torn) schedule(FAILED_POLL_MS);
        },
      );
    };
    const schedule = (delay: number) => {
      timer = setTimeout(poll, delay);
    };
    poll();
    return () => {
      torn = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);

  if (!state || !state.active) return null;
  const { settings, pressed } = state;
  return (
    <main class="keyviewer-overlay" style={{ opacity: settings.opacity / 100, transform: `scale(${settings.scale / 100})` }}>
      <h1 class="visually-hidden">Qel keyviewer</h1>
      <KeyLayout settings={settings} pressed={pressed} />
    </main>
  );
}
