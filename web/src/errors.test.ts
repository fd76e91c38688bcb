import { describe, expect, it } from "vitest";
import { mapErrorMain, mapErrorTools } from "./errors";
import { textChooser } from "./i18n";

const ko = textChooser("ko-KR");
const en = textChooser("en-US");

describe("mapErrorMain", () => {
  const connection = ["데스크톱 연결을 확인한 뒤 다시 시도해 주세요.", "Check your desktop connection, then try again."];
  const localData = [
    "로컬 데이터를 읽거나 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.",
    "Could not read or save local data. Check free space and app-data access.",
  ];
  const generic = [
    "작업을 완료하지 못했습니다. 진단에서 연결 상태를 확인해 주세요.",
    "The operation could not be completed. Check your connection in Diagnostics.",
  ];
  const signature = [
    "공식 Roblox 서명 또는 게시자를 확인하지 못해 실행을 중단했습니다. 공식 설치 후 다시 시도해 주세요.",
    "The official Roblox signature or publisher could not be verified. Use the official installation, then try again.",
  ];
  const input = ["입력값을 확인해 주세요.", "Check your input."];

  const cases: [string, unknown, string[]][] = [
    ["a plain text from the bridge", "Command app_bootstrap not allowed by ACL", connection],
    ["a script exception", new TypeError("boom"), connection],
    ["null", null, connection],
    ["an object without code", { message: "x" }, connection],
    ["installation_unverified", { code: "INSTALLATION_UNVERIFIED", details: { reason: "OFFICIAL_PLAYER_REGISTRATION_REQUIRED" } }, [
      "공식 Roblox Player 연결을 확인할 수 없습니다. Roblox 설치 후 다시 검사해 주세요.",
      "The official Roblox Player connection could not be verified. Install Roblox, then check again.",
    ]],
    ["mixed case code", { code: "Download_Failed" }, [
      "공식 설치 파일을 다운로드하지 못했습니다. 인터넷 연결을 확인하고 다시 시도해 주세요.",
      "Could not download the official installer. Check your connection and try again.",
    ]],
    ["download_failed in upper case", { code: "DOWNLOAD_FAILED" }, [
      "공식 설치 파일을 다운로드하지 못했습니다. 인터넷 연결을 확인하고 다시 시도해 주세요.",
      "Could not download the official installer. Check your connection and try again.",
    ]],
    ["installation_failed", { code: "INSTALLATION_FAILED" }, [
      "Roblox 설치가 완료되지 않았습니다. 설치 창의 안내를 확인하고 다시 시도해 주세요.",
      "Roblox installation did not complete. Check the installer window and try again.",
    ]],
    ["installer_invalid_format", { code: "INSTALLER_INVALID_FORMAT" }, [
      "다운로드한 공식 설치 파일의 형식을 확인하지 못해 실행을 중단했습니다. 다시 시도해 주세요.",
      "The downloaded installer format could not be verified. Please try again.",
    ]],
    ["installer_storage_unavailable", { code: "INSTALLER_STORAGE_UNAVAILABLE" }, [
      "공식 설치 파일을 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.",
      "Could not save the official installer. Check free space and app-data access.",
    ]],
    ["installer_status_unavailable", { code: "INSTALLER_STATUS_UNAVAILABLE" }, [
      "공식 설치 프로그램의 상태를 확인하지 못했습니다. 설치 창의 안내를 확인해 주세요.",
      "Could not check the official installer status. Check the installer window.",
    ]],
    ["official_player_start_failed", { code: "OFFICIAL_PLAYER_START_FAILED" }, [
      "Roblox 앱 홈을 실행하지 못했습니다. 설치 상태를 확인한 뒤 다시 시도해 주세요.",
      "Could not start the Roblox app home. Check installation, then try again.",
    ]],
    ["invalid_fastflags_json", { code: "INVALID_FASTFLAGS_JSON", details: { field: "FFlagSomething" } }, [
      "유효한 JSON 객체를 입력해 주세요. 키와 값은 허용 목록 검사를 거칩니다.",
      "Enter a valid JSON object. Keys and values will be checked against the allowlist.",
    ]],
    ["download_too_large", { code: "DOWNLOAD_TOO_LARGE" }, [
      "공식 설치 파일이 허용된 크기를 초과해 다운로드를 중단했습니다.",
      "The official installer exceeded the download size limit.",
    ]],
    ["player_operation_busy", { code: "PLAYER_OPERATION_BUSY" }, [
      "Roblox 설치 또는 실행 작업이 이미 진행 중입니다. 잠시 기다린 뒤 다시 확인해 주세요.",
      "Roblox installation or startup is already in progress. Wait, then check again.",
    ]],
    ["installation_not_detected", { code: "INSTALLATION_NOT_DETECTED" }, [
      "설치 프로그램이 종료되었지만 공식 Player 설치를 확인하지 못했습니다. 다시 설치해 주세요.",
      "The installer closed, but the official Player installation could not be verified. Install it again.",
    ]],
    ["official_signature_invalid", { code: "OFFICIAL_SIGNATURE_INVALID" }, signature],
    ["official_signature_unavailable", { code: "OFFICIAL_SIGNATURE_UNAVAILABLE" }, signature],
    ["official_publisher_mismatch", { code: "OFFICIAL_PUBLISHER_MISMATCH" }, signature],
    ["platform_open_failed", { code: "PLATFORM_OPEN_FAILED" }, [
      "공식 화면을 열지 못했습니다. 기본 브라우저 설정을 확인해 주세요.",
      "Could not open the official page. Check your default browser settings.",
    ]],
    ["fastflags_too_large", { code: "FASTFLAGS_TOO_LARGE" }, [
      "JSON 입력은 UTF-8 기준 16 KiB 이하여야 합니다.",
      "JSON input must be no larger than 16 KiB in UTF-8.",
    ]],
    ["settings_version_unsupported with a field", { code: "SETTINGS_VERSION_UNSUPPORTED", details: { field: "schemaVersion" } }, localData],
    ["database_write_failed", { code: "DATABASE_WRITE_FAILED" }, localData],
    ["database_read_failed", { code: "DATABASE_READ_FAILED" }, localData],
    ["app_data_unavailable", { code: "APP_DATA_UNAVAILABLE" }, localData],
    ["invalid_place_id with a field", { code: "INVALID_PLACE_ID", details: { field: "placeId" } }, input],
    ["invalid_game_name", { code: "INVALID_GAME_NAME", details: { field: "name" } }, input],
    ["invalid_input", { code: "INVALID_INPUT" }, input],
    ["roblox_not_installed", { code: "ROBLOX_NOT_INSTALLED" }, [
      "Roblox 프로토콜이 등록되지 않았습니다. 공식 설치 화면을 이용해 주세요.",
      "No Roblox protocol is registered. Use the official installer.",
    ]],
    ["permission_denied", { code: "PERMISSION_DENIED" }, [
      "이 작업에 접근할 수 없습니다. 진단에서 상태를 확인해 주세요.",
      "Access was denied. Check Diagnostics for details.",
    ]],
    ["application_state_unavailable falls through", { code: "APPLICATION_STATE_UNAVAILABLE" }, generic],
    ["invalid_discord_client_id falls through", { code: "INVALID_DISCORD_CLIENT_ID", details: { field: "discord.clientId" } }, generic],
    ["close_roblox_first falls through", { code: "CLOSE_ROBLOX_FIRST" }, generic],
    ["app_data without the full name falls through", { code: "APP_DATA" }, generic],
    ["a prototype key is no rule", { code: "constructor" }, generic],
  ];

  it.each(cases)("%s", (_name, rejection, [koText, enText]) => {
    expect(mapErrorMain(rejection, ko)).toBe(koText);
    expect(mapErrorMain(rejection, en)).toBe(enText);
  });

  it("quotes the flag name of the allow-list errors, cut to 90 code units", () => {
    const notAllowed = { code: "FASTFLAG_NOT_ALLOWED", details: { field: "FFlagDebugSomething" } };
    expect(mapErrorMain(notAllowed, en)).toBe("“FFlagDebugSomething” is outside the current allowlist. Remove this setting.");
    expect(mapErrorMain(notAllowed, ko)).toBe("“FFlagDebugSomething”는 현재 허용 목록에 없습니다. 해당 항목을 제거해 주세요.");

    const long = "F".repeat(200);
    expect(mapErrorMain({ code: "FASTFLAG_NOT_ALLOWED", details: { field: long } }, en)).toBe(
      `“${"F".repeat(90)}” is outside the current allowlist. Remove this setting.`,
    );

    expect(mapErrorMain({ code: "FASTFLAG_NOT_ALLOWED" }, en)).toBe(
      "“The supplied flag” is outside the current allowlist. Remove this setting.",
    );
    expect(mapErrorMain({ code: "INVALID_FASTFLAG_TYPE", details: {} }, ko)).toBe(
      "“입력한 플래그”의 값 타입이 잘못되었습니다. 허용 목록의 boolean/integer 타입을 확인해 주세요.",
    );
    expect(mapErrorMain({ code: "INVALID_FASTFLAG_TYPE", details: { field: "" } }, en)).toBe(
      "“” has an invalid value type. Check the boolean/integer type in the allowlist.",
    );
    // Markup in a flag name stays text: the function returns it as it came, the screens draw it as text.
    expect(mapErrorMain({ code: "FASTFLAG_NOT_ALLOWED", details: { field: "<b>x</b>" } }, en)).toContain("“<b>x</b>”");
  });

  it("cuts by UTF-16 code units, not characters", () => {
    const field = "a".repeat(89) + "😀";
    expect(mapErrorMain({ code: "FASTFLAG_NOT_ALLOWED", details: { field } }, en)).toBe(
      `“${"a".repeat(89)}\ud83d” is outside the current allowlist. Remove this setting.`,
    );
  });
});

