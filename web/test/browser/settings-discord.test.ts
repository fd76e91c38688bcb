import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const english = { ...defaultSettingsFixture, locale: "en-US" };

function runtime(status: string) {
  const metric = { value: null, status: "not_running", reason: null };
  return {
    performance: {
      sampledAt: "2026-01-01T00:00:00Z",
      launcherStartedAtUnixMs: null,
      launcherUptimeSeconds: null,
      robloxState: "not_running",
      processCount: 0,
      robloxUptimeSeconds: null,
      physicalMemoryTotalBytes: null,
      cpuPercent: metric,
      gpuPercent: metric,
      memoryWorkingSetBytes: metric,
      memoryPrivateBytes: metric,
      memoryPercent: metric,
    },
    discord: { status, reason: null },
    preferences: { locale: "ko-KR", theme: "dark", reducedMotion: false },
  };
}

async function openSettings(answers: Record<string, unknown[]>, settings: unknown = defaultSettingsFixture, desktop = true) {
  const app = await env.open({
    desktop,
    answers: {
      app_bootstrap: [{ ok: bootstrap({ settings }) }],
      skybox_read: [{ ok: { faces: [null, null, null, null, null, null], applied: false, scope: "default_sky_only_not_all_experiences" } }],
      performance_get_snapshot: [{ ok: runtime("disabled") }],
      ...(answers as Record<string, never[]>),
    },
  });
  const name = (settings as { locale: string }).locale === "en-US" ? "Settings" : "설정";
  await app.page.getByRole("button", { name, exact: true }).click();
  return app;
}

describe("Discord client id", () => {
  it.each([
    ["", ""],
    ["1", "1"],
    ["  123456789012345678  ", "123456789012345678"],
    ["18446744073709551615", "18446744073709551615"],
    ["18446744073709551616", null],
    ["0123", null],
    ["0", null],
    ["12a45", null],
    ["1 2", null],
  ])("%j saves %j", async (typed, saved) => {
    const app = await openSettings({ app_update_settings: [{ ok: english }] }, english);
    const { page } = app;
    const field = page.locator("#discord-client-id");
    await field.fill(typed);
    await page.getByRole("button", { name: "Save Discord settings" }).click();
    const alert = page.locator(".discord-panel [role=alert]");
    if (saved === null) {
      expect(await alert.innerText()).toBe("Enter a valid numeric Client ID, or leave it empty.");
      expect(await field.getAttribute("aria-invalid")).toBe("true");
      expect(await app.commands()).not.toContain("app_update_settings");
      // Typing clears the flag.
      await field.press("End");
      await field.press("Backspace");
      expect(await alert.count()).toBe(0);
    } else {
      await expect.poll(async () => (await app.calls()).filter((c) => c.command === "app_update_settings").map((c) => c.args)).toEqual([
        { settings: { ...english, discord: { enabled: false, clientId: saved } } },
      ]);
      expect(await alert.count()).toBe(0);
    }
  });

  it("takes at most 20 characters and enabling with an empty id is saved and shows the id-needed note", async () => {
    const stored = { ...defaultSettingsFixture, discord: { enabled: true, clientId: "" } };
    const app = await openSettings({ app_update_settings: [{ ok: stored }], performance_get_snapshot: [{ ok: runtime("unconfigured") }] });
    const { page } = app;
    const field = page.locator("#discord-client-id");
    await field.pressSequentially("1234567890123456789012345");
    expect(await field.inputValue()).toBe("12345678901234567890");
    await field.fill("   ");
    await page.getByRole("checkbox", { name: /Discord 활동 표시 사용/ }).check();
    expect(await page.locator('[data-discord-note="id-needed"]').innerText()).toBe("Client ID를 입력하면 Discord에 연결할 수 있습니다.");
    await page.getByRole("button", { name: "Discord 설정 저장" }).click();
    await expect.poll(async () => (await app.calls()).filter((c) => c.command === "app_update_settings").map((c) => c.args)).toEqual([{ settings: stored }]);
    await expect.poll(() => page.locator("[data-discord-status]").innerText()).toBe("Client ID 필요");
  });
});

