import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture, resultsDir } from "./harness";
import { textContrasts } from "./measure";
import { useBrowser } from "./setup";

const env = useBrowser();

async function checkRows(page: import("playwright-core").Page) {
  return page.locator(".check-row").evaluateAll((rows) =>
    rows.map((row) => [
      row.querySelector("strong")!.textContent,
      row.querySelector(".check-copy span")!.textContent,
      row.querySelector(".state-chip")!.getAttribute("data-state"),
      row.querySelector(".state-chip")!.textContent,
    ]),
  );
}

describe("diagnostics", () => {
  it("without data draws the pending rows and no feature panel", async () => {
    const app = await env.open({ desktop: false });
    const { page } = app;
    await page.getByRole("button", { name: "진단", exact: true }).click();
    expect(await checkRows(page)).toEqual([
      ["데스크톱 연결", "브라우저에서는 네이티브 기능을 검사할 수 없습니다.", "pending", "연결 필요"],
      ["Roblox 프로토콜", "등록 여부만 확인합니다. 실제 Player 실행 검증과는 별개입니다.", "pending", "미확인"],
      ["로컬 데이터베이스", "데스크톱 앱에서 마이그레이션을 확인하세요.", "pending", "미확인"],
      ["설정 무결성", "설정 파일은 이 기기의 앱 데이터에 저장됩니다.", "pending", "미확인"],
      ["진단 전송", "진단은 로컬에서만 확인하며 외부로 전송하지 않습니다.", "ok", "꺼짐"],
    ]);
    expect(await page.locator(".feature-panel").count()).toBe(0);
    expect(await page.locator(".install-button").count()).toBe(0);
  });

  it("with data shows the checks and every feature row in order, unknown ids and reasons as they are", async () => {
    const extra = { id: "hoverboards", status: "experimental", reason: "SOMETHING_NEW" };
    const app = await env.open({
      answers: {
        app_bootstrap: [
          {
            ok: bootstrap({
              settings: { ...defaultSettingsFixture, locale: "en-US" },
              settingsRecovery: "defaults",
              installation: { kind: "installed", protocolRegistered: false },
              databaseVersion: 7,
              features: [...bootstrap().features, extra],
            }),
          },
        ],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "Diagnostics", exact: true }).click();
    expect(await checkRows(page)).toEqual([
      ["Desktop connection", "Native IPC is connected.", "ok", "Connected"],
      ["Roblox protocol", "Checks registration only. Actual Player launch is verified separately.", "ok", "Registered"],
      ["Local database", "SQLite · schema v7", "ok", "Ready"],
      ["Settings integrity", "Settings were safely recovered.", "ok", "Healthy"],
      ["Diagnostic upload", "Diagnostics stay local and are never uploaded.", "ok", "Off"],
    ]);
    const rows = await page.locator(".feature-row").evaluateAll((items) =>
      items.map((item) => Array.from(item.children, (child) => child.textContent)),
    );
    expect(rows).toHaveLength(16);
    expect(rows[0]).toEqual(["Local library", "Supported", "Uses your local library on this device."]);
    expect(rows[2]).toEqual(["Official game launch", "Conditional", "Requires verification with the real Roblox service."]);
    expect(rows[4]).toEqual(["Apply FastFlags", "Unavailable", "This version provides validation only."]);
    expect(rows[14]).toEqual(["Gameplay automation", "Disabled", "Outside the product’s supported scope."]);
    expect(rows[15]).toEqual(["hoverboards", "", "Implementation and verification are pending."]);
  });

  it("offers the installer only when not installed, also while busy", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ installation: { kind: "not_installed" } }) }, { hold: "refresh" }],
        roblox_install_or_play: [{ ok: { status: "installer_started", installedNow: false } }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "진단", exact: true }).click();
    expect((await checkRows(page))[1]).toEqual([
      "Roblox 프로토콜",
      "등록 여부만 확인합니다. 실제 Player 실행 검증과는 별개입니다.",
      "pending",
      "미등록",
    ]);
    const install = page.getByRole("button", { name: "Roblox 공식 설치 화면" });
    await install.click();
    await app.waitHeld("refresh");
    expect(await install.isDisabled()).toBe(false);
    expect(await page.locator("#primary-play").count()).toBe(0);
    await app.release("refresh", { ok: bootstrap({ installation: { kind: "not_installed" } }) });
    await expect.poll(() => page.locator(".feedback-neutral").count()).toBe(1);
    expect(await app.commands()).toEqual(["app_bootstrap", "roblox_install_or_play", "app_bootstrap"]);
  });
});

