import { PageHeading, PanelHeading } from "../components/common";
import { Icon, type IconName } from "../components/icons";
import type { AppBootstrap, T } from "../types";
import "./diagnostics.css";

type Pair = readonly [string, string];

export const featureLabels: ReadonlyMap<string, Pair> = new Map<string, Pair>([
  ["localLibrary", ["로컬 라이브러리", "Local library"]],
  ["settings", ["로컬 설정", "Local settings"]],
  ["officialLaunch", ["공식 게임 실행", "Official game launch"]],
  ["fastFlagsValidation", ["FastFlags 검증", "FastFlags validation"]],
  ["fastFlagsApply", ["FastFlags 적용", "Apply FastFlags"]],
  ["oauthAccounts", ["OAuth 계정", "OAuth accounts"]],
  ["marketplace", ["마켓플레이스 검색", "Marketplace search"]],
  ["avatarRead", ["아바타 조회", "Avatar viewer"]],
  ["processMetrics", ["CPU·GPU·RAM 모니터", "CPU, GPU and RAM monitor"]],
  ["frameCapture", ["프레임 측정", "Frame capture"]],
  ["discordRpc", ["Discord 활동 공유", "Discord activity"]],
  ["signedUpdater", ["서명된 업데이트", "Signed updates"]],
  ["remotePolicy", ["원격 정책", "Remote policy"]],
  ["multiInstance", ["동시 실행", "Multiple instances"]],
  ["gameplayAutomation", ["게임 행동 자동화", "Gameplay automation"]],
]);

export const statusLabels: ReadonlyMap<string, Pair> = new Map<string, Pair>([
  ["supported", ["지원", "Supported"]],
  ["conditional", ["조건부", "Conditional"]],
  ["unsupported", ["준비 중", "Unavailable"]],
  ["policy_blocked", ["비활성화", "Disabled"]],
]);

export const reasonTexts: ReadonlyMap<string, Pair> = new Map<string, Pair>([
  ["LOCAL_STORAGE_IMPLEMENTED", ["이 기기의 로컬 라이브러리로 동작합니다.", "Uses your local library on this device."]],
  ["VERSIONED_SETTINGS_WITH_RECOVERY", ["설정 복구와 버전 검사를 지원합니다.", "Settings recovery and version checks are available."]],
  ["REAL_SERVICE_VERIFICATION_REQUIRED", ["실제 Roblox 서비스 검증이 필요합니다.", "Requires verification with the real Roblox service."]],
  ["VALIDATION_ONLY_NO_CLIENT_CHANGES", ["입력을 검증하며 Player 설정은 변경하지 않습니다.", "Validates input without changing Player settings."]],
  ["FIRST_SPRINT_VALIDATOR_ONLY", ["이번 버전은 검증 기능만 제공합니다.", "This version provides validation only."]],
  ["OAUTH_CLIENT_REGISTRATION_REQUIRED", ["OAuth 앱 등록과 인증 검증이 필요합니다.", "Requires OAuth app registration and authentication verification."]],
  [
    "WINDOWS_PROCESS_COUNTERS_IMPLEMENTED",
    ["Windows에서 공식 Roblox 프로세스 사용량을 측정합니다.", "Measures official Roblox process resource use on Windows."],
  ],
  ["FRAME_CAPTURE_NOT_IMPLEMENTED", ["프레임 수집 도구가 아직 연결되지 않았습니다.", "Frame capture tooling is not connected yet."]],
  [
    "CLIENT_ID_AND_DESKTOP_DISCORD_REQUIRED",
    ["Client ID와 Discord 데스크톱 앱이 필요합니다.", "Requires a Client ID and the Discord desktop app."],
  ],
  ["SIGNING_INFRASTRUCTURE_REQUIRED", ["배포 서명과 업데이트 인프라가 필요합니다.", "Requires release signing and update infrastructure."]],
  ["SIGNED_POLICY_SERVICE_REQUIRED", ["서명된 정책 서비스 연결이 필요합니다.", "Requires a signed policy service."]],
  ["OFFICIAL_SUPPORT_NOT_VERIFIED", ["공식 지원 여부가 검증되지 않았습니다.", "Official support has not been verified."]],
  ["OUT_OF_PRODUCT_SCOPE", ["제품에서 제공하지 않는 기능입니다.", "Outside the product’s supported scope."]],
]);

