import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture, freeze, type AppPage } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const english = { ...defaultSettingsFixture, locale: "en-US" };
const withProfiles = (settings: typeof defaultSettingsFixture, profiles: { userId: string; label: string }[]) => ({
  ...settings,
  tools: { ...settings.tools, profiles },
});
const session = (pid: number, userId: string | null) => ({ pid, startedAtUnixMs: 1700000000000 + pid, userId });

async function sessionPolls(app: AppPage): Promise<number> {
  return (await app.commands()).filter((command) => command === "player_sessions").length;
}

describe("accounts: polling", () => {
  it("asks every 2 s after each reply or failure, keeps the list on a failure, and stops when left", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap() }],
        player_sessions: [{ hold: "first" }, { err: { code: "PLAYER_STATUS_UNAVAILABLE" } }, { ok: [session(41, null)] }],
      },
    });
    const { page } = app;
    await page.clock.install();
    await page.getByRole("button", { name: "계정", exact: true }).click();
    await app.waitHeld("first");
    // From here on the page's time moves only as the test says, so a loaded machine cannot move it.
    await freeze(page);
    await page.clock.runFor(6000);
    expect(await sessionPolls(app)).toBe(1);

    await app.release("first", { ok: [session(40, "777")] });
    // A few frames for the reply to be drawn and the next round to be planned.
    await page.clock.runFor(100);
    await expect.poll(() => page.locator(".accounts-session").innerText()).toBe("Roblox 777 · PID 40");
    await page.clock.runFor(1800);
    expect(await sessionPolls(app)).toBe(1);
    await page.clock.runFor(300);
    await expect.poll(() => sessionPolls(app)).toBe(2);
    await page.clock.runFor(100);
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe("실행 중인 Player를 확인하지 못했습니다.");
    expect(await page.locator(".accounts-session").innerText()).toBe("Roblox 777 · PID 40");

    await page.clock.runFor(2100);
    await expect.poll(() => page.locator(".accounts-session").innerText()).toBe("계정 확인 불가 · PID 41");
    expect(await page.locator(".accounts-message").innerText()).toBe("실행 중인 Player를 확인하지 못했습니다.");

    await page.getByRole("button", { name: "홈", exact: true }).click();
    const left = await sessionPolls(app);
    await page.clock.runFor(10000);
    expect(await sessionPolls(app)).toBe(left);
  });

  it("in the browser preview shows only the preview text and asks nothing", async () => {
    const app = await env.open({ desktop: false });
    const { page } = app;
    await page.getByRole("button", { name: "계정", exact: true }).click();
    const panel = page.locator(".accounts-sessions");
    await expect.poll(() => panel.locator(".panel-text").innerText()).toBe("데스크톱 앱에서 확인할 수 있습니다.");
    expect(await page.getByRole("button", { name: "공식 Roblox 로그인·전환" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Player 실행" }).isDisabled()).toBe(true);
    expect(await app.commands()).toEqual([]);
  });
});

describe("accounts: sessions and close", () => {
  it("labels several sessions, closes the chosen one, refreshes at once, and reports a failing close", async () => {
    const sessions = [session(10, "777"), session(11, "888"), session(12, null)];
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: withProfiles(defaultSettingsFixture, [{ userId: "777", label: "본계정" }]) }) }],
        player_sessions: [{ ok: sessions }],
        player_request_close: [{ ok: null }, { err: { code: "PLAYER_WINDOW_NOT_FOUND" } }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "계정", exact: true }).click();
    const options = page.locator(".accounts-sessions option");
    await expect.poll(() => options.allInnerTexts()).toEqual([
      "선택하세요",
      "본계정 · PID 10",
      "Roblox 888 · PID 11",
      "계정 확인 불가 · PID 12",
    ]);
    expect(await page.locator(".accounts-sessions .panel-badge").innerText()).toBe("3");
    expect(await page.getByRole("button", { name: "Player 실행" }).isDisabled()).toBe(true);
    const closeButton = page.getByRole("button", { name: "선택한 Roblox 창 종료" });
    expect(await closeButton.isDisabled()).toBe(true);

    await page.locator(".accounts-sessions select").selectOption("11");
    expect(await closeButton.isDisabled()).toBe(false);
    const before = await sessionPolls(app);
    await closeButton.click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "해당 Player에 종료를 요청했습니다. 창이 닫히면 목록에서 사라집니다.",
    );
    const calls = await app.calls();
    const close = calls.find((call) => call.command === "player_request_close");
    expect(close?.args).toEqual({ pid: 11, startedAtUnixMs: 1700000000011 });
    expect(calls[calls.indexOf(close!) + 1]?.command).toBe("player_sessions");
    expect(await sessionPolls(app)).toBeGreaterThan(before);

    await closeButton.click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "작업을 완료하지 못했습니다. 설정과 설치 상태를 확인해 주세요.",
    );
    expect(await options.count()).toBe(4);

    // The chosen player vanishes from the list: nothing is asked to close.
    await app.answer("player_sessions", [{ ok: [session(10, "777"), session(12, null)] }]);
    await page.getByRole("button", { name: "Player 새로고침" }).click();
    await expect.poll(() => options.count()).toBe(3);
    await closeButton.click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe("종료할 Player를 선택해 주세요.");
    expect((await app.commands()).filter((command) => command === "player_request_close")).toHaveLength(2);
  });

  it("with one session closes it without a choice; with none offers Open Player and its notices (English)", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: english }) }],
        player_sessions: [{ ok: [session(7, "999")] }, { ok: [] }],
        player_request_close: [{ ok: null }],
        roblox_install_or_play: [
          { ok: { status: "installer_started", installedNow: false } },
          { ok: { status: "player_started", installedNow: true } },
        ],
        roblox_open_official: [{ err: { code: "PLATFORM_OPEN_FAILED" } }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Accounts", exact: true }).click();
    await expect.poll(() => page.locator(".accounts-session").innerText()).toBe("Roblox 999 · PID 7");
    await page.getByRole("button", { name: "Close current Roblox" }).click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "Requested that Player to close. It disappears from the list after the window exits.",
    );
    expect((await app.calls()).find((call) => call.command === "player_request_close")?.args).toEqual({
      pid: 7,
      startedAtUnixMs: 1700000000007,
    });
    await expect.poll(() => page.locator(".accounts-empty").innerText()).toBe("No official Roblox Player is running.");

    const openPlayer = page.getByRole("button", { name: "Open Player" });
    await openPlayer.click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "The official installer is still running. Finish installation, then check again.",
    );
    await openPlayer.click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "Opened official Player. Check its current signed-in account.",
    );
    await page.getByRole("button", { name: "Official Roblox sign-in / switch" }).click();
    await expect.poll(() => page.locator(".accounts-message").innerText()).toBe(
      "Could not complete the action. Check settings and installation.",
    );
    expect((await app.calls()).find((call) => call.command === "roblox_open_official")?.args).toEqual({ destination: "login" });
  });
});

