import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { api } from "../api";
import { asSessions, isUserId, PROFILE_LIMIT, userIdFromInput } from "../accounts";
import { PageHeading } from "../components/common";
import { Icon } from "../components/icons";
import { mapErrorTools } from "../errors";
import { useRunAction } from "../shell/useRunAction";
import type { PlayerSession, Settings, T } from "../types";
import { AccountLabelsPanel } from "./AccountLabelsPanel";
import { AccountsSignInPanel } from "./AccountsSignInPanel";
import { RunningPlayersPanel } from "./RunningPlayersPanel";
import "./accounts.css";

/** Time between the answer of one session poll and the next request. */
export const SESSION_POLL_MS = 2000;
/** The page's message line, which also describes the label form's fields while it holds their refusal. */
const MESSAGE_ID = "accounts-message";

export interface AccountsPageProps {
  settings: Settings;
  onChange: (settings: Settings) => Promise<void> | void;
  desktop: boolean;
  t: T;
}

export function AccountsPage({ settings, onChange, desktop, t }: AccountsPageProps) {
  const [sessions, setSessions] = useState<PlayerSession[]>([]);
  const [selected, setSelected] = useState("");
  const [labelText, setLabelText] = useState("");
  const [idText, setIdText] = useState("");
  const [message, setMessage] = useState("");
  // The fields that the last refusal of the label form named; they stay marked while its text is the message.
  const [refused, setRefused] = useState({ label: false, id: false });
  const tRef = useRef(t);
  tRef.current = t;
  // The page's own message line takes the place of the shell's bars. Its actions run in the preview as well: the
  // buttons that need the desktop app are unavailable there, and the labels are kept in memory.
  const messageLine = useMemo(() => ({ clear: () => setMessage(""), showError: setMessage }), []);
  const { busy, runAction: pageAction } = useRunAction(true, messageLine, tRef, mapErrorTools);

  // Polls while the page is shown; a new language starts it again at once. A reply after leaving changes nothing.
  useEffect(() => {
    if (!desktop) return undefined;
    let stopped = false;
    let timer: number | undefined;
    const poll = async () => {
      try {
        const reply = asSessions(await api.playerSessions());
        if (!stopped) setSessions(reply);
      } catch {
        if (!stopped) setMessage(t("실행 중인 Player를 확인하지 못했습니다.", "Could not check running Players."));
      }
      if (!stopped) timer = window.setTimeout(() => void poll(), SESSION_POLL_MS);
    };
    void poll();
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [desktop, t]);

  const profiles = settings.tools.profiles;
  const saveProfiles = (next: typeof profiles) => onChange({ ...settings, tools: { ...settings.tools, profiles: next } });

  const signIn = () =>
    pageAction(async () => {
      await api.openOfficial("login");
    });

  const openPlayer = () =>
    pageAction(async () => {
      const reply = await api.installOrPlay();
      if (reply.status === "player_started") {
        setMessage(tRef.current("공식 Player를 실행했습니다. 현재 Player 로그인 계정을 확인하세요.", "Opened official Player. Check its current signed-in account."));
      } else if (reply.status === "installer_started") {
        setMessage(
          tRef.current(
            "공식 설치 프로그램이 계속 실행 중입니다. 설치를 마친 뒤 다시 확인해 주세요.",
            "The official installer is still running. Finish installation, then check again.",
          ),
        );
      }
    });

  const refresh = () =>
    pageAction(async () => {
      setSessions(asSessions(await api.playerSessions()));
    });

  const close = () =>
    pageAction(async () => {
      const target = sessions.length === 1 ? sessions[0] : sessions.find((session) => String(session.pid) === selected);
      if (!target) {
        setMessage(tRef.current("종료할 Player를 선택해 주세요.", "Select a Player to close."));
        return;
      }
      await api.requestPlayerClose(target.pid, target.startedAtUnixMs);
      setMessage(tRef.current("해당 Player에 종료를 요청했습니다. 창이 닫히면 목록에서 사라집니다.", "Requested that Player to close. It disappears from the list after the window exits."));
      setSessions(asSessions(await api.playerSessions()));
    });

  const refusedText = t("중복되지 않은 공개 사용자 ID와 이름을 입력해 주세요.", "Enter a unique public user ID and label.");
  const submitLabel = (event: Event) => {
    event.preventDefault();
    if (busy || profiles.length >= PROFILE_LIMIT) return;
    const userId = userIdFromInput(idText);
    const label = labelText.trim();
    const badId = !isUserId(userId) || profiles.some((profile) => profile.userId === userId);
    setRefused({ label: label.length === 0, id: badId });
    if (badId || label.length === 0) {
      setMessage(refusedText);
      return;
    }
    void pageAction(async () => {
      await saveProfiles([...profiles, { userId, label }]);
      setLabelText("");
      setIdText("");
    });
  };

  const removeProfile = (userId: string) =>
    pageAction(async () => {
      await saveProfiles(profiles.filter((profile) => profile.userId !== userId));
    });

  return (
    <div class="accounts">
      <PageHeading
        eyebrow="PLAYER & ACCOUNTS"
        title={t("계정과 실행 중인 Roblox", "Accounts and running Roblox")}
        description={t("공식 Roblox에서 계정을 로그인·전환하고, 현재 실행 중인 Player를 관리합니다.", "Sign in or switch accounts in official Roblox and manage running Players.")}
      />
      {message ? (
        <p class="accounts-message" id={MESSAGE_ID} role="status">
          <Icon name="info" size={15} />
          <span>{message}</span>
        </p>
      ) : null}

      <div class="accounts-grid">
        <AccountsSignInPanel
          t={t}
          desktop={desktop}
          busy={busy}
          playersRunning={sessions.length > 0}
          onSignIn={() => void signIn()}
          onOpenPlayer={() => void openPlayer()}
        />
        <RunningPlayersPanel
          t={t}
          desktop={desktop}
          busy={busy}
          sessions={sessions}
          profiles={profiles}
          selected={selected}
          onSelect={setSelected}
          onRefresh={() => void refresh()}
          onClose={() => void close()}
        />
      </div>

      <AccountLabelsPanel
        t={t}
        busy={busy}
        profiles={profiles}
        messageId={MESSAGE_ID}
        labelText={labelText}
        idText={idText}
        labelRefused={refused.label && message === refusedText}
        idRefused={refused.id && message === refusedText}
        onLabelInput={setLabelText}
        onIdInput={setIdText}
        onSubmit={submitLabel}
        onRemove={(userId) => void removeProfile(userId)}
      />
    </div>
  );
}
