import { useRef } from "preact/hooks";
import { Icon } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import { titleWhileClipped } from "../components/clippedText";
import type { Game, LaunchRequestRecord, T } from "../types";
import type { PageId } from "../shell/nav";

/** The last four launch requests, each with its Play button, or the invitation to keep a game in the library. */
export function RecentLaunches({
  t,
  recent,
  games,
  busy,
  preparing,
  onLaunchGame,
  onNavigate,
}: {
  t: T;
  recent: LaunchRequestRecord[];
  games: Game[];
  busy: boolean;
  preparing: boolean;
  onLaunchGame: (placeId: string) => void;
  onNavigate: (page: PageId) => void;
}) {
  // The launch recorded by a Play of the last row pushes that row out of the four shown: the row above takes the focus.
  const recentPanel = useRef<HTMLDivElement>(null);
  useFocusAfterRemoval(recentPanel);
  return (
    <>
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
    </>
  );
}
