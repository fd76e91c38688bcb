import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture, type AppPage } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

// The Settings page's panels read the sky state and poll the runtime snapshot on their own.
const panelReads = new Set(["skybox_read", "performance_get_snapshot"]);
const shellCommands = async (app: AppPage) => (await app.commands()).filter((command) => !panelReads.has(command));

const storedSettings = {
  ...defaultSettingsFixture,
  theme: "light",
  locale: "en-US",
  reducedMotion: true,
  discord: { enabled: true, clientId: "123456789012345678" },
  tools: {
    ...defaultSettingsFixture.tools,
    optimize: false,
    keyviewer: { ...defaultSettingsFixture.tools.keyviewer, keys: [87, 65, 83, 68] },
    profiles: [{ userId: "42", label: "Main" }],
  },
};

function rootAttributes() {
  const root = document.documentElement;
  return {
    theme: root.getAttribute("data-theme"),
    lang: root.getAttribute("lang"),
    performance: root.getAttribute("data-performance"),
    reducedMotion: root.getAttribute("data-reduced-motion"),
  };
}

describe("bootstrap", () => {
  it("loads settings and data once at start and sets the root attributes from them", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap({ settings: storedSettings }) }] } });
    const { page } = app;
    await expect.poll(() => page.evaluate(rootAttributes)).toEqual({ theme: "light", lang: "en", performance: "false", reducedMotion: "true" });
    expect(await page.locator(".version-line").innerText()).toContain("Qel 0.5.0-alpha");
    expect(await page.locator(".connection-text").innerText()).toBe("Roblox · Protocol registered");
    expect(await page.locator("[data-banner=preview]").count()).toBe(0);
    expect(await app.calls()).toEqual([{ command: "app_bootstrap", args: {} }]);
  });

  it("shows the first failure in Korean, keeps the defaults, and a later failure stays Korean under en-US", async () => {
    const app = await env.open({
      answers: { app_bootstrap: [{ err: { code: "DATABASE_READ_FAILED" } }, { ok: bootstrap({ settings: storedSettings }) }, { err: { code: "APPLICATION_STATE_UNAVAILABLE" } }] },
    });
    const { page } = app;
    const error = page.locator(".feedback-error .feedback-text");
    await expect.poll(() => error.innerText()).toBe("로컬 데이터를 읽거나 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.");
    expect(await page.evaluate(rootAttributes)).toEqual({ theme: "dark", lang: "ko", performance: "true", reducedMotion: "false" });
    expect(await page.locator(".version-line").innerText()).toContain("Qel 0.5.0");
    expect(await page.locator(".connection-text").innerText()).toBe("Roblox · 공식 Player 연결 확인 필요");

    // Check again: replaces data and settings.
    await page.getByRole("button", { name: "진단", exact: true }).click();
    await page.getByRole("button", { name: "다시 검사" }).click();
    await expect.poll(() => page.evaluate(rootAttributes)).toEqual({ theme: "light", lang: "en", performance: "false", reducedMotion: "true" });
    expect(await error.count()).toBe(0);

    // A failing re-run speaks Korean although the settings are English; data and settings stay.
    await page.getByRole("button", { name: "Check again" }).click();
    await expect.poll(() => error.innerText()).toBe("작업을 완료하지 못했습니다. 진단에서 연결 상태를 확인해 주세요.");
    expect(await page.evaluate(rootAttributes)).toMatchObject({ lang: "en" });
    expect(await page.locator("[data-check=database]").innerText()).toContain("SQLite · schema v1");
    expect(await app.commands()).toEqual(["app_bootstrap", "app_bootstrap", "app_bootstrap"]);
  });

  it("shows a bridge refusal without a code as the desktop-connection text", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ err: "Command app_bootstrap not allowed by ACL" }] } });
    await expect.poll(() => app.page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "데스크톱 연결을 확인한 뒤 다시 시도해 주세요.",
    );
  });
});

