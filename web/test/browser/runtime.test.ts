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
    expect(await page.locator("svg.sparkline[aria-label='Roblox CPU · 1 real readings'] .sparkline-dot").getAttribute("d")).toMatch(/^M120(\.00)?,/);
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

describe("look", () => {
  const styles = (page: Page, selector: string, names: string[]) =>
    page.locator(selector).first().evaluate((element, list) => list.map((name) => getComputedStyle(element).getPropertyValue(name)), names);

  async function openPerformance(reply: unknown) {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }], performance_get_snapshot: [{ ok: reply }] } });
    await app.page.getByRole("button", { name: "성능", exact: true }).click();
    return app;
  }

  it("the Performance page draws its figures, tiles, sparklines, badge and chip as the design gives them", async () => {
    const app = await openPerformance(snapshot());
    const { page } = app;
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 중");
    const figure = ["font-size", "font-weight", "font-variant-numeric"];
    expect(await styles(page, ".uptime-value", figure)).toEqual(["27px", "550", "tabular-nums"]);
    expect(await styles(page, ".metric-card .metric-value", figure)).toEqual(["31px", "550", "tabular-nums"]);
    expect(await styles(page, ".memory-value", figure)).toEqual(["29px", "550", "tabular-nums"]);
    for (const tile of [".uptime-tile", ".metric-card", ".memory-block"]) {
      expect(await styles(page, tile, ["border-top-left-radius", "background-color"])).toEqual(["10px", "rgb(23, 28, 37)"]);
    }
    const svg = "svg.sparkline[aria-label^='Roblox CPU']";
    expect((await page.locator(svg).boundingBox())!.height).toBe(40);
    expect(await styles(page, `${svg} .sparkline-line`, ["stroke", "stroke-width", "stroke-linejoin", "stroke-linecap", "vector-effect"])).toEqual([
      "rgb(110, 168, 254)",
      "1.8px",
      "round",
      "round",
      "non-scaling-stroke",
    ]);
    expect(await styles(page, `${svg} .sparkline-base`, ["stroke", "stroke-width", "vector-effect"])).toEqual(["rgb(35, 43, 55)", "1px", "non-scaling-stroke"]);
    // The stretched box leaves the last-value dot round, 2 px in radius.
    const dot = (await page.locator(`${svg} .sparkline-dot`).boundingBox())!;
    expect(dot.width).toBeCloseTo(4, 0);
    expect(dot.height).toBeCloseTo(4, 0);
    expect(await styles(page, ".memory-percent", ["color", "background-color", "border-top-color"])).toEqual([
      "rgb(110, 168, 254)",
      "rgba(110, 168, 254, 0.07)",
      "rgba(110, 168, 254, 0.19)",
    ]);
    expect(await styles(page, ".player-state .status-dot", ["background-color"])).toEqual(["rgb(101, 217, 154)"]);
  });

  it("without readings: values in the secondary colour, the chip's dot muted, and a solid placeholder line at the bottom of a 40 px box", async () => {
    const waiting = { value: null, status: "not_running", reason: null };
    const app = await openPerformance(
      snapshot({ robloxState: "not_running", cpuPercent: waiting, gpuPercent: waiting, memoryWorkingSetBytes: waiting, memoryPercent: waiting }),
    );
    const { page } = app;
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 대기");
    expect(await styles(page, ".metric-card.no-reading .metric-value", ["color"])).toEqual(["rgb(170, 179, 192)"]);
    expect(await styles(page, ".player-state .status-dot", ["background-color"])).toEqual(["rgb(137, 148, 165)"]);
    const box = (await page.locator(".sparkline-empty").first().boundingBox())!;
    const line = (await page.locator(".sparkline-empty .sparkline-flat").first().boundingBox())!;
    expect(box.height).toBe(40);
    expect(line.y + line.height).toBeCloseTo(box.y + box.height, 0);
    expect(await styles(page, ".sparkline-flat", ["border-top-style", "border-top-width", "border-top-color"])).toEqual(["solid", "1px", "rgb(35, 43, 55)"]);
  });

  it.each([
    [480, "24px", "29px", "10px", "22px"],
    [400, "21px", "26px", "9px", "16px"],
  ])("the monitor at %i px uses its own figure sizes", async (width, timer, value, gap, padding) => {
    const app = await env.open({ fragment: "#monitor", viewport: { width, height: 700 }, answers: { performance_get_snapshot: [{ ok: snapshot() }] } });
    const { page } = app;
    await expect.poll(() => text(page, ".player-state")).toBe("Roblox 실행 중");
    expect(await styles(page, ".uptime-value", ["font-size"])).toEqual([timer]);
    expect(await styles(page, ".metric-card .metric-value", ["font-size"])).toEqual([value]);
    expect(await styles(page, ".memory-value", ["font-size"])).toEqual([value]);
    expect(await styles(page, ".metric-grid", ["row-gap"])).toEqual([gap]);
    expect(await styles(page, ".monitor-view", ["padding-left"])).toEqual([padding]);
  });
});
