import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useBrowser } from "./setup";
import { join } from "node:path";
import { freeze, resultsDir } from "./harness";

const env = useBrowser();

const twenty = [87, 65, 83, 68, 32, 16, 17, 9, 13, 27, 112, 96, 65 + 25, 49, 50, 51, 52, 53, 54, 55];

function state(overrides: Record<string, unknown> = {}, settings: Record<string, unknown> = {}) {
  return {
    settings: { enabled: true, mouse: true, keys: [87, 65, 83, 68], scale: 100, opacity: 90, x: 3, y: 75, ...settings },
    active: true,
    pressed: [],
    ...overrides,
  };
}

/** Fake timers that run with real time until the test pauses them; a count of the page's DOM changes. */
async function watchedPage(page: Page) {
  await page.clock.install();
  await page.addInitScript(() => {
    const w = window as unknown as { __mutations: number };
    w.__mutations = 0;
    document.addEventListener("DOMContentLoaded", () => {
      const root = document.getElementById("root");
      if (root) new MutationObserver((list) => (w.__mutations += list.length)).observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  });
}

const mutations = (page: Page) => page.evaluate(() => (window as unknown as { __mutations: number }).__mutations);
const reads = async (app: { commands(): Promise<string[]> }) => (await app.commands()).filter((c) => c === "keyviewer_read").length;

describe("key-viewer overlay", () => {
  it("draws 20 keys in rows of 4, 5, 5, 5 and 1 with the mouse row, lighting what is held", async () => {
    const app = await env.open({
      fragment: "#keyviewer",
      viewport: { width: 632, height: 572 },
      answers: { keyviewer_read: [{ ok: state({ pressed: [87, 32, 1, 2] }, { keys: twenty, scale: 150, opacity: 30 }) }] },
    });
    const { page } = app;
    await page.locator(".key-layout").waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-window"))).toBe("keyviewer");
    expect(await page.locator(".key-layout").getAttribute("aria-label")).toBe("Qel keyviewer");
    const rows = await page.locator(".key-row:not(.mouse-row)").evaluateAll((list) => list.map((row) => row.querySelectorAll(".key-tile").length));
    expect(rows).toEqual([4, 5, 5, 5, 1]);
    const labels = await page.locator(".key-tile").evaluateAll((list) => list.map((tile) => tile.textContent));
    expect(labels).toEqual(["W", "A", "S", "D", "", "SHIFT", "CTRL", "TAB", "ENTER", "ESC", "F1", "NUM 0", "Z", "1", "2", "3", "4", "5", "6", "7"]);
    expect(await page.locator(".key-tile[data-code='32']").getAttribute("aria-label")).toBe("SPACE");
    expect(await page.locator(".key-tile").evaluateAll((list) => list.map((tile) => tile.getAttribute("tabindex")))).toEqual(Array(20).fill("-1"));
    const pressed = await page.locator(".key-tile.pressed").evaluateAll((list) => list.map((tile) => tile.getAttribute("data-code")));
    expect(pressed).toEqual(["87", "32"]);
    expect(await page.locator(".mouse-tile").allInnerTexts()).toEqual(["LMB", "MMB", "RMB"]);
    expect(await page.locator(".mouse-tile").evaluateAll((list) => list.map((tile) => tile.classList.contains("pressed")))).toEqual([true, false, true]);

    // Native sizes before scaling: 58 px slots, a 170 px Space slot, 47 px tiles, the first row 62 px further in.
    const box = (selector: string) => page.locator(selector).first().evaluate((e) => ({ w: (e as HTMLElement).offsetWidth, h: (e as HTMLElement).offsetHeight, x: (e as HTMLElement).offsetLeft }));
    expect(await box(".key-slot")).toMatchObject({ w: 58 });
    expect(await box(".key-slot-space")).toMatchObject({ w: 170 });
    expect(await box(".key-tile")).toMatchObject({ h: 47 });
    expect((await box(".key-row-first .key-slot")).x - (await box(".key-row:nth-child(2) .key-slot")).x).toBe(62);
    const overlay = await page.locator(".keyviewer-overlay").evaluate((e) => {
      const s = getComputedStyle(e);
      const r = e.getBoundingClientRect();
      return { opacity: s.opacity, transform: s.transform, origin: s.transformOrigin, top: r.top, left: r.left, events: s.pointerEvents };
    });
    expect(overlay).toEqual({ opacity: "0.3", transform: "matrix(1.5, 0, 0, 1.5, 0, 0)", origin: "0px 0px", top: 16, left: 22, events: "none" });
    await page.screenshot({ path: join(resultsDir, "keyviewer-overlay.png"), omitBackground: true });
  });

  it("draws nothing for an inactive reply, even with keys in it", async () => {
    const app = await env.open({
      fragment: "#keyviewer",
      answers: { keyviewer_read: [{ ok: state() }, { hold: "second" }] },
    });
    const { page } = app;
    await page.locator(".key-layout").waitFor();
    await app.waitHeld("second");
    await app.release("second", { ok: state({ active: false, pressed: [87] }) });
    await expect.poll(() => page.locator(".keyviewer-overlay").count()).toBe(0);
    expect(await page.evaluate(() => document.getElementById("root")!.innerHTML)).toBe("");
  });

  it("polls 35 ms after an active reply, 250 ms after an inactive one, 1000 ms after a failure, and redraws only on a change", async () => {
    const app = await env.open({
      fragment: "#keyviewer",
      answers: {
        keyviewer_read: [
          { hold: "first" },
          { ok: state({ pressed: [87] }) },
          { ok: state({ pressed: [87] }) },
          { err: { code: "APPLICATION_STATE_UNAVAILABLE" } },
          { ok: state({ active: false }) },
          { hold: "last" },
        ],
      },
      beforeLoad: watchedPage,
    });
    const { page } = app;
    await app.waitHeld("first");
    await freeze(page);
    await app.release("first", { ok: state({ pressed: [87] }) });
    await expect.poll(() => page.locator(".key-tile.pressed").count()).toBe(1);
    const drawn = await mutations(page);
    expect(await reads(app)).toBe(1);

    // Identical replies: asked again every 35 ms, nothing redrawn.
    await page.clock.runFor(34);
    expect(await reads(app)).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => reads(app)).toBe(2);
    await page.clock.runFor(35);
    await expect.poll(() => reads(app)).toBe(3);
    expect(await mutations(page)).toBe(drawn);

    // A failure: the next request a second later, the last state still drawn.
    await page.clock.runFor(35);
    await expect.poll(() => reads(app)).toBe(4);
    await page.clock.runFor(999);
    expect(await reads(app)).toBe(4);
    expect(await page.locator(".key-tile.pressed").count()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => reads(app)).toBe(5);
    await expect.poll(() => page.locator(".keyviewer-overlay").count()).toBe(0);

    // Inactive: 250 ms.
    await page.clock.runFor(249);
    expect(await reads(app)).toBe(5);
    await page.clock.runFor(1);
    await app.waitHeld("last");
    expect(await reads(app)).toBe(6);
  });

  it("keeps polling while the page is hidden", async () => {
    const app = await env.open({
      fragment: "#keyviewer",
      answers: { keyviewer_read: [{ ok: state({ active: false }) }] },
      beforeLoad: async (page) => {
        await watchedPage(page);
        await page.addInitScript(() => {
          Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
          Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
        });
      },
    });
    const { page } = app;
    await expect.poll(() => reads(app)).toBeGreaterThan(0);
    await freeze(page);
    const before = await reads(app);
    await page.clock.runFor(1000);
    await expect.poll(() => reads(app)).toBe(before + 4);
  });

  it("asks nothing and draws nothing in the browser preview", async () => {
    const app = await env.open({ fragment: "#keyviewer", desktop: false, beforeLoad: watchedPage });
    await app.page.clock.runFor(2000);
    expect(await reads(app)).toBe(0);
    expect(await app.page.evaluate(() => document.getElementById("root")!.innerHTML)).toBe("");
  });
});
