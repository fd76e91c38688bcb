import { useRef } from "preact/hooks";
import { Icon, Spinner } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import { titleWhileClipped } from "../components/clippedText";
import { StatCard, StatCardBody } from "../components/common";
import { QelLogo } from "../components/QelLogo";
import { formatCount } from "../place";
import type { AppBootstrap, InstallOrPlayResult, T } from "../types";
import type { PageId } from "../shell/nav";
import "./home.css";

export interface HomePageProps {
  t: T;
  data: AppBootstrap | null;
  busy: boolean;
  playerBusy: boolean;
  installResult: InstallOrPlayResult | null;
  onPlay: () => void;
  onLaunchGame: (placeId: string) => void;
  onNavigate: (page: PageId) => void;
}

export function HomePage({ t, data, busy, playerBusy, installResult, onPlay, onLaunchGame, onNavigate }: HomePageProps) {
  const kind = data?.installation.kind;
  const installed = kind === "installed";
  const installerRunning = installResult?.status === "installer_started";
  const preparing = playerBusy;
  const games = data?.games ?? [];
  const favorites = games.filter((game) => game.favorite).length;
  const recent = (data?.recentLaunches ?? []).slice(0, 4);
  // The launch recorded by a Play of the last row pushes that row out of the four shown: the row above takes the focus.
  const recentPanel = useRef<HTMLDivElement>(null);
  useFocusAfterRemoval(recentPanel);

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
    headline = data
      ? t("공식 Roblox 설치 후 시작", "Start with the official installation")
      : t("설치부터 실행까지 한 번에", "From installation to play");
    description = t(
      "공식 설치 파일 확인 → 설치 → Roblox 앱 홈 실행",
      "Verify official installer → install → open Roblox app home",
    );
  }

  const playerValue = installed
    ? t("준비됨", "Ready")
    : kind === "not_installed"
      ? t("설치 필요", "Not installed")
      : t("확인 필요", "Not checked");

  return (
    <div class="home">
      <div class="title-block">
        <div>
          <p class="eyebrow">YOUR PERSONAL WORKSPACE</p>
          <h1>{t("플레이에 집중하세요.", "Make room for play.")}</h1>
          <p class="page-description">{t("익숙한 Roblox, 조금 더 정돈된 시작.", "The Roblox you know. A more considered way to start.")}</p>
        </div>
        <span class="alpha-badge">
          <span class="alpha-dot" aria-hidden="true" />
          FOUNDATION ALPHA
        </span>
      </div>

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

      <div class="hero-note">
        <span>
          <Icon name="shield" size={14} />
          {t("공식 Roblox Player만 설치하고 실행합니다.", "Installs and starts only the official Roblox Player.")}
        </span>
        <button type="button" class="link-button" onClick={() => onNavigate("library")}>
          {t("특정 게임은 라이브러리에서", "Find your games in Library")}
        </button>
      </div>

      <section class="stat-grid" aria-label={t("워크스페이스 상태", "Workspace status")}>
        <StatCard icon="gamepad" label="Roblox Player" value={playerValue} detail={t("공식 Player 연결 상태", "Official Player connection")} />
        <StatCard
          icon="folder"
          label={t("내 라이브러리", "Your library")}
          value={formatCount(games.length)}
          detail={t(`즐겨찾기 ${favorites}개`, `${favorites} favorites`)}
        />
        <StatCard icon="shield" label={t("개인정보 보호", "Privacy")} value={t("로컬 전용", "Local only")} detail={t("진단 전송 꺼짐", "Diagnostic upload off")} />
        <button type="button" class="stat-card stat-link" onClick={() => onNavigate("performance")}>
          <StatCardBody
            icon="gauge"
            label={t("성능 모니터", "Performance monitor")}
            value={t("실시간 확인", "Live readings")}
            detail={
              <>
                {"CPU · GPU · RAM "}
                <Icon name="external" size={12} />
              </>
            }
          />
        </button>
      </section>

      <div class="section-title">
        <div>
          <h2>{t("최근 게임 실행 요청", "Recent game launch requests")}</h2>
          <p>{t("직접 보관한 경험으로 빠르게 돌아가세요.", "Return to the experiences you saved.")}</p>
        </div>
        <button type="button" class="text-button" onClick={() => onNavigate("library")}>
          {t("라이브러리 보기", "View library")}
        </button>
      </div>

      <div class="panel recent-panel" ref={recentPanel}>
        {recent.length > 0 ? (
          <ul class="recent-list">
            {recent.map((record) => {
              const game = games.find((candidate) => candidate.placeId === record.placeId);
              const name = game ? game.name : `Place ${record.placeId}`;
              return (
                <li key={record.id} class="recent-row">
                  <span class="recent-tile" aria-hidden="true">
                    <Icon name="gamepad" size={18} />
                  </span>
                  <span class="recent-copy">
                    <strong onMouseEnter={titleWhileClipped}>{name}</strong>
                    <span>
                      {`Place ID ${record.placeId} · `}
                      {record.status === "opened" ? t("공식 화면 열림", "Official page opened") : t("요청 실패", "Request failed")}
                    </span>
                  </span>
                  <button
                    type="button"
                    class="button secondary compact"
                    aria-label={t(`${name} 플레이`, `Play ${name}`)}
                    aria-disabled={busy || preparing || undefined}
                    onClick={() => onLaunchGame(record.placeId)}
                  >
                    {t("플레이", "Play")}
                  </button>
                </li>
              );
            })}
          </ul>
        ) : (
          <div class="recent-empty">
            <h3>{t("좋아하는 게임을 보관해 보세요", "Keep your favorite games close")}</h3>
            <p>
              {t("게임 URL로 특정 경험을 보관하고 싶다면", "Want to keep a specific experience by its game URL?")}
              <br />
              {t("라이브러리에서 선택적으로 추가할 수 있습니다.", "Add it to your library whenever you like.")}
            </p>
            <button type="button" class="button secondary" onClick={() => onNavigate("library")}>
              {t("게임 추가하기", "Add a game")}
            </button>
          </div>
        )}
      </div>

      <div class="action-grid">
        <button type="button" class="action-card" onClick={() => onNavigate("fastflags")}>
          <span class="action-icon" aria-hidden="true">
            <Icon name="sliders" size={18} />
          </span>
          <span class="action-copy">
            <strong>
              {t("허용된 설정만, 명확하게", "Supported settings, clearly")} <span class="tag">FastFlags</span>
            </strong>
            <span>{t("공식 allowlist로 JSON을 검증하세요.", "Validate JSON against the official allowlist.")}</span>
          </span>
          <Icon name="chevron" size={16} />
        </button>
        <button type="button" class="action-card" onClick={() => onNavigate("diagnostics")}>
          <span class="action-icon" aria-hidden="true">
            <Icon name="pulse" size={18} />
          </span>
          <span class="action-copy">
            <strong>{t("시작이 매끄럽지 않다면", "A clearer picture of your setup")}</strong>
            <span>{t("설치와 로컬 데이터 상태를 확인하세요.", "Check installation and local data status.")}</span>
          </span>
          <Icon name="chevron" size={16} />
        </button>
      </div>
    </div>
  );
}
