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
  it.each(["dark", "light"])("the top bar is solid in the %s theme: nothing of the page shows through it", async (theme) => {
    const app = await env.open({ viewport: { width: 1024, height: 640 }, answers: withSettings({ theme }, { games: manyGames }) });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.evaluate(() => window.scrollTo({ top: 400, behavior: "instant" }));
    const bar = await page.locator(".topbar").evaluate((element) => {
      const style = getComputedStyle(element);
      const root = getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();
      return { background: style.backgroundColor, filter: style.backdropFilter, root };
    });
    expect(bar.filter).toBe("none");
    expect(bar.background).toBe(theme === "dark" ? "rgb(11, 13, 18)" : "rgb(245, 247, 250)");
    expect(bar.root).toBe(theme === "dark" ? "#0b0d12" : "#f5f7fa");
  });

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
    ["계정", ".accounts-grid", 1320, "side by side"],
    ["계정", ".accounts-grid", 800, "stacked"],
    ["FastFlags", ".flags-grid", 1320, "side by side"],
    ["FastFlags", ".flags-grid", 960, "stacked"],
  ])("%s (%s at %i px): the grid's two panels stand %s, spaced by the grid's gap alone", async (nav, grid, width, arrangement) => {
    const app = await env.open({
      viewport: { width, height: 860 },
      answers: {
        ...withSettings({}),
        player_sessions: [{ ok: [] }],
        fastflags_get_definitions: [{ ok: { revision: "r1", definitions: [] } }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: nav, exact: true }).click();
    const panels = page.locator(`${grid} > .panel`);
    expect(await panels.count()).toBe(2);
    const [first, second] = [(await panels.nth(0).boundingBox())!, (await panels.nth(1).boundingBox())!];
    const gap = await page.locator(grid).evaluate((element) => parseFloat(getComputedStyle(element).rowGap));
    if (arrangement === "side by side") {
      expect(second.y).toBeCloseTo(first.y, 0);
    } else {
      expect(second.y - (first.y + first.height)).toBeCloseTo(gap, 0);
    }
  });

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

  const sizes: [number, number][] = [
    [1024, 640],
    [1100, 700],
    [1120, 760],
    [1121, 760],
    [1320, 640],
    [1320, 860],
    [1600, 900],
  ];
  it.each(sizes.flatMap(([width, height]) => ["ko-KR", "en-US"].map((locale) => [width, height, locale] as const)))(
    "at %i × %i in %s, with each page active, the caption stays on one line and the whole side bar, version included, is in view",
    async (width, height, locale) => {
      const app = await env.open({ viewport: { width, height }, answers: withSettings({ locale }) });
      const { page } = app;
      await page.locator(".connection-text").waitFor();
      await page.evaluate(() => document.fonts.ready);

      const caption = await textLinesOf(page, ".brand-caption");
      const brand = await boxOf(page, ".brand");
      expect(caption.lines).toBe(1);
      expect(caption.box.right).toBeLessThanOrEqual(brand.right);

      const entries = await page.locator(".sidebar .nav-item").count();
      expect(entries).toBe(10);
      for (let entry = 0; entry < entries; entry += 1) {
        const item = page.locator(".sidebar .nav-item").nth(entry);
        await item.click();
        const name = await item.getAttribute("aria-label");
        const sidebar = await page.locator(".sidebar").evaluate((element) => ({
          scroll: element.scrollHeight,
          client: element.clientHeight,
          bottom: element.getBoundingClientRect().bottom,
        }));
        expect(sidebar.scroll, `${name} active`).toBeLessThanOrEqual(sidebar.client);
        const version = await textLinesOf(page, ".version-line small");
        expect(version.box.bottom, `${name} active`).toBeLessThanOrEqual(sidebar.bottom);
        expect(version.box.height).toBeGreaterThan(0);
        // Each entry's label keeps to one line, so that the list is as tall in every language.
        const label = await textLinesOf(page, `.sidebar .nav-item[aria-label="${name}"] .nav-label`);
        expect(label.lines, name!).toBe(1);
      }
      // Whole words, not cut ones: every label and the profile card's lines fit their boxes.
      const cut = await page.locator(".nav-label, .profile-text > *").evaluateAll((elements) =>
        elements.filter((element) => element.scrollWidth > element.clientWidth).map((element) => element.textContent),
      );
      expect(cut).toEqual([]);
    },
  );
});
