import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture } from "./harness";
import { boxOf, breaksInsideKoreanWords, contrastOf, textLinesOf } from "./measure";
import { useBrowser } from "./setup";

const env = useBrowser();

const manyGames = Array.from({ length: 30 }, (_, i) => ({
  placeId: String(920587237 + i),
  name: `테스트 게임 ${i + 1}`,
  favorite: i % 4 === 0,
}));

function withSettings(overrides: Record<string, unknown>, data: Record<string, unknown> = {}) {
  return { app_bootstrap: [{ ok: bootstrap({ ...data, settings: { ...defaultSettingsFixture, ...overrides } }) }] };
}

describe("keyboard focus", () => {
  it("Shift+Tab up a long library keeps every focused control clear of the sticky top bar", async () => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      // Instant scrolling, so that each focus move has settled when it is measured.
      answers: withSettings({ reducedMotion: true }, { games: manyGames }),
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.locator(".game-card").last().locator("button").last().focus();
    const topbar = await boxOf(page, ".topbar");
    expect(topbar.height).toBe(70);

    let checked = 0;
    for (let step = 0; step < 200; step += 1) {
      await page.keyboard.press("Shift+Tab");
      const focused = await page.evaluate(() => {
        const element = document.activeElement!;
        const { top, bottom } = element.getBoundingClientRect();
        return { inPage: element.closest(".page") !== null, top, bottom, label: element.getAttribute("aria-label") ?? element.id };
      });
      if (!focused.inPage) break;
      checked += 1;
      expect(focused.top, `${focused.label} at step ${step}`).toBeGreaterThanOrEqual(topbar.bottom);
      expect(focused.bottom, `${focused.label} at step ${step}`).toBeLessThanOrEqual(640);
    }
    // The walk went through the whole list, far beyond the first screen.
    expect(checked).toBeGreaterThan(60);
  });
});

describe("Korean text", () => {
  it.each([1024, 1320])("breaks lines between words only, at %i px", async (width) => {
    const app = await env.open({
      viewport: { width, height: 640 },
      answers: {
        ...withSettings({}, { installation: { kind: "unknown" }, games: manyGames.slice(0, 3) }),
        roblox_install_or_play: [{ hold: "install" }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    // The busy banner and the home page's hero carry the longest Korean sentences of the shell.
    await page.locator("#primary-play").click();
    await app.waitHeld("install");
    await page.locator("[data-banner=player-busy]").waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await breaksInsideKoreanWords(page)).toEqual([]);

    for (const nav of ["라이브러리", "진단", "마켓플레이스", "설정"]) {
      await page.getByRole("button", { name: nav, exact: true }).click();
      expect(await breaksInsideKoreanWords(page), nav).toEqual([]);
    }
    await app.release("install", { ok: { status: "installer_started", installedNow: false } });
  });
});

describe("colours", () => {
  it("the delete action keeps its pale red on the dark theme and at least 3:1 on the light theme", async () => {
    for (const theme of ["dark", "light"]) {
      const app = await env.open({ answers: withSettings({ theme }, { games: manyGames.slice(0, 2) }) });
      const { page } = app;
      await page.locator(".connection-text").waitFor();
      await page.getByRole("button", { name: "라이브러리", exact: true }).click();
      const remove = ".game-card .icon-button.danger";
      await page.locator(remove).first().waitFor();
      const resting = await contrastOf(page, remove);
      if (theme === "dark") {
        expect(resting.foreground).toBe("rgb(241, 168, 168)");
      } else {
        expect(resting.ratio, `${resting.foreground} on ${resting.background}`).toBeGreaterThanOrEqual(3);
      }
    }
  });
});

describe("layout", () => {
  it.each([
    ["installed", "info-note"],
    ["not_installed", "install-button"],
  ])("diagnostics (%s): the feature panel stands 14 px below the block above it", async (kind, above) => {
    const app = await env.open({ answers: withSettings({}, { installation: { kind } }) });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "진단", exact: true }).click();
    const panel = await boxOf(page, ".feature-panel");
    const previous = await page.locator(".feature-panel").evaluate((element) => element.previousElementSibling!.className);
    expect(previous).toContain(above);
    const block = await boxOf(page, `.diagnostics > .${above}`);
    expect(panel.top - block.bottom).toBeCloseTo(14, 0);
  });

  it.each([
    [1024, 640],
    [1100, 700],
    [1120, 760],
    [1121, 760],
    [1320, 640],
    [1320, 860],
    [1600, 900],
  ])("at %i × %i the caption stays on one line and the whole side bar, version included, is in view", async (width, height) => {
    const app = await env.open({ viewport: { width, height }, answers: withSettings({}) });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.evaluate(() => document.fonts.ready);

    const caption = await textLinesOf(page, ".brand-caption");
    const brand = await boxOf(page, ".brand");
    expect(caption.lines).toBe(1);
    expect(caption.box.right).toBeLessThanOrEqual(brand.right);

    const sidebar = await page.locator(".sidebar").evaluate((element) => ({
      scroll: element.scrollHeight,
      client: element.clientHeight,
      bottom: element.getBoundingClientRect().bottom,
    }));
    expect(sidebar.scroll).toBeLessThanOrEqual(sidebar.client);
    const version = await textLinesOf(page, ".version-line small");
    expect(version.box.bottom).toBeLessThanOrEqual(sidebar.bottom);
    expect(version.box.height).toBeGreaterThan(0);
  });
});
