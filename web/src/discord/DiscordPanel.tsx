import { useEffect, useRef, useState } from "preact/hooks";
import { PanelHeading } from "../components/common";
import { Icon, Spinner } from "../components/icons";
import { useRuntime } from "../runtime/useRuntime";
import type { Settings, T } from "../types";
import { discordStatusLabel, isValidDiscordClientId } from "./clientId";

export interface DiscordPanelProps {
  t: T;
  settings: Settings;
  busy: boolean;
  desktop: boolean;
  onChange: (settings: Settings) => Promise<void> | void;
}

/** In the preview nothing connects: the chip tells what the form would lead to. */
function previewStatus(enabled: boolean, clientId: string): string | null {
  if (!enabled) return "disabled";
  return clientId.trim() === "" ? "unconfigured" : null;
}

export function DiscordPanel({ t, settings, busy, desktop, onChange }: DiscordPanelProps) {
  const saved = settings.discord;
  const [enabled, setEnabled] = useState(saved.enabled);
  const [clientId, setClientId] = useState(saved.clientId);
  const [invalid, setInvalid] = useState(false);
  // Unsaved edits stay until the saved values themselves change.
  const seededFrom = useRef({ enabled: saved.enabled, clientId: saved.clientId });
  useEffect(() => {
    if (seededFrom.current.enabled === saved.enabled && seededFrom.current.clientId === saved.clientId) return;
    seededFrom.current = { enabled: saved.enabled, clientId: saved.clientId };
    setEnabled(saved.enabled);
    setClientId(saved.clientId);
  }, [saved.enabled, saved.clientId]);

  const runtime = useRuntime();
  const status = desktop ? (runtime.snapshot?.discord.status ?? null) : previewStatus(enabled, clientId);
  const idMissing = enabled && clientId.trim() === "";

  const submit = (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const trimmed = clientId.trim();
    if (!isValidDiscordClientId(trimmed)) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    void onChange({ ...settings, discord: { enabled, clientId: trimmed } });
  };

  return (
    <section class="panel discord-panel">
      <PanelHeading
        icon="chat"
        title="Discord Rich Presence"
        badge={
          <span class={`state-chip${status === "connected" ? " ok" : ""}${status === "connecting" ? " connecting" : ""}`} data-discord-status={status ?? ""}>
            {status === "connecting" ? <Spinner size={11} /> : null}
            {discordStatusLabel(status, t)}
          </span>
        }
      />
      <p class="muted tools-description">
        {t(
          "Discord 프로필에 게임 이미지·이름·서버 참가 후 경과 시간을 표시합니다. 플레이 중에는 서버 참가와 현재 계정 프로필 버튼을 공유하고, 홈에서는 Roblox 전체 실행 시간을 표시합니다.",
          "Show the game image, name and time since joining the server. Share server join and current account profile buttons while playing; show total Roblox running time at home.",
        )}
      </p>
      <p class="muted tools-description">
        {t(
          "활동 버튼은 다른 사용자에게 표시됩니다. 서버 정원·참가 권한에 따라 입장이 제한될 수 있습니다. 게임이나 계정을 확인할 수 없으면 해당 정보와 버튼을 생략합니다.",
          "Activity buttons are visible to other users. Server capacity and access rules still apply. Unavailable game or account information is omitted.",
        )}
      </p>
      <form class="discord-form" noValidate onSubmit={submit}>
        <label class="checkbox-row">
          <input type="checkbox" checked={enabled} aria-disabled={busy || undefined} onChange={(event) => setEnabled(event.currentTarget.checked)} />
          <span>
            <strong>{t("Discord 활동 표시 사용", "Show Discord activity")}</strong>
            <span class="muted">{t("Discord 데스크톱 앱이 실행 중이어야 합니다.", "The Discord desktop app must be running.")}</span>
          </span>
        </label>
        <label class="field">
          <span class="field-label">Discord Application Client ID {t("(공개 ID)", "(public ID)")}</span>
          <input
            id="discord-client-id"
            class="input"
            type="text"
            inputMode="numeric"
            autoComplete="off"
            maxLength={20}
            readOnly={busy}
            aria-disabled={busy || undefined}
            aria-invalid={invalid ? "true" : "false"}
            aria-describedby={invalid ? "discord-client-id-error" : undefined}
            placeholder={t("전달받은 Client ID를 입력하세요", "Enter your application Client ID")}
            value={clientId}
            onInput={(event) => {
              setClientId(event.currentTarget.value);
              setInvalid(false);
            }}
          />
          <span class="muted">
            {t(
              "비밀번호나 토큰이 아닌 공개 Application ID입니다. 비어 있으면 연결하지 않습니다.",
              "This is a public application ID, not a password or token. No connection is made while it is empty.",
            )}
          </span>
        </label>
        {invalid ? (
          <p class="form-error" id="discord-client-id-error" role="alert">
            {t("유효한 숫자 Client ID를 입력하거나 비워 두세요.", "Enter a valid numeric Client ID, or leave it empty.")}
          </p>
        ) : null}
        {idMissing ? (
          <p class="muted" data-discord-note="id-needed">
            {t("Client ID를 입력하면 Discord에 연결할 수 있습니다.", "Enter a Client ID to connect to Discord.")}
          </p>
        ) : null}
        {desktop && status === "disconnected" ? (
          <p class="muted" data-discord-note="disconnected">
            {t("Discord 데스크톱 앱을 열면 자동으로 다시 연결합니다.", "Qel reconnects automatically when the Discord desktop app is open.")}
          </p>
        ) : null}
        {desktop && status === "error" ? (
          <p class="warning-note" data-discord-note="error">
            {t("Client ID와 Discord 앱 상태를 확인해 주세요.", "Check the Client ID and your Discord app.")}
          </p>
        ) : null}
        <div class="button-row">
          <button type="submit" class="button primary" aria-disabled={busy || undefined}>
            <Icon name="check" size={15} />
            {t("Discord 설정 저장", "Save Discord settings")}
          </button>
          {!desktop ? <span class="muted">{t("미리보기에서는 연결하지 않습니다.", "Preview does not connect to Discord.")}</span> : null}
        </div>
      </form>
    </section>
  );
}
