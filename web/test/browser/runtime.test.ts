import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { bootstrap, freeze } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const ready = (value: number) => ({ value, status: "ready", reason: null });

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function snapshot(overrides: Record<string, any> = {}, preferences: Record<string, unknown> = {}) {
  return {
    performance: {
      sampledAt: "2024-05-01T10:00:00Z",
      launcherStartedAtUnixMs: Date.UTC(2024, 4, 1, 9, 0, 0),
      launcherUptimeSeconds: 3661,
      robloxState: "running",
      processCount: 2,
      robloxUptimeSeconds: 125,
      logicalProcessorCount: 8,
      physicalMemoryTotalBytes: 17_179_869_184,
      cpuPercent: ready(12.5),
      gpuPercent: ready(40),
      memoryWorkingSetBytes: ready(1_610_612_736),
      memoryPrivateBytes: ready(524_288_000),
      memoryPercent: ready(9.375),
      processes: [],
      gpuSource: "pdh",
      issues: [],
      ...overrides,
    },
    discord: { status: "disabled", reason: null },
    preferences: { locale: "ko-KR", theme: "dark", reducedMotion: false, ...preferences },
  };
}

/** Fake timers; they run with real time until `freeze` stops them. */
async function frozenClock(page: Page) {
  await page.clock.install();
}

/** The page's visibility under the test's control: `setHidden` flips it and fires the event. */
async function controllableVisibility(page: Page) {
  await frozenClock(page);
  await page.addInitScript(() => {
    const w = window as unknown as { __hidden: boolean };
    w.__hidden = false;
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (w.__hidden ? "hidden" : "visible") });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => w.__hidden });
  });
}

