import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import { mapErrorMain } from "../errors";
import { koreanOnly } from "../i18n";
import { defaultSettings } from "../settings";
import type { AppBootstrap, Settings } from "../types";

export interface BootstrapState {
  data: AppBootstrap | null;
  setData: (data: AppBootstrap | null) => void;
  settings: Settings;
  setSettings: (settings: Settings) => void;
  loading: boolean;
  /** True once a bootstrap has answered the stored settings. */
  settingsLoaded: { readonly current: boolean };
  /** Fetches the bootstrap into `data` and `settings`; answers the reply, or null when there is none. */
  loadBootstrap: () => Promise<AppBootstrap | null>;
  /** Replaces `data` after a player action; a failure here changes nothing. */
  refreshDataQuietly: () => Promise<void>;
}

/** The shell's data and settings: loaded once at start, and again on request. */
export function useBootstrap(desktop: boolean, showError: (text: string) => void): BootstrapState {
  const [data, setData] = useState<AppBootstrap | null>(null);
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [loading, setLoading] = useState(true);
  // The settings the screens edit are only the stored ones once a bootstrap has answered them. Before that they
  // are the defaults, and saving them would overwrite the stored profiles, keys and Discord id.
  const settingsLoaded = useRef(false);

  const loadBootstrap = useCallback(async (): Promise<AppBootstrap | null> => {
    setLoading(true);
    let reply: AppBootstrap | null = null;
    if (!desktop) {
      setData(null);
    } else {
      try {
        reply = await api.bootstrap();
        setData(reply);
        setSettings(reply.settings);
        settingsLoaded.current = true;
      } catch (rejection) {
        showError(mapErrorMain(rejection, koreanOnly));
        reply = null;
      }
    }
    setLoading(false);
    return reply;
  }, [desktop, showError]);

  const refreshDataQuietly = useCallback(async () => {
    try {
      setData(await api.bootstrap());
    } catch {
      // The action itself has reported; stale data is the best there is.
    }
  }, []);

  useEffect(() => {
    void loadBootstrap();
  }, [loadBootstrap]);

  return { data, setData, settings, setSettings, loading, settingsLoaded, loadBootstrap, refreshDataQuietly };
}
