import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { isDesktop } from "../bridge";
import { documentLang, textChooser } from "../i18n";
import { applyTheme } from "../theme";
import type { AppBootstrap, Settings, T } from "../types";
import { Icon, Spinner } from "../components/icons";
import { QelLogo } from "../components/QelLogo";
import { PageHeading } from "../components/common";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import { HomePage } from "../pages/HomePage";
import { LibraryPage } from "../pages/LibraryPage";
import { DiagnosticsPage } from "../pages/DiagnosticsPage";
import { OfficialLinkPage } from "../pages/OfficialLinkPage";
import { SettingsPage } from "../pages/SettingsPage";
import { AccountsPage } from "../pages/AccountsPage";
import { PendingScreen } from "../pages/PendingScreen";
import { FastFlagsPage } from "../pages/FastFlagsPage";
import { PerformancePage } from "../pages/PerformancePage";
import { PlayTools } from "../tools/PlayTools";
import { navPages, pageTitle, settingsNav, type NavPage, type PageId } from "./nav";
import { useBootstrap } from "./useBootstrap";
import { appVersion } from "../version";
import { useFeedback } from "./useFeedback";
import { useFocusAcrossLoading } from "./useFocusAcrossLoading";
import { useFeedbackEdge } from "./feedbackEdge";
import { usePageStart } from "./usePageStart";
import { usePlaceShortcut } from "./usePlaceShortcut";
import { useRunAction } from "./useRunAction";
import { useSettingsSaving } from "./useSettingsSaving";
import { useShellActions } from "./useShellActions";
import "./shell.css";

/** Sets the document-root attributes that the style sheet reads, and follows the system theme for "system". */
function useDocumentAttributes(settings: Settings) {
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("lang", documentLang(settings.locale));
    root.setAttribute("data-performance", String(settings.tools.optimize));
    root.setAttribute("data-reduced-motion", String(settings.reducedMotion));
    return applyTheme(settings.theme);
  }, [settings]);
}

function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, []);
  return online;
}