describe("accounts: local labels", () => {
  it("stores ids and official profile addresses as digits and refuses everything else (English)", async () => {
    const existing = [{ userId: "555", label: "Alt" }];
    const stored = withProfiles(english, existing);
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: stored }) }],
        player_sessions: [{ ok: [] }],
        app_update_settings: [{ ok: stored }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Accounts", exact: true }).click();
    const label = page.locator("#profile-label");
    const id = page.locator("#profile-id");
    const save = page.getByRole("button", { name: "Save label" });
    const refused = "Enter a unique public user ID and label.";

    const cases: [string, string, string | null][] = [
      ["Main", " 123 ", "123"],
      ["Main", "https://www.roblox.com/users/4567/profile", "4567"],
      ["Main", "https://www.roblox.com/users/4567/profile/", "4567"],
      ["Main", "http://www.roblox.com/users/4567/profile", null],
      ["Main", "https://web.roblox.com/users/4567/profile", null],
      ["Main", "https://www.roblox.com:443/users/4567/profile", null],
      ["Main", "https://www.roblox.com/users/4567/profile?x=1", null],
      ["Main", "https://www.roblox.com/users/4567/profile#top", null],
      ["Main", "https://www.roblox.com/users/4567/profile//", null],
      ["Main", "0123", null],
      ["   ", "123", null],
      ["Main", "555", null],
    ];
    for (const [labelText, idText, expected] of cases) {
      const updatesBefore = (await app.commands()).filter((command) => command === "app_update_settings").length;
      await label.fill(labelText);
      await id.fill(idText);
      await save.click();
      if (expected === null) {
        await expect.poll(() => page.locator(".accounts-message").innerText(), { message: idText }).toBe(refused);
        expect((await app.commands()).filter((command) => command === "app_update_settings").length, idText).toBe(updatesBefore);
      } else {
        await expect.poll(() => app.commands().then((c) => c.filter((x) => x === "app_update_settings").length), { message: idText }).toBe(updatesBefore + 1);
        const calls = await app.calls();
        const sent = calls[calls.length - 1]!.args as { settings: { tools: { profiles: unknown } } };
        expect(sent.settings.tools.profiles, idText).toEqual([...existing, { userId: expected, label: labelText.trim() }]);
        await expect.poll(() => id.inputValue(), { message: idText }).toBe("");
        expect(await label.inputValue()).toBe("");
      }
    }
  });

  it("limits a label to 40 characters as the store counts them, so 40 emoji fit and a 41st is cut", async () => {
    const face = "😀"; // one character, two UTF-16 units
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: english }) }],
        player_sessions: [{ ok: [] }],
        app_update_settings: [{ ok: withProfiles(english, [{ userId: "123", label: face.repeat(40) }]) }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Accounts", exact: true }).click();
    const label = page.locator("#profile-label");
    const id = page.locator("#profile-id");

    await label.fill(face.repeat(41));
    expect(await label.inputValue()).toBe(face.repeat(40));
    // Typed at the end or in the middle, one more character is cut and the text there stays.
    await label.press("End");
    await page.keyboard.type("x");
    expect(await label.inputValue()).toBe(face.repeat(40));
    await label.press("Home");
    await page.keyboard.type("y");
    expect(await label.inputValue()).toBe(face.repeat(40));
    await label.fill("가".repeat(39) + "나다");
    expect(await label.inputValue()).toBe("가".repeat(39) + "나");
    // The id-or-address field counts the same way, at 100.
    await id.fill("1".repeat(101));
    expect(await id.inputValue()).toBe("1".repeat(100));

    await label.fill(face.repeat(40));
    await id.fill("123");
    await page.getByRole("button", { name: "Save label" }).click();
    await expect.poll(() => app.commands().then((c) => c.filter((x) => x === "app_update_settings").length)).toBe(1);
    const calls = await app.calls();
    const sent = calls[calls.length - 1]!.args as { settings: { tools: { profiles: unknown } } };
    expect(sent.settings.tools.profiles).toEqual([{ userId: "123", label: face.repeat(40) }]);
  });

  it("shows the saved labels, removes one, and disables saving at ten", async () => {
    const ten = Array.from({ length: 10 }, (_, i) => ({ userId: String(100 + i), label: `이름 ${i + 1}` }));
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: withProfiles(defaultSettingsFixture, ten) }) }],
        player_sessions: [{ ok: [session(5, "103")] }],
        app_update_settings: [{ ok: withProfiles(defaultSettingsFixture, ten.filter((p) => p.userId !== "102")) }],
      },
    });
    const { page } = app;
    await page.getByRole("button", { name: "계정", exact: true }).click();
    const rows = page.locator(".profile-row");
    await expect.poll(() => rows.count()).toBe(10);
    expect(await rows.nth(0).innerText()).toContain("Roblox ID 100");
    expect(await page.getByRole("button", { name: "이름표 저장" }).isDisabled()).toBe(true);
    await expect.poll(() => page.locator(".accounts-session").innerText()).toBe("이름 4 · PID 5");

    await page.getByRole("button", { name: "이름 3 삭제" }).click();
    await expect.poll(() => rows.count()).toBe(9);
    const update = (await app.calls()).find((call) => call.command === "app_update_settings");
    expect((update?.args as { settings: { tools: { profiles: unknown[] } } }).settings.tools.profiles).toEqual(
      ten.filter((p) => p.userId !== "102"),
    );
    expect(await page.getByRole("button", { name: "이름표 저장" }).isDisabled()).toBe(false);
  });
});
