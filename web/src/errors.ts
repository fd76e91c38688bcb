import type { T } from "./types";

function codeOf(rejection: unknown): unknown {
  if (typeof rejection !== "object" || rejection === null || !("code" in rejection)) return undefined;
  return (rejection as { code: unknown }).code;
}

function fieldOf(rejection: unknown): string | undefined {
  const details = (rejection as { details?: unknown }).details;
  if (typeof details !== "object" || details === null) return undefined;
  const field = (details as { field?: unknown }).field;
  return typeof field === "string" ? field.slice(0, 90) : undefined;
}

type MainRule = { match: (code: string) => boolean; text: (t: T, field: string | undefined) => string };

const is =
  (...codes: string[]) =>
  (code: string) =>
    codes.includes(code);

// The flag stands between typographic quotes; without a field the stand-in name is quoted the same way.
const flagName = (t: T, field: string | undefined) => `“${field ?? t("입력한 플래그", "The supplied flag")}”`;

const mainRules: MainRule[] = [
  {
    match: is("installation_unverified"),
    text: (t) =>
      t(
        "공식 Roblox Player 연결을 확인할 수 없습니다. Roblox 설치 후 다시 검사해 주세요.",
        "The official Roblox Player connection could not be verified. Install Roblox, then check again.",
      ),
  },
  {
    match: is("download_failed"),
    text: (t) =>
      t(
        "공식 설치 파일을 다운로드하지 못했습니다. 인터넷 연결을 확인하고 다시 시도해 주세요.",
        "Could not download the official installer. Check your connection and try again.",
      ),
  },
  {
    match: is("download_too_large"),
    text: (t) =>
      t(
        "공식 설치 파일이 허용된 크기를 초과해 다운로드를 중단했습니다.",
        "The official installer exceeded the download size limit.",
      ),
  },
  {
    match: is("installation_failed"),
    text: (t) =>
      t(
        "Roblox 설치가 완료되지 않았습니다. 설치 창의 안내를 확인하고 다시 시도해 주세요.",
        "Roblox installation did not complete. Check the installer window and try again.",
      ),
  },
  {
    match: is("player_operation_busy"),
    text: (t) =>
      t(
        "Roblox 설치 또는 실행 작업이 이미 진행 중입니다. 잠시 기다린 뒤 다시 확인해 주세요.",
        "Roblox installation or startup is already in progress. Wait, then check again.",
      ),
  },
  {
    match: is("installer_invalid_format"),
    text: (t) =>
      t(
        "다운로드한 공식 설치 파일의 형식을 확인하지 못해 실행을 중단했습니다. 다시 시도해 주세요.",
        "The downloaded installer format could not be verified. Please try again.",
      ),
  },
  {
    match: is("installer_storage_unavailable"),
    text: (t) =>
      t(
        "공식 설치 파일을 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.",
        "Could not save the official installer. Check free space and app-data access.",
      ),
  },
  {
    match: is("installer_status_unavailable"),
    text: (t) =>
      t(
        "공식 설치 프로그램의 상태를 확인하지 못했습니다. 설치 창의 안내를 확인해 주세요.",
        "Could not check the official installer status. Check the installer window.",
      ),
  },
  {
    match: is("installation_not_detected"),
    text: (t) =>
      t(
        "설치 프로그램이 종료되었지만 공식 Player 설치를 확인하지 못했습니다. 다시 설치해 주세요.",
        "The installer closed, but the official Player installation could not be verified. Install it again.",
      ),
  },
  {
    match: is("official_signature_invalid", "official_signature_unavailable", "official_publisher_mismatch"),
    text: (t) =>
      t(
        "공식 Roblox 서명 또는 게시자를 확인하지 못해 실행을 중단했습니다. 공식 설치 후 다시 시도해 주세요.",
        "The official Roblox signature or publisher could not be verified. Use the official installation, then try again.",
      ),
  },
  {
    match: is("official_player_start_failed"),
    text: (t) =>
      t(
        "Roblox 앱 홈을 실행하지 못했습니다. 설치 상태를 확인한 뒤 다시 시도해 주세요.",
        "Could not start the Roblox app home. Check installation, then try again.",
      ),
  },
  {
    match: is("platform_open_failed"),
    text: (t) =>
      t(
        "공식 화면을 열지 못했습니다. 기본 브라우저 설정을 확인해 주세요.",
        "Could not open the official page. Check your default browser settings.",
      ),
  },
  {
    match: is("fastflag_not_allowed"),
    text: (t, field) =>
      t(
        `${flagName(t, field)}는 현재 허용 목록에 없습니다. 해당 항목을 제거해 주세요.`,
        `${flagName(t, field)} is outside the current allowlist. Remove this setting.`,
      ),
  },
  {
    match: is("invalid_fastflag_type"),
    text: (t, field) =>
      t(
        `${flagName(t, field)}의 값 타입이 잘못되었습니다. 허용 목록의 boolean/integer 타입을 확인해 주세요.`,
        `${flagName(t, field)} has an invalid value type. Check the boolean/integer type in the allowlist.`,
      ),
  },
  {
    match: is("invalid_fastflags_json"),
    text: (t) =>
      t(
        "유효한 JSON 객체를 입력해 주세요. 키와 값은 허용 목록 검사를 거칩니다.",
        "Enter a valid JSON object. Keys and values will be checked against the allowlist.",
      ),
  },
  {
    match: is("fastflags_too_large"),
    text: (t) => t("JSON 입력은 UTF-8 기준 16 KiB 이하여야 합니다.", "JSON input must be no larger than 16 KiB in UTF-8."),
  },
  {
    match: (code) => code.startsWith("database_") || code.startsWith("settings_") || code === "app_data_unavailable",
    text: (t) =>
      t(
        "로컬 데이터를 읽거나 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.",
        "Could not read or save local data. Check free space and app-data access.",
      ),
  },
  {
    match: is("invalid_input", "invalid_place_id", "invalid_game_name"),
    text: (t) => t("입력값을 확인해 주세요.", "Check your input."),
  },
  {
    match: is("roblox_not_installed"),
    text: (t) =>
      t(
        "Roblox 프로토콜이 등록되지 않았습니다. 공식 설치 화면을 이용해 주세요.",
        "No Roblox protocol is registered. Use the official installer.",
      ),
  },
  {
    match: is("permission_denied"),
    text: (t) =>
      t("이 작업에 접근할 수 없습니다. 진단에서 상태를 확인해 주세요.", "Access was denied. Check Diagnostics for details."),
  },
];