describe("saveSettings", () => {
  it("sends the whole stored record with one change and takes the stored reply", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: storedSettings, settingsRecovery: "backup" }) }],
        app_update_settings: [{ ok: { ...storedSettings, theme: "dark", locale: "ko-KR" } }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "Dark" }).click();
    await expect.poll(() => page.locator(".feedback-success").innerText()).toBe("설정을 저장했습니다.");
    const calls = await app.calls();
    expect(calls.find((call) => call.command === "app_update_settings")).toEqual({
      command: "app_update_settings",
      args: { settings: { ...storedSettings, theme: "dark" } },
    });
    // The reply is what the screens now show.
    expect(await page.evaluate(rootAttributes)).toMatchObject({ theme: "dark", lang: "ko" });
    // A save does not refresh data, so the recovery banner stays.
    expect(await page.locator("[data-banner=recovery]").innerText()).toBe("설정 파일을 백업에서 복구했습니다.");
    expect(calls.filter((call) => call.command === "app_bootstrap")).toHaveLength(1);
  });

  it("keeps the old settings and shows the error when the save is refused", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: storedSettings }) }],
        app_update_settings: [{ err: { code: "SETTINGS_WRITE_FAILED" } }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("switch", { name: "Reduce motion" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "Could not read or save local data. Check free space and app-data access.",
    );
    expect(await page.getByRole("switch", { name: "Reduce motion" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.locator(".feedback-success").count()).toBe(0);
  });

  it("never sends defaults before a bootstrap has succeeded: it reloads the stored settings instead", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ err: { code: "DATABASE_READ_FAILED" } }, { err: { code: "APPLICATION_STATE_UNAVAILABLE" } }, { ok: bootstrap({ settings: storedSettings }) }],
        app_update_settings: [{ ok: { ...storedSettings, theme: "dark" } }],
      },
    });
    const { page } = app;
    await page.locator(".feedback-error").waitFor();
    await page.getByRole("button", { name: "설정", exact: true }).click();

    // Second bootstrap fails too: its error shows, nothing is sent.
    await page.getByRole("button", { name: "라이트" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "작업을 완료하지 못했습니다. 진단에서 연결 상태를 확인해 주세요.",
    );
    expect(await shellCommands(app)).toEqual(["app_bootstrap", "app_bootstrap"]);
    expect(await page.evaluate(rootAttributes)).toMatchObject({ theme: "dark" });

    // Third bootstrap succeeds: the stored settings arrive, still nothing is sent.
    await page.getByRole("button", { name: "라이트" }).click();
    await expect.poll(() => page.evaluate(rootAttributes)).toMatchObject({ theme: "light", lang: "en" });
    expect(await page.locator(".feedback-neutral .feedback-text").innerText()).toBe(
      "Your saved settings were reloaded. Please make your change again.",
    );
    expect(await shellCommands(app)).toEqual(["app_bootstrap", "app_bootstrap", "app_bootstrap"]);

    // From now on a change goes out on top of the stored record, profiles, keys and Discord id included.
    await page.getByRole("button", { name: "Dark" }).click();
    await expect.poll(() => page.locator(".feedback-success").innerText()).toBe("Settings saved.");
    const calls = (await app.calls()).filter((call) => !panelReads.has(call.command));
    expect(calls[3]).toEqual({ command: "app_update_settings", args: { settings: { ...storedSettings, theme: "dark" } } });
  });
});

describe("banners and bars", () => {
  it.each([
    ["backup", "설정 파일을 백업에서 복구했습니다."],
    ["defaults", "설정을 기본값으로 복구했습니다."],
  ])("recovery %s", async (recovery, text) => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap({ settingsRecovery: recovery }) }] } });
    await expect.poll(() => app.page.locator("[data-banner=recovery]").innerText()).toBe(text);
  });

  it("unknown installation offers the install action and the player-busy banner runs while it works", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ installation: { kind: "unknown", reason: "REGISTRY_UNREADABLE" } }) }],
        roblox_install_or_play: [{ hold: "install" }],
      },
    });
    const { page } = app;
    const banner = page.locator("[data-banner=unknown-installation]");
    await expect.poll(() => banner.innerText()).toContain("공식 Player 연결 확인이 필요합니다.");
    expect(await banner.innerText()).toContain("연결 프로그램을 자동으로 변경하지 않습니다.");
    expect(await page.locator(".connection-text").innerText()).toBe("Roblox · 공식 Player 연결 확인 필요");
    await banner.getByRole("button", { name: "Roblox 설치" }).click();
    await app.waitHeld("install");
    await expect.poll(() => page.locator("[data-banner=player-busy]").count()).toBe(1);
    expect(await banner.getByRole("button", { name: "Roblox 설치" }).isDisabled()).toBe(true);
    expect(await page.locator("#primary-play").isDisabled()).toBe(true);
    await app.release("install", { ok: { status: "player_started", installedNow: true } });
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe(
      "공식 Roblox 설치를 확인하고 앱 홈을 실행했습니다.",
    );
    expect(await page.locator("[data-banner=player-busy]").count()).toBe(0);
    expect(await app.commands()).toEqual(["app_bootstrap", "roblox_install_or_play", "app_bootstrap"]);
  });

  it("follows the online and offline notifications", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    const { page, context } = app;
    await page.locator(".connection-text").waitFor();
    expect(await page.locator("[data-banner=offline]").count()).toBe(0);
    await context.setOffline(true);
    await expect.poll(() => page.locator("[data-banner=offline]").innerText()).toBe(
      "오프라인입니다. 저장된 로컬 데이터는 계속 사용할 수 있습니다.",
    );
    await context.setOffline(false);
    await expect.poll(() => page.locator("[data-banner=offline]").count()).toBe(0);
  });

  it("top bar follows the installation kind alone", async () => {
    for (const [installation, text] of [
      [{ kind: "installed", protocolRegistered: false }, "Roblox · 프로토콜 등록됨"],
      [{ kind: "not_installed" }, "Roblox · 설치 확인 필요"],
    ] as const) {
      const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap({ installation }) }] } });
      await expect.poll(() => app.page.locator(".connection-text").innerText()).toBe(text);
    }
  });
});