const pendingReason: Pair = ["구현 및 검증 단계를 확인하고 있습니다.", "Implementation and verification are pending."];

interface CheckRow {
  key: string;
  icon: IconName;
  name: string;
  detail: string;
  ok: boolean;
  status: string;
}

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
  const pick = (pair: Pair) => t(pair[0], pair[1]);
  const rows: CheckRow[] = [
    data
      ? {
          key: "desktop",
          icon: "monitor",
          name: t("데스크톱 연결", "Desktop connection"),
          detail: t("네이티브 IPC가 연결되어 있습니다.", "Native IPC is connected."),
          ok: true,
          status: t("연결됨", "Connected"),
        }
      : {
          key: "desktop",
          icon: "monitor",
          name: t("데스크톱 연결", "Desktop connection"),
          detail: t("브라우저에서는 네이티브 기능을 검사할 수 없습니다.", "Native functions cannot be checked in a browser."),
          ok: false,
          status: t("연결 필요", "Unavailable"),
        },
    {
      key: "protocol",
      icon: "gamepad",
      name: t("Roblox 프로토콜", "Roblox protocol"),
      detail: t(
        "등록 여부만 확인합니다. 실제 Player 실행 검증과는 별개입니다.",
        "Checks registration only. Actual Player launch is verified separately.",
      ),
      ok: kind === "installed",
      status:
        kind === "installed"
          ? t("등록됨", "Registered")
          : kind === "not_installed"
            ? t("미등록", "Not registered")
            : t("미확인", "Unknown"),
    },
    data
      ? {
          key: "database",
          icon: "layers",
          name: t("로컬 데이터베이스", "Local database"),
          detail: `SQLite · schema v${data.databaseVersion}`,
          ok: true,
          status: t("준비됨", "Ready"),
        }
      : {
          key: "database",
          icon: "layers",
          name: t("로컬 데이터베이스", "Local database"),
          detail: t("데스크톱 앱에서 마이그레이션을 확인하세요.", "Check migrations in the desktop app."),
          ok: false,
          status: t("미확인", "Unknown"),
        },
    data
      ? {
          key: "settings",
          icon: "sliders",
          name: t("설정 무결성", "Settings integrity"),
          detail:
            data.settingsRecovery === "none"
              ? t("유효한 설정을 불러왔습니다.", "Valid settings loaded.")
              : t("안전한 설정으로 복구했습니다.", "Settings were safely recovered."),
          ok: true,
          status: t("정상", "Healthy"),
        }
      : {
          key: "settings",
          icon: "sliders",
          name: t("설정 무결성", "Settings integrity"),
          detail: t("설정 파일은 이 기기의 앱 데이터에 저장됩니다.", "Settings are stored in local app data."),
          ok: false,
          status: t("미확인", "Unknown"),
        },
    {
      key: "upload",
      icon: "fingerprint",
      name: t("진단 전송", "Diagnostic upload"),
      detail: t("진단은 로컬에서만 확인하며 외부로 전송하지 않습니다.", "Diagnostics stay local and are never uploaded."),
      ok: true,
      status: t("꺼짐", "Off"),
    },
  ];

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
      {data ? (
        <section class="panel feature-panel">
          <PanelHeading icon="shield" title={t("기능 지원 상태", "Feature availability")} />
          <ul class="feature-list">
            {data.features.map((feature, index) => {
              const label = featureLabels.get(feature.id);
              const status = statusLabels.get(feature.status);
              return (
                <li key={`${feature.id}-${index}`} class="feature-row">
                  <strong class="feature-name">{label ? pick(label) : feature.id}</strong>
                  <span class={`feature-badge status-${status ? feature.status : "none"}`}>{status ? pick(status) : ""}</span>
                  <span class="feature-reason">{pick(reasonTexts.get(feature.reason) ?? pendingReason)}</span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
