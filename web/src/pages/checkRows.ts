import type { IconName } from "../components/icons";
import type { AppBootstrap, T } from "../types";

export interface CheckRow {
  key: string;
  icon: IconName;
  name: string;
  detail: string;
  ok: boolean;
  status: string;
}

/** The system checks: what the bootstrap tells of the desktop, the protocol, the database, the settings and uploads. */
export function checkRows(data: AppBootstrap | null, t: T): CheckRow[] {
  const kind = data?.installation.kind;
  return [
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
}