export function AppShell() {
  const [desktop] = useState(() => isDesktop());
  const [page, setPage] = useState<PageId>("home");
  const online = useOnline();
  const feedback = useFeedback();
  const boot = useBootstrap(desktop, feedback.showError);
  const { data, settings, loading, loadBootstrap } = boot;

  const t = useMemo(() => textChooser(settings.locale), [settings.locale]);
  const tRef = useRef(t);
  tRef.current = t;

  useDocumentAttributes(settings);
  const { busy, runAction } = useRunAction(desktop, feedback, tRef);
  const saveSettings = useSettingsSaving(desktop, boot, feedback, runAction);
  const actions = useShellActions(runAction, boot, feedback, tRef);
  const { playerBusy, installResult, installOrPlay: installOrPlayAction, launchGame, openOfficial: openOfficialAction } = actions;
  usePlaceShortcut(page, loading, setPage);
  useFocusAcrossLoading(loading, "main");
  // A dismissed bar, or a banner that ends with its action, hands the focus on to the next control.
  const contentArea = useRef<HTMLDivElement>(null);
  useFocusAfterRemoval(contentArea);
  usePageStart(page);
  const { errorText, noticeText, noticeTone } = feedback;
  const feedbackEdge = useFeedbackEdge(playerBusy || errorText !== "" || noticeText !== "");

  const kind = data?.installation.kind;

  let content;
  switch (page) {
    case "home":
      content = (
        <HomePage
          t={t}
          data={data}
          busy={busy}
          playerBusy={playerBusy}
          installResult={installResult}
          onPlay={installOrPlayAction}
          onLaunchGame={launchGame}
          onNavigate={setPage}
        />
      );
      break;
    case "library":
      content = (
        <LibraryPage
          t={t}
          games={data?.games ?? []}
          busy={busy}
          onSave={actions.saveGame}
          onRemove={actions.removeGame}
          onLaunch={launchGame}
        />
      );
      break;
    case "marketplace":
    case "avatar":
      content = <OfficialLinkPage t={t} page={page} onOpen={openOfficialAction} />;
      break;
    case "diagnostics":
      content = (
        <DiagnosticsPage
          t={t}
          data={data}
          busy={busy}
          onRefresh={() => runAction(loadBootstrap)}
          onInstall={installOrPlayAction}
        />
      );
      break;
    case "settings":
      content = (
        <SettingsPage
          t={t}
          settings={settings}
          busy={busy}
          desktop={desktop}
          onChange={saveSettings}
          onPortfolio={() => openOfficialAction("portfolio")}
        />
      );
      break;
    case "accessibility":
      content = (
        <>
          <PageHeading
            eyebrow="PLAY TOOLS"
            title={t("키뷰어와 플레이 도구", "Key viewer and play tools")}
            description={t("Roblox에서 사용할 도구를 설정하세요.", "Configure your tools for Roblox.")}
          />
          <PlayTools settings={settings} onChange={saveSettings} desktop={desktop} busy={busy} t={t} />
        </>
      );
      break;
    case "accounts":
      content = <AccountsPage settings={settings} onChange={saveSettings} desktop={desktop} t={t} />;
      break;
    case "performance":
      content = <PerformancePage t={t} onOpenMonitor={() => void actions.openMonitor()} />;
      break;
    case "fastflags":
      content = <FastFlagsPage t={t} desktop={desktop} run={runAction} />;
      break;
  }

  return (
    <div class="app-shell">
      <a class="skip-link" href="#main">
        {t("본문으로 건너뛰기", "Skip to content")}
      </a>
      <Sidebar
        t={t}
        page={page}
        version={data ? data.version : appVersion}
        onNavigate={setPage}
        onPortfolio={() => openOfficialAction("portfolio")}
      />
      <div class="workspace">
        <TopBar t={t} page={page} kind={kind} onNavigate={setPage} />
        <main id="main" class="main" tabIndex={-1}>
          <div class="content" ref={contentArea}>
            <Banners
              t={t}
              desktop={desktop}
              online={online}
              data={data}
              busy={busy}
              playerBusy={playerBusy}
              onInstall={installOrPlayAction}
            />
            {/* Results of the user's actions, the progress of the player's start among them, float over the page. */}
            <div class="feedback-stack" data-edge={feedbackEdge}>
              {playerBusy ? (
                <div class="banner banner-progress" role="status" data-banner="player-busy">
                  <Spinner size={16} />
                  <span class="banner-text">
                    {t("Roblox를 준비하고 있습니다.", "Preparing Roblox.")}{" "}
                    <strong>
                      {t(
                        "필요한 경우 공식 설치 파일을 확인·설치한 뒤 앱 홈을 엽니다. 설치 창이 열리면 안내를 따라주세요.",
                        "If needed, Qel verifies and runs the official installer, then opens the app home. Follow any installer prompts.",
                      )}
                    </strong>
                  </span>
                </div>
              ) : null}
              {errorText ? (
                <div class="feedback-bar feedback-error" role="alert">
                  <Icon name="info" size={16} />
                  <span class="feedback-text">{errorText}</span>
                  <button type="button" class="icon-button" aria-label={t("오류 닫기", "Dismiss error")} onClick={() => feedback.showError("")}>
                    <Icon name="close" size={14} />
                  </button>
                </div>
              ) : null}
              {noticeText ? (
                <div class={`feedback-bar feedback-${noticeTone}`} role="status">
                  <Icon name={noticeTone === "success" ? "check" : "info"} size={16} />
                  <span class="feedback-text">{noticeText}</span>
                  <button type="button" class="icon-button" aria-label={t("알림 닫기", "Dismiss notice")} onClick={() => feedback.showNotice("", noticeTone)}>
                    <Icon name="close" size={14} />
                  </button>
                </div>
              ) : null}
            </div>
            {loading ? (
              <div class="loading-state" role="status">
                <Spinner size={22} />
                <span>{t("로컬 워크스페이스를 준비하고 있습니다…", "Preparing your local workspace…")}</span>
              </div>
            ) : (
              <div class="page" data-page={page}>
                {content}
              </div>
            )}
          </div>
        </main>
        <footer class="footer">
          <span class="footer-lead">
            <Icon name="shield" size={14} />
            {t("공식 Player를 위한 로컬 관리 도구", "A local companion for the official Player")}
          </span>
          <span>{t("진단은 로컬에만.", "Diagnostics stay local.")}</span>
        </footer>
      </div>
    </div>
  );
}

function NavButton({ entry, t, active, onNavigate }: { entry: NavPage; t: T; active: boolean; onNavigate: (page: PageId) => void }) {
  const label = t(entry.ko, entry.en);
  return (
    <button
      type="button"
      class={`nav-item${active ? " active" : ""}${entry.groupStart ? " group-start" : ""}`}
      aria-current={active ? "page" : undefined}
      aria-label={label}
      onClick={() => onNavigate(entry.page)}
    >
      <Icon name={entry.icon} size={18} />
      <span class="nav-label">{label}</span>
      {active ? <span class="nav-dot" aria-hidden="true" /> : null}
    </button>
  );
}

