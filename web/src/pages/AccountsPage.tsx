import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import {
  asSessions,
  isUserId,
  PROFILE_ID_INPUT_LIMIT,
  PROFILE_LABEL_LIMIT,
  PROFILE_LIMIT,
  sessionLabel,
  userIdFromInput,
  type PlayerSession,
} from "../accounts";
import { PageHeading, PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import { mapErrorTools } from "../errors";
import { fitToCodePoints } from "../textLimit";
import type { Settings, T } from "../types";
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

/** A text field limited to `limit` characters as the settings store counts them (code points). */
function TextField(props: {
  id: string;
  label: string;
  limit: number;
  placeholder?: string;
  invalid: boolean;
  value: string;
  onInput: (text: string) => void;
}) {
  // While an input method composes, the text is left alone; it is fitted once the composition ends.
  const take = (input: HTMLInputElement, composing: boolean) => {
    if (!composing) {
      const caret = input.selectionStart ?? input.value.length;
      const fitted = fitToCodePoints(input.value, caret, props.limit);
      if (fitted.text !== input.value) {
        input.value = fitted.text;
        input.setSelectionRange(fitted.caret, fitted.caret);
      }
    }
    props.onInput(input.value);
  };
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <input
        id={props.id}
        class="input"
        type="text"
        autocomplete="off"
        placeholder={props.placeholder}
        aria-invalid={props.invalid ? "true" : undefined}
        aria-describedby={props.invalid ? MESSAGE_ID : undefined}
        value={props.value}
        onInput={(event) => take(event.currentTarget, (event as InputEvent).isComposing)}
        onCompositionEnd={(event) => take(event.currentTarget, false)}
      />
    </label>
  );
}

export function AccountsPage({ settings, onChange, desktop, t }: AccountsPageProps) {
  const [sessions, setSessions] = useState<PlayerSession[]>([]);
  const [selected, setSelected] = useState("");
  const [labelText, setLabelText] = useState("");
  const [idText, setIdText] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  // The fields that the last refusal of the label form named; they stay marked while its text is the message.
  const [refused, setRefused] = useState({ label: false, id: false });
  const tRef = useRef(t);
  tRef.current = t;
  const sessionsPanel = useRef<HTMLElement>(null);
  const labelsPanel = useRef<HTMLElement>(null);
  // A closed Player's button and a removed label's row hand the focus on to a neighbour.
  useFocusAfterRemoval(sessionsPanel);
  useFocusAfterRemoval(labelsPanel);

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

  const pageAction = async (step: () => Promise<void>) => {
    setBusy(true);
    setMessage("");
    try {
      await step();
    } catch (rejection) {
      setMessage(mapErrorTools(rejection, tRef.current));
    } finally {
      setBusy(false);
    }
  };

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

  const closeLabel = sessions.length > 1 ? t("선택한 Roblox 창 종료", "Close selected Roblox") : t("현재 Roblox 창 종료", "Close current Roblox");
  const closeDisabled = busy || (sessions.length > 1 && selected === "");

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
        <section class="panel accounts-signin">
          <PanelHeading icon="person" title={t("다른 계정 로그인", "Sign in to another account")} />
          <p class="panel-text">
            {t(
              "아래 버튼은 공식 Roblox 로그인 화면을 엽니다. 웹 계정과 Player 로그인은 다를 수 있으므로 Player에서도 원하는 계정인지 확인하세요. 런처는 로그인 비밀 정보를 보관하지 않습니다.",
              "Open official Roblox sign-in below. Web and Player accounts may differ; also verify your account in Player. Qel stores no login secrets.",
            )}
          </p>
          <div class="accounts-actions">
            <button type="button" class="button primary" disabled={!desktop} aria-disabled={busy || undefined} onClick={() => void signIn()}>
              <Icon name="external" size={14} />
              {t("공식 Roblox 로그인·전환", "Official Roblox sign-in / switch")}
            </button>
            <button
              type="button"
              class="button secondary"
              disabled={!desktop}
              aria-disabled={busy || sessions.length > 0 || undefined}
              onClick={() => void openPlayer()}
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

        <section class="panel accounts-sessions" ref={sessionsPanel}>
          <div class="accounts-sessions-head">
            <PanelHeading icon="monitor" title={t("실행 중인 Player", "Running Players")} badge={desktop ? String(sessions.length) : undefined} />
            {desktop ? (
              <button type="button" class="icon-button" aria-label={t("Player 새로고침", "Refresh Players")} onClick={() => void refresh()}>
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
                  <select class="input select" value={selected} onChange={(event) => setSelected(event.currentTarget.value)}>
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
                <button type="button" class="button danger" aria-disabled={closeDisabled || undefined} onClick={() => void close()}>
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
      </div>

      <section class="panel accounts-labels" ref={labelsPanel}>
        <PanelHeading icon="fingerprint" title={t("로컬 계정 이름표", "Local account labels")} badge={<span class="outline-badge">LOCAL</span>} />
        <p class="panel-text">
          {t(
            "공개 프로필 ID와 구분할 이름을 저장합니다. 로그인된 계정 목록이 아니며, 실행 중인 로그에서 ID가 확인되면 위 창과 연결해 표시합니다.",
            "Save public profile IDs and labels. This is not a signed-in account list; a label is matched only when a running Player log confirms its ID.",
          )}
        </p>
        <form class="add-form" noValidate onSubmit={submitLabel}>
          <TextField
            id="profile-label"
            label={t("표시 이름", "Label")}
            limit={PROFILE_LABEL_LIMIT}
            invalid={refused.label && message === refusedText}
            value={labelText}
            onInput={setLabelText}
          />
          <TextField
            id="profile-id"
            label={t("사용자 ID 또는 프로필 URL", "User ID or profile URL")}
            limit={PROFILE_ID_INPUT_LIMIT}
            placeholder="123456789"
            invalid={refused.id && message === refusedText}
            value={idText}
            onInput={setIdText}
          />
          <button type="submit" class="button primary add-button" aria-disabled={busy || profiles.length >= PROFILE_LIMIT || undefined}>
            <Icon name="plus" size={15} />
            {t("이름표 저장", "Save label")}
          </button>
        </form>
        {profiles.length > 0 ? (
          <ul class="profile-list">
            {profiles.map((profile) => (
              <li key={profile.userId} class="profile-row">
                <div class="profile-copy">
                  <strong>{profile.label}</strong>
                  <span>Roblox ID {profile.userId}</span>
                </div>
                <button
                  type="button"
                  class="icon-button danger"
                  aria-label={`${profile.label} ${t("삭제", "remove")}`}
                  aria-disabled={busy || undefined}
                  onClick={() => void removeProfile(profile.userId)}
                >
                  <Icon name="trash" size={15} />
                </button>
              </li>
            ))}
          </ul>
        ) : null}
      </section>
    </div>
  );
}
