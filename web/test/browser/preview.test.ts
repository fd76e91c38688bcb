import { describe, expect, it } from "vitest";
import { useBrowser } from "./setup";

const env = useBrowser();

const desktopOnly = "이 작업은 Windows용 Qel 데스크톱 앱에서 사용할 수 있습니다.";

describe("browser preview (no desktop marker)", () => {
  it("calls nothing, ends loading at once and shows the preview banner and default root attributes", async () => {
    const app = await env.open({ desktop: false, answers: { app_bootstrap: [{ ok: {} }] } });
    const { page } = app;
    await expect.poll(() => page.locator("[data-banner=preview]").count()).toBe(1);
    await expect.poll(() => page.locator(".loading-state").count()).toBe(0);
    const attrs = await page.evaluate(() => {
      const root = document.documentElement;
      return ["data-theme", "lang", "data-performance", "data-reduced-motion"].map((name) => root.getAttribute(name));
    });
    expect(attrs).toEqual(["dark", "ko", "true", "false"]);
    expect(await page.locator("[data-banner=preview]").innerText()).toContain("PREVIEW");
    // Version line without data.
    expect(await page.locator(".version-line").innerText()).toContain("Qel 0.5.0");
    expect(await page.title()).toBe("Qel · Roblox 런처");
    expect(await app.calls()).toEqual([]);
  });

  it("refuses every action with the desktop-only text before any command", async () => {
    const app = await env.open({ desktop: false });
    const { page } = app;
    const error = page.locator(".feedback-error");

    await page.locator("#primary-play").click();
    await expect.poll(() => error.innerText()).toBe(desktopOnly);
    await page.getByRole("button", { name: "오류 닫기" }).click();
    expect(await error.count()).toBe(0);

    await page.getByRole("button", { name: "마켓플레이스", exact: true }).click();
    await page.getByRole("button", { name: "Roblox 마켓플레이스 열기" }).click();
    await expect.poll(() => error.innerText()).toBe(desktopOnly);

    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.locator("#game-id").fill("123");
    await page.locator("#game-name").fill("Test");
    await page.getByRole("button", { name: "저장" }).click();
    await expect.poll(() => error.innerText()).toBe(desktopOnly);

    await page.getByRole("button", { name: "진단", exact: true }).click();
    await page.getByRole("button", { name: "다시 검사" }).click();
    await expect.poll(() => error.innerText()).toBe(desktopOnly);
    expect(await page.locator(".loading-state").count()).toBe(0);

    await page.locator(".maker-link").click();
    await expect.poll(() => error.innerText()).toBe(desktopOnly);

    expect(await app.calls()).toEqual([]);
  });

  it("applies a settings change in memory only, with the preview notice, and forgets it on reload", async () => {
    const app = await env.open({ desktop: false });
    const { page } = app;
    await page.getByRole("button", { name: "설정", exact: true }).click();
    await page.getByRole("button", { name: "라이트" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await page.locator(".feedback-success").innerText()).toBe(
      "미리보기에만 적용했습니다. 데스크톱 앱에서 설정을 저장할 수 있습니다.",
    );
    await page.locator("select").selectOption("en-US");
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe("en");
    expect(await page.locator(".feedback-success").innerText()).toBe("Applied to this preview only. Save settings in the desktop app.");
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ko");
    expect(await app.calls()).toEqual([]);
  });
});
