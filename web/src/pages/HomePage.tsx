import { Icon } from "../components/icons";
import type { AppBootstrap, InstallOrPlayResult, T } from "../types";
import type { PageId } from "../shell/nav";
import { HomeHero } from "./HomeHero";
import { HomeShortcuts } from "./HomeShortcuts";
import { HomeStats } from "./HomeStats";
import { RecentLaunches } from "./RecentLaunches";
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
  const preparing = playerBusy;
  const games = data?.games ?? [];
  const recent = (data?.recentLaunches ?? []).slice(0, 4);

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

      <HomeHero
        t={t}
        hasData={data !== null}
        installed={kind === "installed"}
        installerRunning={installResult?.status === "installer_started"}
        preparing={preparing}
        busy={busy}
        onPlay={onPlay}
      />

      <div class="hero-note">
        <span>
          <Icon name="shield" size={14} />
          {t("공식 Roblox Player만 설치하고 실행합니다.", "Installs and starts only the official Roblox Player.")}
        </span>
        <button type="button" class="link-button" onClick={() => onNavigate("library")}>
          {t("특정 게임은 라이브러리에서", "Find your games in Library")}
        </button>
      </div>

      <HomeStats t={t} kind={kind} games={games} onNavigate={onNavigate} />

      <RecentLaunches t={t} recent={recent} games={games} busy={busy} preparing={preparing} onLaunchGame={onLaunchGame} onNavigate={onNavigate} />

      <HomeShortcuts t={t} onNavigate={onNavigate} />
    </div>
  );
}
