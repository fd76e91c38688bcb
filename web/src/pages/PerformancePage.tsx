import type { T } from "../types";
import { Icon, Spinner } from "../components/icons";
import { PageHeading } from "../components/common";
import { MeasurementDetails, PlayerStateChip, RuntimeReadings } from "../runtime/RuntimeReadings";
import { useRuntime } from "../runtime/useRuntime";
import "./performance.css";

export function PerformancePage({ t, onOpenMonitor }: { t: T; onOpenMonitor: () => void }) {
  const runtime = useRuntime();
  return (
    <>
      <PageHeading
        eyebrow="LIVE ROBLOX TELEMETRY"
        title={t("성능 센터", "Performance center")}
        description={t("Roblox 프로세스의 실제 사용량과 실행 시간을 확인하세요.", "Live resource use and uptime for Roblox processes.")}
      />
      <section class="panel monitor-panel">
        <span class="monitor-panel-icon">
          <Icon name="monitor" size={20} />
        </span>
        <span class="monitor-panel-copy">
          <strong>{t("별도 창에서 플레이 모니터링", "Keep monitoring in a separate window")}</strong>
          <span>{t("게임 화면 옆에서 CPU·GPU·RAM과 실행 시간을 볼 수 있습니다.", "Keep CPU, GPU, RAM and elapsed time beside your game.")}</span>
        </span>
        <button type="button" class="button primary" onClick={onOpenMonitor}>
          <Icon name="external" size={15} />
          {t("별도 모니터 열기", "Open monitor window")}
        </button>
      </section>
      <section class="panel dashboard-panel">
        <div class="dashboard-heading">
          <h2>{t("실시간 상태", "Live status")}</h2>
          <PlayerStateChip snapshot={runtime.snapshot} t={t} />
        </div>
        {!runtime.desktop ? (
          <p class="info-note runtime-preview">
            <Icon name="info" size={15} />
            {t("브라우저 미리보기입니다. 실측값은 Qel 데스크톱 앱에서 확인할 수 있습니다.", "Browser preview. Real readings are available in the Qel desktop app.")}
          </p>
        ) : null}
        {runtime.loading ? (
          <p class="loading-state runtime-loading" role="status">
            <Spinner size={16} />
            <span>{t("측정값을 불러오고 있습니다…", "Loading measurements…")}</span>
          </p>
        ) : null}
        {runtime.error ? (
          <p class="feedback-bar feedback-error runtime-error" role="alert">
            <Icon name="info" size={15} />
            <span class="feedback-text">
              {t("측정값을 불러오지 못했습니다. 마지막 수신 상태를 표시합니다.", "Could not load measurements. Showing the last received snapshot.")}
            </span>
          </p>
        ) : null}
        <RuntimeReadings snapshot={runtime.snapshot} history={runtime.history} t={t} />
        <MeasurementDetails t={t} />
      </section>
    </>
  );
}
