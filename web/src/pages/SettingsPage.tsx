import { PageHeading, PanelHeading } from "../components/common";
import { Icon, type IconName } from "../components/icons";
import { QelLogo } from "../components/QelLogo";
import type { Locale, Settings, T, Theme } from "../types";
import { DiscordPanel } from "../discord/DiscordPanel";
import { PlayTools } from "../tools/PlayTools";
import { appVersion } from "../version";
import "../screens.css";
import "./settings.css";

const themes: { value: Theme; icon: IconName; ko: string; en: string }[] = [
  { value: "dark", icon: "moon", ko: "다크", en: "Dark" },
  { value: "light", icon: "sun", ko: "라이트", en: "Light" },
  { value: "system", icon: "monitor", ko: "시스템", en: "System" },
];

export interface SettingsPageProps {
  t: T;
  settings: Settings;
  busy: boolean;
  desktop: boolean;
  onChange: (settings: Settings) => Promise<void> | void;
  onPortfolio: () => void;
}

export function SettingsPage({ t, settings, busy, desktop, onChange, onPortfolio }: SettingsPageProps) {
  const save = (change: Partial<Settings>) => void onChange({ ...settings, ...change });
  return (
    <div class="settings">
      <PageHeading
        eyebrow="MAKE IT YOURS"
        title={t("설정", "Settings")}
        description={t("편안하게 사용할 수 있도록 워크스페이스를 조정하세요.", "Make this workspace feel right for you.")}
      />

      <section class="panel">
        <PanelHeading icon="sun" title={t("화면", "Appearance")} />
        <div class="settings-row">
          <div class="row-copy">
            <strong>{t("테마", "Theme")}</strong>
            <span>{t("앱 전체에 적용할 화면 모드를 선택하세요.", "Choose an appearance for the app.")}</span>
          </div>
          <div class="segmented" role="group" aria-label={t("테마 선택", "Choose theme")}>
            {themes.map((theme) => (
              <button
                key={theme.value}
                type="button"
                class={settings.theme === theme.value ? "selected" : ""}
                aria-pressed={settings.theme === theme.value ? "true" : "false"}
                aria-disabled={busy || undefined}
                onClick={() => save({ theme: theme.value })}
              >
                <Icon name={theme.icon} size={14} />
                {t(theme.ko, theme.en)}
              </button>
            ))}
          </div>
        </div>
        <div class="settings-row">
          <div class="row-copy">
            <strong>{t("움직임 줄이기", "Reduce motion")}</strong>
            <span>{t("전환 효과와 애니메이션을 최소화합니다.", "Minimize transitions and animations.")}</span>
          </div>
          <button
            type="button"
            role="switch"
            class="switch"
            aria-checked={settings.reducedMotion ? "true" : "false"}
            aria-label={t("움직임 줄이기", "Reduce motion")}
            aria-disabled={busy || undefined}
            onClick={() => save({ reducedMotion: !settings.reducedMotion })}
          >
            <span class="switch-knob" />
          </button>
        </div>
        <div class="settings-row">
          <div class="row-copy">
            <strong>{t("언어", "Language")}</strong>
            <span>{t("인터페이스 언어를 선택하세요.", "Choose your interface language.")}</span>
          </div>
          <label class="select-wrap">
            <span class="visually-hidden">{t("언어", "Language")}</span>
            <select
              class="input select"
              value={settings.locale}
              aria-disabled={busy || undefined}
              onChange={(event) => {
                // A select changes before any press could be refused: while busy, the choice is put back.
                if (busy) event.currentTarget.value = settings.locale;
                else save({ locale: event.currentTarget.value as Locale });
              }}
            >
              <option value="ko-KR">한국어</option>
              <option value="en-US">English</option>
            </select>
          </label>
        </div>
        {!desktop ? (
          <p class="warning-note">{t("브라우저 설정은 현재 미리보기에만 적용됩니다.", "Browser settings apply to the current preview only.")}</p>
        ) : null}
      </section>

      <section class="panel">
        <PanelHeading icon="monitor" title={t("별도 플레이 모니터", "Separate play monitor")} />
        <label class="checkbox-row">
          <input
            type="checkbox"
            checked={settings.monitorAutoOpen}
            aria-disabled={busy || undefined}
            onChange={(event) => save({ monitorAutoOpen: event.currentTarget.checked })}
          />
          <span>
            <strong>{t("Roblox 실행 시 별도 모니터 자동 열기", "Open the monitor when Roblox starts")}</strong>
            <span class="muted">
              {t("CPU·GPU·RAM과 실행 시간을 별도 창에서 표시합니다.", "Show CPU, GPU, RAM and elapsed time in a separate window.")}
            </span>
          </span>
        </label>
      </section>

      <PlayTools settings={settings} onChange={onChange} desktop={desktop} busy={busy} t={t} />

      <DiscordPanel t={t} settings={settings} busy={busy} desktop={desktop} onChange={onChange} />

      <section class="panel">
        <PanelHeading icon="shield" title={t("개인정보", "Privacy")} />
        <div class="settings-row">
          <div class="row-copy">
            <strong>{t("진단 데이터 전송", "Upload diagnostic data")}</strong>
            <span>
              {t(
                "진단 기록은 로컬에 보관합니다. Discord 활동 공유는 위에서 별도로 선택할 수 있습니다.",
                "Diagnostics stay local. Optional Discord activity sharing is controlled separately above.",
              )}
            </span>
          </div>
          <span class="state-chip ok">{t("진단 전송 꺼짐", "Diagnostics off")}</span>
        </div>
      </section>

      <section class="panel about-card">
        <span class="about-mark">
          <QelLogo size={57} />
        </span>
        <div class="about-copy">
          <h2>Qel Roblox {t("런처", "Launcher")}</h2>
          <p class="muted">{appVersion} · Foundation Alpha</p>
          <p>{t("Roblox와 독립적으로 개발된 Player 보조 도구입니다.", "An independently developed companion for Roblox Player.")}</p>
        </div>
        <button type="button" class="button secondary" onClick={onPortfolio}>
          {t("개발자 포트폴리오", "Developer portfolio")}
          <Icon name="external" size={14} />
        </button>
      </section>
    </div>
  );
}
