import { Icon } from "../components/icons";
import { StatCard, StatCardBody } from "../components/common";
import { formatCount } from "../place";
import type { Game, InstallationStatus, T } from "../types";
import type { PageId } from "../shell/nav";

/** The workspace's state in four cards: the player, the library, privacy and the way to the performance monitor. */
export function HomeStats({
  t,
  kind,
  games,
  onNavigate,
}: {
  t: T;
  kind: InstallationStatus["kind"] | undefined;
  games: Game[];
  onNavigate: (page: PageId) => void;
}) {
  const installed = kind === "installed";
  const favorites = games.filter((game) => game.favorite).length;
  const playerValue = installed
    ? t("준비됨", "Ready")
    : kind === "not_installed"
      ? t("설치 필요", "Not installed")
      : t("확인 필요", "Not checked");

  return (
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
  );
}