/** The sentence for the main window's error bar. */
export function mapErrorMain(rejection: unknown, t: T): string {
  const code = codeOf(rejection);
  if (code === undefined) {
    return t("데스크톱 연결을 확인한 뒤 다시 시도해 주세요.", "Check your desktop connection, then try again.");
  }
  const lower = String(code).toLowerCase();
  const field = fieldOf(rejection);
  const rule = mainRules.find((candidate) => candidate.match(lower));
  if (rule) return rule.text(t, field);
  return t(
    "작업을 완료하지 못했습니다. 진단에서 연결 상태를 확인해 주세요.",
    "The operation could not be completed. Check your connection in Diagnostics.",
  );
}

const toolsTexts = new Map<string, [string, string]>([
  ["CLOSE_ROBLOX_FIRST", ["Roblox를 종료한 뒤 다시 시도해 주세요.", "Close Roblox first, then retry."]],
  [
    "ROBLOX_SETTINGS_FORMAT_CHANGED",
    [
      "현재 Roblox 설정 형식을 확인하지 못했습니다. 파일을 변경하지 않았습니다.",
      "Roblox settings format could not be verified. The file was not changed.",
    ],
  ],
  ["OPTIMIZATION_BACKUP_MISSING", ["복원할 이전 최적화 설정이 없습니다.", "There are no previous optimization values to restore."]],
  [
    "SKY_VERSION_CHANGED_RESTORE_OLD_FIRST",
    [
      "Roblox 버전이 바뀌었습니다. 이전 하늘 설정을 복원한 뒤 새 버전에 적용하세요.",
      "Roblox was updated. Restore the previous sky before applying to the new version.",
    ],
  ],
  [
    "SKY_TEXTURE_CHANGED_EXTERNALLY",
    ["하늘 파일이 다른 프로그램에서 변경됐습니다. 덮어쓰지 않았습니다.", "Another program changed the sky files. They were preserved."],
  ],
  ["SKY_IMAGE_FORMAT", ["4096×4096 이하 PNG 또는 JPEG 사진을 선택해 주세요.", "Choose a PNG or JPEG no larger than 4096×4096."]],
  ["SKY_IMAGE_TOO_LARGE", ["사진은 8 MiB 이하여야 합니다.", "Images must be 8 MiB or smaller."]],
  ["SKY_FILE_UNAVAILABLE", ["여섯 면의 사진과 현재 Roblox 설치 파일을 확인해 주세요.", "Check all six images and your Roblox installation."]],
  ["SKY_BACKUP_MISSING", ["현재 버전에 복원할 하늘 원본이 없습니다.", "There is no sky backup to restore for this version."]],
]);

/** The sentence for a tools panel's message line. Codes are matched exactly, with their case. */
export function mapErrorTools(rejection: unknown, t: T): string {
  const code = codeOf(rejection);
  const texts = typeof code === "string" ? toolsTexts.get(code) : undefined;
  if (texts) return t(texts[0], texts[1]);
  return t("작업을 완료하지 못했습니다. 설정과 설치 상태를 확인해 주세요.", "Could not complete the action. Check settings and installation.");
}
