import { Icon, Spinner } from "../components/icons";
import { QelLogo } from "../components/QelLogo";
import type { T } from "../types";

/** The home page's hero: the product art and the player card with its one Play button. */
export function HomeHero({
  t,
  hasData,
  installed,
  installerRunning,
  preparing,
  busy,
  onPlay,
}: {
  t: T;
  hasData: boolean;
  installed: boolean;
  installerRunning: boolean;
  preparing: boolean;
  busy: boolean;
  onPlay: () => void;
}) {
  let headline: string;
  let description: string;
  if (preparing) {
    headline = t("Roblox 준비 중", "Preparing Roblox");
    description = t("공식 Player를 확인하고 있습니다. 설치 창의 안내를 따라주세요.", "Checking the official Player. Follow any installer prompts.");
  } else if (installerRunning) {
    headline = t("공식 설치 프로그램 실행 중", "Official installer is running");
    description = t("설치를 마친 뒤 다시 확인하면 앱 홈을 실행합니다.", "Finish installation, then check again to open the app home.");
  } else if (installed) {
    headline = t("Roblox Player 준비됨", "Roblox Player is ready");
    description = t("게임 URL 입력 없이, 공식 Roblox 앱 홈으로.", "Open the official Roblox app home. No game URL needed.");
  } else {
    headline = hasData
      ? t("공식 Roblox 설치 후 시작", "Start with the official installation")
      : t("설치부터 실행까지 한 번에", "From installation to play");
    description = t(
      "공식 설치 파일 확인 → 설치 → Roblox 앱 홈 실행",
      "Verify official installer → install → open Roblox app home",
    );
  }

  return (
    <section class="hero" aria-labelledby="hero-title">
      <div class="hero-art" aria-hidden="true">
        <span class="orbit orbit-1" />
        <span class="orbit orbit-2" />
        <span class="art-dot art-dot-1" />
        <span class="art-dot art-dot-2" />
        <span class="art-plus">+</span>
        <span class="art-glow" />
        <QelLogo size={180} className="hero-logo" />
      </div>
      <div class="hero-copy">
        <p class="hero-kicker">
          <Icon name="sparkle" size={14} />
          ONE CLICK. YOUR ROBLOX.
        </p>
        <h2 id="hero-title">
          {t("Roblox를,", "Your Roblox,")}
          <br />
          {t("한 번에 시작.", "one clear start.")}
        </h2>
        <p class="hero-text">
          {t("플레이를 누르면 Roblox 앱 홈이 열립니다.", "Press Play to open the Roblox app home.")}
          <br />
          {t("설치가 필요하면 공식 설치부터 이어집니다.", "If needed, start with the official installation.")}
        </p>
        <div class="player-card">
          <span class="player-icon">
            {preparing ? <Spinner size={20} /> : <Icon name={installerRunning ? "download" : "gamepad"} size={20} />}
          </span>
          <span class="player-copy">
            <strong class="player-headline">{headline}</strong>
            <span class="player-description">{description}</span>
          </span>
          <button
            type="button"
            id="primary-play"
            class="button primary play-button"
            aria-disabled={busy || preparing || undefined}
            aria-label={installerRunning ? t("설치 완료 다시 확인", "Check installation again") : t("플레이", "Play")}
            onClick={onPlay}
          >
            {preparing ? <Spinner size={16} /> : <Icon name="play" size={15} />}
            <span>
              {preparing ? t("준비 중…", "Preparing…") : installerRunning ? t("다시 확인", "Check again") : t("플레이", "Play")}
            </span>
            <Icon name="external" size={14} />
          </button>
        </div>
      </div>
    </section>
  );
}
