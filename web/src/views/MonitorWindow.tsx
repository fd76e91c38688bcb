import { useLayoutEffect, useMemo } from "preact/hooks";
import { documentLang, textChooser } from "../i18n";
import { applyTheme } from "../theme";
import { Icon } from "../components/icons";
import { QelLogo } from "../components/QelLogo";
import { formatSampledTime } from "../runtime/format";
import { MeasurementDetails, PlayerStateChip, RuntimeReadings } from "../runtime/RuntimeReadings";
import type { RuntimePreferences } from "../runtime/types";
import { useRuntime } from "../runtime/useRuntime";
import "./monitor.css";

/** What the monitor shows until the first snapshot brings the main window's preferences. */
export const defaultMonitorPreferences: RuntimePreferences = { locale: "ko-KR", theme: "system", reducedMotion: false };

/** Theme, language and motion on the document root; "system" follows the colour-scheme query as it changes. */
function useMonitorDocument(preferences: RuntimePreferences) {
  const { theme, locale, reducedMotion } = preferences;
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("lang", documentLang(locale === "en-US" ? "en-US" : "ko-KR"));
    root.setAttribute("data-reduced-motion", String(reducedMotion));
    return applyTheme(theme);
  }, [theme, locale, reducedMotion]);
}

export function MonitorWindow() {
  const runtime = useRuntime();
  const preferences = runtime.snapshot?.preferences ?? defaultMonitorPreferences;
  const t = useMemo(() => textChooser(preferences.locale), [preferences.locale]);
  useMonitorDocument(preferences);
  const performance = runtime.snapshot?.performance;
  const processCount = typeof performance?.processCount === "number" ? String(performance.processCount) : "—";

  const bottomLine = !runtime.desktop
    ? t("데스크톱 연결 필요", "Desktop connection required")
    : runtime.loading
      ? t("첫 측정 준비 중", "Preparing first reading")
      : t("1초 간격 · 로컬 측정", "1 second · Local readings");

  return (
    <main class="monitor-view">
      <header class="monitor-header">
        <QelLogo size={37} />
        <h1 class="monitor-brand">
          <strong>Qel</strong>
          <span>{t("플레이 모니터", "Play monitor")}</span>
        </h1>
        <span class="tag monitor-live">LIVE</span>
      </header>
      {!runtime.desktop ? (
        <p class="info-note monitor-preview">
          <Icon name="info" size={14} />
          {t("브라우저 미리보기 · 실측 데이터 없음", "Browser preview · No native readings")}
        </p>
      ) : null}
      <div class="monitor-state-row">
        <PlayerStateChip snapshot={runtime.snapshot} t={t} />
        <span class="monitor-process-count">
          {processCount} {t("개 프로세스", "processes")}
        </span>
      </div>
      {runtime.error ? (
        <div class="feedback-bar feedback-error monitor-error" role="alert">
          <Icon name="info" size={15} />
          <span class="feedback-text">{t("측정 연결을 확인해 주세요.", "Check the measurement connection.")}</span>
          <button type="button" class="icon-button" aria-label={t("다시 연결", "Retry connection")} onClick={runtime.refresh}>
            <Icon name="refresh" size={14} />
          </button>
        </div>
      ) : null}
      <RuntimeReadings snapshot={runtime.snapshot} history={runtime.history} t={t} />
      <div class="monitor-bottom">
        <span class="monitor-sampling">
          <span class="sampling-dot" aria-hidden="true" />
          {bottomLine}
        </span>
        <span class="monitor-sampled-at">{formatSampledTime(performance?.sampledAt, preferences.locale)}</span>
      </div>
      <MeasurementDetails t={t} />
      <p class="monitor-footnote">
        <Icon name="shield" size={13} />
        {t("Roblox 프로세스의 실측값만 표시합니다.", "Only real Roblox process readings are shown.")}
      </p>
    </main>
  );
}