describe("official link pages", () => {
  it.each([
    ["마켓플레이스", "Roblox 마켓플레이스 열기", "marketplace", "DISCOVER YOUR NEXT LOOK"],
    ["아바타", "Roblox에서 아바타 편집", "avatar", "EXPRESS YOURSELF"],
  ])("%s sends its destination and shows no notice", async (nav, button, destination, eyebrow) => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }], roblox_open_official: [{ ok: null }] } });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: nav, exact: true }).click();
    expect(await page.locator(".eyebrow").innerText()).toBe(eyebrow);
    await page.getByRole("button", { name: button }).click();
    await expect.poll(async () => (await app.calls()).length).toBe(2);
    expect((await app.calls())[1]).toEqual({ command: "roblox_open_official", args: { destination } });
    expect(await page.locator(".feedback-bar").count()).toBe(0);
  });

  it("the makers' link sends portfolio and a failure reaches the error bar", async () => {
    const app = await env.open({
      answers: { app_bootstrap: [{ ok: bootstrap() }], roblox_open_official: [{ err: { code: "PLATFORM_OPEN_FAILED" } }] },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.locator(".maker-link").click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "공식 화면을 열지 못했습니다. 기본 브라우저 설정을 확인해 주세요.",
    );
    expect((await app.calls())[1]).toEqual({ command: "roblox_open_official", args: { destination: "portfolio" } });
  });
});

describe("look", () => {
  const themes = [
    // The page background and the panel surface of each theme, as the computed colours read them.
    { theme: "dark", bg: "rgb(11, 13, 18)", surface: "rgb(17, 21, 28)" },
    { theme: "light", bg: "rgb(245, 247, 250)", surface: "rgb(255, 255, 255)" },
  ];

  it.each(themes)("the diagnostics and link pages draw the $theme theme with every text readable", async ({ theme, bg, surface }) => {
    mkdirSync(resultsDir, { recursive: true });
    const app = await env.open({
      answers: { app_bootstrap: [{ ok: bootstrap({ settings: { ...defaultSettingsFixture, theme } }) }] },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.evaluate(() => document.fonts.ready);
    for (const [nav, name] of [
      ["진단", "diagnostics"],
      ["마켓플레이스", "marketplace"],
      ["아바타", "avatar"],
    ] as const) {
      await page.getByRole("button", { name: nav, exact: true }).click();
      await page.locator(`.page[data-page=${name}] .panel`).first().waitFor();
      expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(bg);
      const panels = await page.locator(".page .panel").evaluateAll((items) => items.map((item) => getComputedStyle(item).backgroundColor));
      expect(panels.length).toBeGreaterThan(0);
      expect(new Set(panels)).toEqual(new Set([surface]));

      // Ordinary text needs 4.5:1 against what is behind it; large text (24 px, or 18.66 px bold) 3:1.
      const texts = await textContrasts(page, ".page");
      expect(texts.length).toBeGreaterThan(5);
      const unreadable = texts
        .filter((item) => item.ratio < (item.fontSize >= 24 || (item.fontSize >= 18.66 && item.fontWeight >= 700) ? 3 : 4.5))
        .map((item) => `${item.text}: ${item.foreground} on ${item.background} = ${item.ratio.toFixed(2)}`);
      expect(unreadable, name).toEqual([]);
      // Kept for a person to look at; the checks above are what the test stands on.
      await page.screenshot({ path: join(resultsDir, `${name}-${theme}.png`), fullPage: true });
    }
  });
});
