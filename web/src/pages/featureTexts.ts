// The words for the capabilities that the bootstrap lists: their names, statuses and reasons.

export type Pair = readonly [string, string];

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

export const pendingReason: Pair = ["구현 및 검증 단계를 확인하고 있습니다.", "Implementation and verification are pending."];