describe("mapErrorTools", () => {
  const generic = ["작업을 완료하지 못했습니다. 설정과 설치 상태를 확인해 주세요.", "Could not complete the action. Check settings and installation."];
  const cases: [string, unknown, string[]][] = [
    ["CLOSE_ROBLOX_FIRST", { code: "CLOSE_ROBLOX_FIRST" }, ["Roblox를 종료한 뒤 다시 시도해 주세요.", "Close Roblox first, then retry."]],
    ["ROBLOX_SETTINGS_FORMAT_CHANGED", { code: "ROBLOX_SETTINGS_FORMAT_CHANGED" }, [
      "현재 Roblox 설정 형식을 확인하지 못했습니다. 파일을 변경하지 않았습니다.",
      "Roblox settings format could not be verified. The file was not changed.",
    ]],
    ["OPTIMIZATION_BACKUP_MISSING", { code: "OPTIMIZATION_BACKUP_MISSING" }, [
      "복원할 이전 최적화 설정이 없습니다.",
      "There are no previous optimization values to restore.",
    ]],
    ["SKY_VERSION_CHANGED_RESTORE_OLD_FIRST", { code: "SKY_VERSION_CHANGED_RESTORE_OLD_FIRST" }, [
      "Roblox 버전이 바뀌었습니다. 이전 하늘 설정을 복원한 뒤 새 버전에 적용하세요.",
      "Roblox was updated. Restore the previous sky before applying to the new version.",
    ]],
    ["SKY_TEXTURE_CHANGED_EXTERNALLY", { code: "SKY_TEXTURE_CHANGED_EXTERNALLY" }, [
      "하늘 파일이 다른 프로그램에서 변경됐습니다. 덮어쓰지 않았습니다.",
      "Another program changed the sky files. They were preserved.",
    ]],
    ["SKY_IMAGE_FORMAT", { code: "SKY_IMAGE_FORMAT" }, [
      "4096\u00d74096 이하 PNG 또는 JPEG 사진을 선택해 주세요.",
      "Choose a PNG or JPEG no larger than 4096\u00d74096.",
    ]],
    ["SKY_IMAGE_TOO_LARGE", { code: "SKY_IMAGE_TOO_LARGE" }, ["사진은 8 MiB 이하여야 합니다.", "Images must be 8 MiB or smaller."]],
    ["SKY_FILE_UNAVAILABLE", { code: "SKY_FILE_UNAVAILABLE" }, [
      "여섯 면의 사진과 현재 Roblox 설치 파일을 확인해 주세요.",
      "Check all six images and your Roblox installation.",
    ]],
    ["SKY_BACKUP_MISSING", { code: "SKY_BACKUP_MISSING" }, [
      "현재 버전에 복원할 하늘 원본이 없습니다.",
      "There is no sky backup to restore for this version.",
    ]],
    ["lower-case code is not matched", { code: "close_roblox_first" }, generic],
    ["unknown code", { code: "DATABASE_WRITE_FAILED" }, generic],
    ["plain text", "Command skybox_pick not allowed by ACL", generic],
    ["no rejection value", undefined, generic],
    ["prototype key", { code: "toString" }, generic],
  ];

  it.each(cases)("%s", (_name, rejection, [koText, enText]) => {
    expect(mapErrorTools(rejection, ko)).toBe(koText);
    expect(mapErrorTools(rejection, en)).toBe(enText);
  });
});
