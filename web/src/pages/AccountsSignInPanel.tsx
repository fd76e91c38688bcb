import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import type { T } from "../types";

/** Signing in to the official site and opening the official Player. */
export function AccountsSignInPanel({
  t,
  desktop,
  busy,
  playersRunning,
  onSignIn,
  onOpenPlayer,
}: {
  t: T;
  desktop: boolean;
  busy: boolean;
  playersRunning: boolean;
  onSignIn: () => void;
  onOpenPlayer: () => void;
}) {
  return (
    <section class="panel accounts-signin">
      <PanelHeading icon="person" title={t("다른 계정 로그인", "Sign in to another account")} />
      <p class="panel-text">
        {t(
          "아래 버튼은 공식 Roblox 로그인 화면을 엽니다. 웹 계정과 Player 로그인은 다를 수 있으므로 Player에서도 원하는 계정인지 확인하세요. 런처는 로그인 비밀 정보를 보관하지 않습니다.",
          "Open official Roblox sign-in below. Web and Player accounts may differ; also verify your account in Player. Qel stores no login secrets.",
        )}
      </p>
      <div class="accounts-actions">
        <button type="button" class="button primary" disabled={!desktop} aria-disabled={busy || undefined} onClick={onSignIn}>
          <Icon name="external" size={14} />
          {t("공식 Roblox 로그인·전환", "Official Roblox sign-in / switch")}
        </button>
        <button
          type="button"
          class="button secondary"
          disabled={!desktop}
          aria-disabled={busy || playersRunning || undefined}
          onClick={onOpenPlayer}
        >
          <Icon name="play" size={13} />
          {t("Player 실행", "Open Player")}
        </button>
      </div>
      <p class="accounts-note">
        <Icon name="info" size={14} />
        <span>
          {t(
            "현재 버전은 여러 계정의 Player 동시 실행이나 저장한 ID를 이용한 자동 로그인을 제공하지 않습니다. 실행 중인 창을 닫은 뒤 공식 Player에서 전환할 수 있습니다.",
            "This version does not provide simultaneous Players or automatic sign-in using a saved ID. Close the running Player, then switch in official Roblox.",
          )}
        </span>
      </p>
    </section>
  );
}