async function setHidden(page: Page, hidden: boolean) {
  await page.evaluate((h) => {
    (window as unknown as { __hidden: boolean }).__hidden = h;
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

async function snapshotCalls(app: { commands(): Promise<string[]> }) {
  return (await app.commands()).filter((c) => c === "performance_get_snapshot").length;
}

const text = (page: Page, selector: string) => page.locator(selector).first().innerText();

describe("monitor view", () => {
  it("shows dashes and placeholders before the first reading, then the readings in the chosen language", async () => {
    const app = await env.open({
      fragment: "#monitor",
      answers: { performance_get_snapshot: [{ hold: "first" }, { ok: snapshot({}, { locale: "en-US", theme: "light" }) }] },
      beforeLoad: controllableVisibility,
    });
    const { page } = app;
    await app.waitHeld("first");
    expect(await text(page, "[data-tile=launcher] .uptime-value")).toBe("—");
    expect(await text(page, "[data-tile=launcher] .uptime-line")).toBe("켠 시각 · — KST");
    expect(await page.locator(".metric-card .metric-value").allInnerTexts()).toEqual(["—", "—"]);
    expect(await page.locator(".metric-card .metric-note").allInnerTexts()).toEqual(["측정 불가", "측정 불가"]);
    expect(await page.locator(".metric-card.no-reading").count()).toBe(2);
    expect(await text(page, ".player-state")).toBe("프로세스 미확인");
    expect(await page.locator(".sparkline-empty").count()).toBe(3);
    expect(await text(page, ".monitor-sampling")).toBe("첫 측정 준비 중");
    expect(await text(page, ".monitor-sampled-at")).toBe("—");
    expect(await text(page, ".monitor-process-count")).toBe("— 개 프로세스");
    expect(await page.evaluate(() => document.documentElement.getAttribute("lang"))).toBe("ko");

    await app.release("first", { ok: snapshot({}, { locale: "en-US", theme: "light", reducedMotion: true }) });
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox running");
    expect(await page.evaluate(() => [document.documentElement.getAttribute("lang"), document.documentElement.getAttribute("data-theme"), document.documentElement.getAttribute("data-reduced-motion"), document.documentElement.getAttribute("data-performance")])).toEqual(["en", "light", "true", null]);
    expect(await text(page, "[data-tile=launcher] .uptime-value")).toBe("01:01:01");
    // 09:00 UTC is 18:00 in Seoul, shown on a 24-hour clock in both languages.
    const started = await text(page, "[data-tile=launcher] .uptime-line");
    expect(started).toMatch(/^Started at · .*18.* KST$/);
    expect(started).not.toMatch(/PM|오후/);
    expect(await text(page, "[data-tile=roblox] .uptime-value")).toBe("00:02:05");
    expect(await page.locator(".metric-card .metric-value").allInnerTexts()).toEqual(["12.5%", "40.0%"]);
    expect(await page.locator(".metric-card .metric-note").allInnerTexts()).toEqual(["Measured", "Busiest GPU engine"]);
    expect(await text(page, ".memory-value")).toBe("1.50 GiB");
    expect(await text(page, ".memory-percent")).toBe("9.4%");
    expect(await text(page, "[data-pair=private]")).toBe("500.0 MiB");
    expect(await text(page, "[data-pair=physical]")).toBe("16.00 GiB");
    expect(await text(page, ".monitor-process-count")).toBe("2 processes");
    expect(await text(page, ".monitor-sampling")).toBe("1 second · Local readings");
    expect(await page.locator("svg.sparkline[aria-label='Roblox CPU · 1 real readings'] circle").getAttribute("cx")).toBe("120");
  });

  it("polls a second after each reply, one request at a time, and not while hidden", async () => {
    const app = await env.open({
      fragment: "#monitor",
      answers: { performance_get_snapshot: [{ ok: snapshot() }, { hold: "second" }, { ok: snapshot({ sampledAt: "2024-05-01T10:00:01Z" }) }] },
      beforeLoad: controllableVisibility,
    });
    const { page } = app;
    await expect.poll(() => snapshotCalls(app)).toBe(1);
    await freeze(page);
    expect(await snapshotCalls(app)).toBe(1);
    await page.clock.runFor(1000);
    await app.waitHeld("second");
    await page.clock.runFor(5000);
    expect(await snapshotCalls(app)).toBe(2);

    // Hidden while the reply is in flight: that reply is taken, nothing further is asked.
    await setHidden(page, true);
    await app.release("second", { ok: snapshot() });
    await page.clock.runFor(5000);
    expect(await snapshotCalls(app)).toBe(2);
    // Visible again: a poll at once.
    await setHidden(page, false);
    await expect.poll(() => snapshotCalls(app)).toBe(3);
    await expect.poll(() => page.locator("svg.sparkline[aria-label^='Roblox CPU']").getAttribute("aria-label")).toBe("Roblox CPU · 2 real readings");
  });

  it("shows the connection warning on failure and its retry ignores the reply in flight", async () => {
    const app = await env.open({
      fragment: "#monitor",
      answers: {
        performance_get_snapshot: [{ ok: snapshot() }, { err: { code: "APPLICATION_STATE_UNAVAILABLE" } }, { hold: "late" }, { ok: snapshot({ robloxState: "not_running" }) }],
      },
      beforeLoad: controllableVisibility,
    });
    const { page } = app;
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 중");
    await freeze(page);
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".monitor-error").count()).toBe(1);
    expect(await text(page, ".monitor-error .feedback-text")).toBe("측정 연결을 확인해 주세요.");
    expect(await text(page, ".player-state")).toBe("Roblox 실행 중");

    await page.clock.runFor(1000);
    await app.waitHeld("late");
    await page.getByRole("button", { name: "다시 연결" }).click();
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 대기");
    expect(await page.locator(".monitor-error").count()).toBe(0);
    // The reply of the abandoned round changes nothing when it arrives.
    await app.release("late", { ok: snapshot({ robloxState: "unavailable" }) });
    await page.clock.runFor(10);
    expect(await text(page, ".player-state")).toBe("Roblox 실행 대기");
  });

  it("follows the system colour scheme for the theme system", async () => {
    const app = await env.open({ fragment: "#monitor", answers: { performance_get_snapshot: [{ ok: snapshot({}, { theme: "system" }) }] } });
    const { page } = app;
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
  });

  it("asks for nothing in the browser preview", async () => {
    const app = await env.open({ fragment: "#monitor", desktop: false });
    const { page } = app;
    await expect.poll(() => text(page, ".monitor-preview")).toBe("브라우저 미리보기 · 실측 데이터 없음");
    expect(await text(page, ".monitor-sampling")).toBe("데스크톱 연결 필요");
    expect(await app.calls()).toEqual([]);
  });
});

describe("performance page", () => {
  it("polls while shown, opens the monitor and stops when left", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap() }],
        performance_get_snapshot: [{ ok: snapshot({ cpuPercent: { value: 30, status: "warming_up", reason: "first_sample" } }) }],
        performance_open_monitor: [{ ok: null }],
      },
      beforeLoad: frozenClock,
    });
    const { page } = app;
    await page.getByRole("button", { name: "성능", exact: true }).click();
    await expect.poll(() => text(page, ".page-heading h1")).toBe("성능 센터");
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 중");
    expect(await page.locator(".metric-card .metric-note").allInnerTexts()).toEqual(["측정 준비 중", "가장 바쁜 GPU 엔진"]);
    expect(await page.locator(".metric-card.no-reading").count()).toBe(1);
    expect(await page.locator(".runtime-loading").count()).toBe(0);

    await page.getByRole("button", { name: "별도 모니터 열기" }).click();
    await expect.poll(async () => (await app.commands()).includes("performance_open_monitor")).toBe(true);

    await freeze(page);
    const before = await snapshotCalls(app);
    await page.clock.runFor(1000);
    await expect.poll(() => snapshotCalls(app)).toBe(before + 1);
    await page.getByRole("button", { name: "홈", exact: true }).click();
    await page.clock.runFor(5000);
    expect(await snapshotCalls(app)).toBe(before + 1);
  });

  it("shows its failure note over the last snapshot, in English too", async () => {
    const english = { ...bootstrap().settings, locale: "en-US" };
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: english }) }],
        performance_get_snapshot: [{ ok: snapshot() }, { err: { code: "APPLICATION_STATE_UNAVAILABLE" } }],
      },
      beforeLoad: frozenClock,
    });
    const { page } = app;
    await page.getByRole("button", { name: "Performance", exact: true }).click();
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox running");
    await freeze(page);
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".runtime-error").count()).toBe(1);
    expect(await text(page, ".runtime-error")).toBe("Could not load measurements. Showing the last received snapshot.");
    expect(await text(page, ".memory-value")).toBe("1.50 GiB");
  });
});