function Sidebar({
  t,
  page,
  version,
  onNavigate,
  onPortfolio,
}: {
  t: T;
  page: PageId;
  version: string;
  onNavigate: (page: PageId) => void;
  onPortfolio: () => void;
}) {
  return (
    <nav class="sidebar" aria-label={t("주 메뉴", "Main navigation")}>
      <button type="button" class="brand" aria-label={t("Qel 홈", "Qel Home")} onClick={() => onNavigate("home")}>
        <QelLogo size={41} />
        <span class="brand-text">
          <span class="brand-name">Qel</span>
          <span class="brand-caption">ROBLOX LAUNCHER</span>
        </span>
      </button>
      <p class="nav-caption">WORKSPACE</p>
      <div class="nav-list">
        {navPages.map((entry) => (
          <NavButton key={entry.page} entry={entry} t={t} active={page === entry.page} onNavigate={onNavigate} />
        ))}
      </div>
      <div class="sidebar-bottom">
        <div class="profile-card">
          <span class="profile-icon">
            <Icon name="shield" size={16} />
          </span>
          <span class="profile-text">
            <strong>{t("로컬 워크스페이스", "Local workspace")}</strong>
            <span>{t("로그인 없이 시작하기", "Ready without sign-in")}</span>
          </span>
        </div>
        <NavButton entry={settingsNav} t={t} active={page === "settings"} onNavigate={onNavigate} />
        <button type="button" class="maker-link" onClick={onPortfolio}>
          <span>{t("개발자 페이지", "Developer page")}</span>
          <Icon name="external" size={13} />
        </button>
        <p class="version-line">
          <span>Qel {version}</span>
          <small>FOUNDATION ALPHA</small>
        </p>
      </div>
    </nav>
  );
}

function TopBar({ t, page, kind, onNavigate }: { t: T; page: PageId; kind: string | undefined; onNavigate: (page: PageId) => void }) {
  const status =
    kind === "installed"
      ? t("프로토콜 등록됨", "Protocol registered")
      : kind === "not_installed"
        ? t("설치 확인 필요", "Installation needed")
        : t("공식 Player 연결 확인 필요", "Official Player check needed");
  return (
    <header class="topbar">
      <p class="breadcrumb">
        <span>Qel</span>
        <Icon name="chevron" size={13} />
        <strong>{pageTitle(page, t)}</strong>
      </p>
      <div class="topbar-right">
        <span class="connection">
          <span class={`status-dot ${kind === "installed" ? "ok" : "warn"}`} aria-hidden="true" />
          <span class="connection-text">Roblox · {status}</span>
        </span>
        <span class="topbar-divider" aria-hidden="true" />
        <button type="button" class="icon-button" aria-label={t("진단 열기", "Open diagnostics")} onClick={() => onNavigate("diagnostics")}>
          <Icon name="pulse" size={17} />
        </button>
        <button type="button" class="avatar-button" aria-label={t("계정 열기", "Open accounts")} onClick={() => onNavigate("accounts")}>
          <Icon name="person" size={16} />
        </button>
      </div>
    </header>
  );
}

function Banners({
  t,
  desktop,
  online,
  data,
  busy,
  playerBusy,
  onInstall,
}: {
  t: T;
  desktop: boolean;
  online: boolean;
  data: AppBootstrap | null;
  busy: boolean;
  playerBusy: boolean;
  onInstall: () => void;
}) {
  return (
    <>
      {!desktop ? (
        <div class="banner banner-preview" data-banner="preview">
          <Icon name="monitor" size={16} />
          <span class="banner-text">
            {t("브라우저 미리보기", "Browser preview")}{" "}
            <strong>{t("실제 실행·저장은 Qel 데스크톱 앱에서 사용할 수 있습니다.", "Launch and storage are available in the Qel desktop app.")}</strong>
          </span>
          <span class="outline-badge">PREVIEW</span>
        </div>
      ) : null}
      {!online ? (
        <div class="banner banner-warning" data-banner="offline">
          <Icon name="wifiOff" size={16} />
          <span class="banner-text">
            {t("오프라인입니다. 저장된 로컬 데이터는 계속 사용할 수 있습니다.", "You are offline. Your saved local data is still available.")}
          </span>
        </div>
      ) : null}
      {data && data.settingsRecovery !== "none" ? (
        <div class="banner banner-warning" data-banner="recovery">
          <Icon name="info" size={16} />
          <span class="banner-text">
            {data.settingsRecovery === "backup"
              ? t("설정 파일을 백업에서 복구했습니다.", "Your settings were recovered from a backup.")
              : t("설정을 기본값으로 복구했습니다.", "Settings were restored to safe defaults.")}
          </span>
        </div>
      ) : null}
      {data?.installation.kind === "unknown" ? (
        <div class="banner banner-warning" data-banner="unknown-installation">
          <Icon name="info" size={16} />
          <span class="banner-text">
            {t("공식 Player 연결 확인이 필요합니다.", "The official Player connection needs checking.")}{" "}
            <strong>{t("연결 프로그램을 자동으로 변경하지 않습니다.", "Qel does not change your protocol handler automatically.")}</strong>
          </span>
          <button type="button" class="text-button" aria-disabled={busy || playerBusy || undefined} onClick={onInstall}>
            {t("Roblox 설치", "Install Roblox")}
          </button>
        </div>
      ) : null}
    </>
  );
}
