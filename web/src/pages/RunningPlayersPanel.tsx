import { useRef } from "preact/hooks";
import { sessionLabel } from "../accounts";
import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import type { LocalProfile, PlayerSession, T } from "../types";

/** The official Players running now, with the one to close chosen when there are several. */
export function RunningPlayersPanel({
  t,
  desktop,
  busy,
  sessions,
  profiles,
  selected,
  onSelect,
  onRefresh,
  onClose,
}: {
  t: T;
  desktop: boolean;
  busy: boolean;
  sessions: PlayerSession[];
  profiles: LocalProfile[];
  selected: string;
  onSelect: (pid: string) => void;
  onRefresh: () => void;
  onClose: () => void;
}) {
  const panel = useRef<HTMLElement>(null);
  // A closed Player's button hands the focus on to a neighbour.
  useFocusAfterRemoval(panel);
  const closeLabel = sessions.length > 1 ? t("선택한 Roblox 창 종료", "Close selected Roblox") : t("현재 Roblox 창 종료", "Close current Roblox");
  const closeDisabled = busy || (sessions.length > 1 && selected === "");
  return (
    <section class="panel accounts-sessions" ref={panel}>
      <div class="accounts-sessions-head">
        <PanelHeading icon="monitor" title={t("실행 중인 Player", "Running Players")} badge={desktop ? String(sessions.length) : undefined} />
        {desktop ? (
          <button type="button" class="icon-button" aria-label={t("Player 새로고침", "Refresh Players")} onClick={onRefresh}>
            <Icon name="refresh" size={15} />
          </button>
        ) : null}
      </div>
      {!desktop ? (
        <p class="panel-text">{t("데스크톱 앱에서 확인할 수 있습니다.", "Available in the desktop app.")}</p>
      ) : (
        <>
          {sessions.length === 0 ? (
            <p class="panel-text accounts-empty">{t("실행 중인 공식 Roblox Player가 없습니다.", "No official Roblox Player is running.")}</p>
          ) : sessions.length === 1 ? (
            <p class="accounts-session">{sessionLabel(sessions[0]!, profiles, t)}</p>
          ) : (
            <label class="field">
              <span class="field-label">{t("종료할 계정·창 선택", "Select account / window to close")}</span>
              <select class="input select" value={selected} onChange={(event) => onSelect(event.currentTarget.value)}>
                <option value="">{t("선택하세요", "Choose a Player")}</option>
                {sessions.map((session) => (
                  <option key={session.pid} value={String(session.pid)}>
                    {sessionLabel(session, profiles, t)}
                  </option>
                ))}
              </select>
            </label>
          )}
          {sessions.length > 0 ? (
            <button type="button" class="button danger" aria-disabled={closeDisabled || undefined} onClick={onClose}>
              <Icon name="close" size={13} />
              {closeLabel}
            </button>
          ) : null}
          <p class="accounts-note">
            <Icon name="shield" size={14} />
            <span>
              {t(
                "정상 종료를 요청하며 강제 종료하지 않습니다. 계정을 확인할 수 없는 창은 PID로 구분합니다.",
                "Requests a normal close without force termination. Unconfirmed accounts are identified by PID.",
              )}
            </span>
          </p>
        </>
      )}
    </section>
  );
}
