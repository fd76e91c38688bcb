// Where a daily user meets the results of what they did: in view wherever the action was started, without moving
// or covering the control under the pointer; and a new page that opens at its top.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { bootstrap, defaultSettingsFixture, type StubAnswer } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const games = Array.from({ length: 60 }, (_, i) => ({ placeId: String(4000 + i), name: `게임 ${i + 1}`, favorite: i % 3 === 0 }));
const recentLaunches = [1, 2, 3, 4].map((n) => ({
  id: `00000000-0000-4000-8000-00000000000${n}`,
  placeId: String(4000 + n),
  requestedAt: `2025-01-0${n}T10:00:00Z`,
  status: "opened",
}));
const launched = { ok: { requestId: "r", placeId: "4004", launchUrl: "https://example.invalid", status: "opened" } };

/**
 * WebKit keeps no scroll anchor: content added above the viewport pushes what is in view down. Chromium would
 * hide that by scrolling along, so the tests turn its anchoring off and see what the desktop web view shows.
 */
async function withoutScrollAnchoring(page: Page) {
  await page.evaluate(() => {
    document.documentElement.style.overflowAnchor = "none";
    document.body.style.overflowAnchor = "none";
  });
}

async function centreOf(target: Locator) {
  const box = (await target.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

interface Case {
  name: string;
  answers: Record<string, StubAnswer[]>;
  data?: Record<string, unknown>;
  nav: string;
  /** The control that starts the action, found on the page after the switch. */
  control: (page: Page) => Locator;
  /** The bar the action ends with. */
  bar: string;
  /** Whether the control is reached by scrolling down, or is in view at the page's top. */
  scrolled: boolean;
}

const cases: Case[] = [
  {
    name: "Play at the home page's top",
    answers: { roblox_install_or_play: [{ ok: { status: "player_started", installedNow: false } }] },
    nav: "홈",
    control: (page) => page.locator("#primary-play"),
    bar: ".feedback-success",
    scrolled: false,
  },
  {
    name: "Play on the last recent launch of a scrolled home page",
    answers: { roblox_launch_experience: [launched] },
    nav: "홈",
    control: (page) => page.locator(".recent-row").last().getByRole("button", { name: "플레이" }),
    bar: ".feedback-success",
    scrolled: true,
  },
  {
    name: "Play on the last game of the library",
    answers: { roblox_launch_experience: [{ err: { code: "PLATFORM_OPEN_FAILED" } }] },
    nav: "라이브러리",
    control: (page) => page.locator(".game-card").last().getByRole("button", { name: "플레이" }),
    bar: ".feedback-error",
    scrolled: true,
  },
  {
    name: "Save Discord settings",
    answers: { app_update_settings: [{ ok: defaultSettingsFixture }] },
    nav: "설정",
    control: (page) => page.getByRole("button", { name: "Discord 설정 저장" }),
    bar: ".feedback-success",
    scrolled: true,
  },
  {
    name: "the official installer on the diagnostics page",
    answers: { roblox_install_or_play: [{ err: { code: "PLAYER_OPERATION_BUSY" } }] },
    data: { installation: { kind: "not_installed" } },
    nav: "진단",
    control: (page) => page.getByRole("button", { name: "Roblox 공식 설치 화면" }),
    bar: ".feedback-error",
    scrolled: true,
  },
  {
    name: "FastFlags validation",
    answers: { fastflags_get_definitions: [{ ok: { revision: "r1", definitions: [] } }], fastflags_validate: [{ err: { code: "FASTFLAGS_TOO_LARGE" } }] },
    nav: "FastFlags",
    control: (page) => page.locator(".fastflags .button.primary"),
    bar: ".feedback-error",
    scrolled: true,
  },
];

describe("the result of an action", () => {
  it.each(cases)("$name: in view, and the control stays where it was and uncovered", async ({ answers, data, nav, control, bar, scrolled }) => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      answers: {
        app_bootstrap: [{ ok: bootstrap({ games, recentLaunches, settings: { ...defaultSettingsFixture, reducedMotion: true }, ...data }) }],
        ...answers,
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await withoutScrollAnchoring(page);
    await page.getByRole("button", { name: nav, exact: true }).click();
    const target = control(page);
    // Scrolled down just far enough to reach the control: it sits at the window's bottom edge.
    if (scrolled) await target.evaluate((element) => element.scrollIntoView({ block: "end", behavior: "instant" }));
    expect(await page.evaluate(() => window.scrollY > 0)).toBe(scrolled);

    const before = await centreOf(target);
    await page.mouse.move(before.x, before.y);
    await page.mouse.down();
    await page.mouse.up();
    await page.locator(bar).waitFor();
    await page.waitForFunction(() => document.querySelector("[data-banner=player-busy]") === null);

    const result = (await page.locator(bar).boundingBox())!;
    const viewport = page.viewportSize()!;
    expect(result.y).toBeGreaterThanOrEqual(70);
    expect(result.y + result.height).toBeLessThanOrEqual(viewport.height);
    const after = await centreOf(target);
    expect(after.y).toBeCloseTo(before.y, 0);
    expect(after.x).toBeCloseTo(before.x, 0);
    // The next click on the same spot reaches the same control, not the bar.
    expect(await target.evaluate((element, point) => element.contains(document.elementFromPoint(point.x, point.y)), before)).toBe(true);
  });

  it("the player's progress floats too: it neither pushes nor covers the Play button while the start runs", async () => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      answers: { app_bootstrap: [{ ok: bootstrap({ games, recentLaunches }) }], roblox_install_or_play: [{ hold: "start" }] },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await withoutScrollAnchoring(page);
    const play = page.locator("#primary-play");
    const before = await centreOf(play);
    // The hero's own card redraws with the start's words; the hero itself must not move.
    const heroTop = (await page.locator(".hero").boundingBox())!.y;
    await page.mouse.click(before.x, before.y);
    await app.waitHeld("start");
    const banner = (await page.locator("[data-banner=player-busy]").boundingBox())!;
    expect(banner.y + banner.height).toBeLessThanOrEqual(640);
    expect((await page.locator(".hero").boundingBox())!.y).toBeCloseTo(heroTop, 0);
    const clear = banner.y >= before.box.y + before.box.height || banner.y + banner.height <= before.box.y;
    expect(clear).toBe(true);
    await app.release("start", { ok: { status: "player_started", installedNow: false } });
    await page.locator(".feedback-success").waitFor();
  });

  it("started from the keyboard, the bar keeps off the focused control", async () => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: { ...defaultSettingsFixture, reducedMotion: true } }) }],
        app_update_settings: [{ ok: defaultSettingsFixture }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "설정", exact: true }).click();
    // The pointer rests at the top; the control is lower down, reached and pressed by keys alone.
    await page.mouse.move(500, 100);
    const save = page.getByRole("button", { name: "Discord 설정 저장" });
    await save.focus();
    const focused = (await save.boundingBox())!;
    expect(focused.y).toBeGreaterThan(320);
    await page.keyboard.press("Enter");
    const bar = (await page.locator(".feedback-success").boundingBox())!;
    expect(bar.y + bar.height).toBeLessThan(focused.y);
  });
});

describe("switching pages", () => {
  it.each([
    ["진단", "홈"],
    ["홈", "라이브러리"],
    ["라이브러리", "설정"],
  ])("from a scrolled %s page, %s opens at its top", async (from, to) => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      answers: { app_bootstrap: [{ ok: bootstrap({ games, recentLaunches }) }] },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: from, exact: true }).click();
    await page.evaluate(() => window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" }));
    expect(await page.evaluate(() => window.scrollY)).toBeGreaterThan(200);

    await page.getByRole("button", { name: to, exact: true }).click();
    // At once, not by a smooth scroll that a later frame would end.
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    expect(await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(window.scrollY))))).toBe(0);
  });

  it("choosing the page already shown leaves the scroll position as it is", async () => {
    const app = await env.open({ viewport: { width: 1024, height: 640 }, answers: { app_bootstrap: [{ ok: bootstrap({ games }) }] } });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.evaluate(() => window.scrollTo({ top: 600, behavior: "instant" }));
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    expect(await page.evaluate(() => window.scrollY)).toBe(600);
  });
});
