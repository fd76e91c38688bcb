import { PageHeading } from "../components/common";
import { Icon } from "../components/icons";
import type { AppBootstrap, T } from "../types";
import { checkRows } from "./checkRows";
import { FeatureAvailabilityPanel } from "./FeatureAvailabilityPanel";
import "./diagnostics.css";

export function DiagnosticsPage({
  t,
  data,
  busy,
  onRefresh,
  onInstall,
}: {
  t: T;
  data: AppBootstrap | null;
  busy: boolean;
  onRefresh: () => void;
  onInstall: () => void;
}) {
  const kind = data?.installation.kind;
  const rows = checkRows(data, t);

  return (
    <div class="diagnostics">
      <PageHeading
        eyebrow="KNOW YOUR WORKSPACE"
        title={t("시스템 진단", "Diagnostics")}
        description={t("설치 상태와 로컬 데이터의 준비 상태를 투명하게 확인하세요.", "A clear view of your installation and local data.")}
      />
      <div class="section-title">
        <div>
          <h2>{t("기본 점검", "System checks")}</h2>
        </div>
        <button type="button" id="diagnostics-refresh" class="button secondary" aria-disabled={busy || undefined} onClick={onRefresh}>
          <Icon name="refresh" size={15} className={busy ? "spin" : undefined} />
          {t("다시 검사", "Check again")}
        </button>
      </div>
      <ul class="panel check-list">
        {rows.map((row) => (
          <li key={row.key} class="check-row" data-check={row.key}>
            <span class="check-icon" aria-hidden="true">
              <Icon name={row.icon} size={18} />
            </span>
            <span class="check-copy">
              <strong>{row.name}</strong>
              <span>{row.detail}</span>
            </span>
            <span class={`state-chip ${row.ok ? "ok" : "pending"}`} data-state={row.ok ? "ok" : "pending"}>
              <Icon name={row.ok ? "check" : "info"} size={13} />
              {row.status}
            </span>
          </li>
        ))}
      </ul>
      <div class="info-note">
        <Icon name="info" size={16} />
        <span>
          <strong>{t("실제 서비스 검증은 별도로 진행합니다.", "Real-service verification is a separate step.")}</strong>{" "}
          {t(
            "공식 실행 화면을 여는 것만으로 게임 참가나 로그인 성공을 판정하지 않습니다.",
            "Opening a launch page does not confirm joining a game or signing in.",
          )}
        </span>
      </div>
      {kind === "not_installed" ? (
        <button type="button" class="button primary install-button" onClick={onInstall}>
          <Icon name="download" size={15} />
          {t("Roblox 공식 설치 화면", "Official Roblox installer")}
        </button>
      ) : null}
      {data ? <FeatureAvailabilityPanel t={t} features={data.features} /> : null}
    </div>
  );
}