describe("navigation and shortcut", () => {
  it("Ctrl+K, Meta+K and Ctrl+Shift+K go to the library and focus its place field, even from a text field", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    for (const chord of ["Control+k", "Meta+k", "Control+Shift+K"]) {
      await page.getByRole("button", { name: "설정", exact: true }).click();
      await page.locator("select").focus();
      await page.keyboard.press(chord);
      await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("game-id");
      expect(await page.locator("nav [aria-current=page]").getAttribute("aria-label")).toBe("라이브러리");
    }
    // Typed inside the library's own search field as well.
    await page.getByRole("searchbox", { name: "라이브러리 검색" }).focus();
    await page.keyboard.press("Control+k");
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("game-id");
    // K alone is just typing.
    await page.keyboard.press("k");
    expect(await page.locator("#game-id").inputValue()).toBe("k");
  });

  it("Ctrl+K during the first load focuses the place field once the library is drawn, and only then", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ hold: "first" }] } });
    const { page } = app;
    await app.waitHeld("first");
    await page.locator(".loading-state").waitFor();
    await page.keyboard.press("Control+k");
    expect(await page.locator("nav [aria-current=page]").getAttribute("aria-label")).toBe("라이브러리");
    await app.release("first", { ok: bootstrap() });
    await page.locator("#game-id").waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("game-id");

    // A request left behind by going elsewhere before the library was drawn is dropped, not kept for later.
    await app.answer("app_bootstrap", [{ hold: "second" }]);
    await page.getByRole("button", { name: "진단", exact: true }).click();
    await page.getByRole("button", { name: "다시 검사" }).click();
    await app.waitHeld("second");
    await page.locator(".loading-state").waitFor();
    await page.keyboard.press("Control+k");
    await page.getByRole("button", { name: "홈", exact: true }).click();
    await app.release("second", { ok: bootstrap() });
    await page.locator("#primary-play").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.locator("#game-id").waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).not.toBe("game-id");
  });

  it("the skip link changes no view and the page title follows the page", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("skip-link");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#main");
    expect(await page.locator(".breadcrumb strong").innerText()).toBe("홈");
    expect(await page.locator("#primary-play").count()).toBe(1);
    await page.getByRole("button", { name: "계정 열기" }).click();
    expect(await page.locator(".breadcrumb strong").innerText()).toBe("계정");
    await page.getByRole("button", { name: "진단 열기" }).click();
    expect(await page.locator(".breadcrumb strong").innerText()).toBe("진단");
    await page.getByRole("button", { name: "Qel 홈" }).click();
    expect(await page.locator(".breadcrumb strong").innerText()).toBe("홈");
  });

  it("the other windows' fragments draw their own views and call nothing from the main window's set", async () => {
    const keyviewer = await env.open({ fragment: "#keyviewer", answers: {} });
    expect(await keyviewer.page.evaluate(() => document.documentElement.dataset.window)).toBe("keyviewer");
    expect(await keyviewer.page.locator(".sidebar").count()).toBe(0);
    const monitor = await env.open({ fragment: "#monitor", answers: {} });
    expect(await monitor.page.locator(".sidebar").count()).toBe(0);
    expect(await monitor.page.evaluate(() => document.documentElement.dataset.window)).toBeUndefined();
    expect(await keyviewer.commands()).not.toContain("app_bootstrap");
    expect(await monitor.commands()).not.toContain("app_bootstrap");
  });
});

describe("theme and motion", () => {
  it("the system theme follows the colour-scheme preference live", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap({ settings: { ...defaultSettingsFixture, theme: "system" } }) }] } });
    const { page } = app;
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(245, 247, 250)");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(11, 13, 18)");
  });

  it("reduced motion stills the spinner, by setting or by the system's request", async () => {
    const spinnerAnimation = (page: import("playwright-core").Page) =>
      page.locator("[data-banner=player-busy] .spinner").evaluate((element) => getComputedStyle(element).animationName);
    for (const [reducedMotion, media, expected] of [
      [false, "no-preference", "spin"],
      [true, "no-preference", "none"],
      [false, "reduce", "none"],
    ] as const) {
      const app = await env.open({
        answers: {
          app_bootstrap: [{ ok: bootstrap({ settings: { ...defaultSettingsFixture, reducedMotion } }) }],
          roblox_install_or_play: [{ hold: "install" }],
        },
      });
      await app.page.emulateMedia({ reducedMotion: media });
      await app.page.locator("#primary-play").click();
      await app.waitHeld("install");
      expect(await spinnerAnimation(app.page)).toBe(expected);
      await app.release("install", { ok: { status: "player_started", installedNow: false } });
    }
  });
});