describe("Discord status chip", () => {
  it("follows its own runtime polling in the desktop, with spinner, success style and notes", async () => {
    const app = await openSettings(
      {
        performance_get_snapshot: [
          { ok: runtime("connecting") },
          { ok: runtime("connected") },
          { ok: runtime("disconnected") },
          { ok: runtime("error") },
          { ok: runtime("something_else") },
        ],
      },
      { ...english, discord: { enabled: true, clientId: "42" } },
    );
    const { page } = app;
    const chip = page.locator("[data-discord-status]");
    await expect.poll(() => chip.innerText()).toBe("Connecting");
    expect(await chip.locator(".spinner").count()).toBe(1);
    await expect.poll(() => chip.innerText(), { timeout: 4000 }).toBe("Connected");
    expect(await chip.getAttribute("class")).toContain("ok");
    expect(await chip.locator(".spinner").count()).toBe(0);
    await expect.poll(() => chip.innerText(), { timeout: 4000 }).toBe("Discord disconnected");
    expect(await page.locator('[data-discord-note="disconnected"]').innerText()).toBe(
      "Qel reconnects automatically when the Discord desktop app is open.",
    );
    await expect.poll(() => chip.innerText(), { timeout: 4000 }).toBe("Connection error");
    expect(await page.locator('[data-discord-note="error"]').innerText()).toBe("Check the Client ID and your Discord app.");
    expect(await page.locator('[data-discord-note="disconnected"]').count()).toBe(0);
    await expect.poll(() => chip.innerText(), { timeout: 4000 }).toBe("Status unknown");
    expect(await page.locator("[data-discord-note]").count()).toBe(0);
  });

  it("reads 'Status unknown' before the first snapshot", async () => {
    const app = await openSettings({ performance_get_snapshot: [{ hold: "first" }] });
    await app.waitHeld("first");
    expect(await app.page.locator("[data-discord-status]").innerText()).toBe("상태 미확인");
  });

  it("in the preview follows the form and refuses a bad id without sending", async () => {
    const app = await openSettings({}, defaultSettingsFixture, false);
    const { page } = app;
    const chip = page.locator("[data-discord-status]");
    expect(await chip.innerText()).toBe("사용 안 함");
    await page.getByRole("checkbox", { name: /Discord 활동 표시 사용/ }).check();
    expect(await chip.innerText()).toBe("Client ID 필요");
    await page.locator("#discord-client-id").fill("42");
    expect(await chip.innerText()).toBe("상태 미확인");
    expect(await page.locator(".discord-panel .button-row").innerText()).toContain("미리보기에서는 연결하지 않습니다.");
    await page.locator("#discord-client-id").fill("007");
    await page.getByRole("button", { name: "Discord 설정 저장" }).click();
    expect(await page.locator(".discord-panel [role=alert]").innerText()).toBe("유효한 숫자 Client ID를 입력하거나 비워 두세요.");
    expect(await app.commands()).toEqual([]);
  });

  it("unsaved edits stay until the saved Discord values change", async () => {
    const app = await openSettings({
      app_update_settings: [{ ok: { ...defaultSettingsFixture, theme: "light" } }, { ok: { ...defaultSettingsFixture, theme: "light", discord: { enabled: true, clientId: "77" } } }],
    });
    const { page } = app;
    const field = page.locator("#discord-client-id");
    await field.fill("555");
    await page.getByRole("button", { name: "라이트" }).click();
    await expect.poll(() => page.locator("html").getAttribute("data-theme")).toBe("light");
    expect(await field.inputValue()).toBe("555");
    await page.getByRole("button", { name: "다크" }).click();
    await expect.poll(() => field.inputValue()).toBe("77");
    expect(await page.getByRole("checkbox", { name: /Discord 활동 표시 사용/ }).isChecked()).toBe(true);
  });
});

describe("Settings page", () => {
  it("shows every panel in English, saves the current theme again, and disables its controls while busy", async () => {
    const app = await openSettings({ app_update_settings: [{ hold: "save" }, { ok: english }] }, english);
    const { page } = app;
    const titles = await page.locator(".settings .panel-heading h2").allInnerTexts();
    expect(titles).toEqual([
      "Appearance",
      "Separate play monitor",
      "Key viewer",
      "Performance first · default",
      "Skybox · six faces",
      "Discord Rich Presence",
      "Privacy",
    ]);
    expect(await page.locator(".about-card").innerText()).toContain("Qel Roblox Launcher");
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    await app.waitHeld("save");
    for (const name of ["Dark", "Light", "System", "Save play tool settings", "Save Discord settings"]) {
      expect(await page.getByRole("button", { name, exact: true }).isDisabled()).toBe(true);
    }
    expect(await page.locator("#discord-client-id").isDisabled()).toBe(true);
    await app.release("save", { ok: english });
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe("Settings saved.");
    expect((await app.calls()).filter((c) => c.command === "app_update_settings").map((c) => c.args)).toEqual([{ settings: english }]);
  });
});

describe("look", () => {
  it("notes under check boxes and the client-id help read at the 12 px of the descriptions around them", async () => {
    // Enabled with no id, so that the id-needed note shows too.
    const app = await openSettings({}, { ...defaultSettingsFixture, discord: { enabled: true, clientId: "" } });
    const { page } = app;
    await page.locator(".discord-form").waitFor();
    const sizes = await page
      .locator(".settings .checkbox-row .muted, .discord-form .field > .muted, .discord-form > p.muted, .discord-panel .tools-description")
      .evaluateAll((elements) => elements.map((element) => `${element.textContent!.slice(0, 12)} ${getComputedStyle(element).fontSize}`));
    expect(sizes.length).toBeGreaterThan(6);
    expect(sizes.filter((entry) => !entry.endsWith(" 12px"))).toEqual([]);
  });
});
