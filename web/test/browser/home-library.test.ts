import { describe, expect, it } from "vitest";
import { bootstrap } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const games = [
  { placeId: "555", name: "Tower Run", favorite: true },
  { placeId: "1200", name: "Obby", favorite: false },
  { placeId: "9", name: "Café", favorite: false },
];
const launches = [1, 2, 3, 4, 5].map((n) => ({
  id: `00000000-0000-4000-8000-00000000000${n}`,
  placeId: n === 2 ? "777" : n === 3 ? "1200" : "555",
  requestedAt: `2025-01-0${6 - n}T10:00:00Z`,
  status: n === 2 ? "failed" : "opened",
}));

describe("home", () => {
  it("without games shows 00 and 0 favourites and the empty recent panel", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    const { page } = app;
    const cards = page.getByRole("region", { name: "워크스페이스 상태" }).locator(".stat-card");
    await expect.poll(() => cards.count()).toBe(4);
    expect(await cards.nth(0).innerText()).toContain("준비됨");
    expect(await cards.nth(1).locator(".stat-value").innerText()).toBe("00");
    expect(await cards.nth(1).locator(".stat-detail").innerText()).toBe("즐겨찾기 0개");
    expect(await page.locator(".recent-empty h3").innerText()).toBe("좋아하는 게임을 보관해 보세요");
    expect(await page.locator(".player-headline").innerText()).toBe("Roblox Player 준비됨");
    await page.getByRole("button", { name: "게임 추가하기" }).click();
    expect(await page.locator("#game-id").count()).toBe(1);
  });

  it("shows the four newest requests by library name or place, and Play launches with the exact argument", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ games, recentLaunches: launches, settings: { ...bootstrap().settings, locale: "en-US" } }) }],
        roblox_launch_experience: [{ err: { code: "PLATFORM_OPEN_FAILED" } }, { ok: { requestId: "x", placeId: "777", launchUrl: "https://x", status: "opened" } }],
      },
    });
    const { page } = app;
    const rows = page.locator(".recent-row");
    await expect.poll(() => rows.count()).toBe(4);
    expect(await rows.nth(0).innerText()).toContain("Tower Run");
    expect(await rows.nth(1).locator("strong").innerText()).toBe("Place 777");
    expect(await rows.nth(1).innerText()).toContain("Place ID 777 · Request failed");
    expect(await rows.nth(2).innerText()).toContain("Place ID 1200 · Official page opened");
    expect(await page.locator(".stat-card").nth(1).locator(".stat-value").innerText()).toBe("03");
    expect(await page.locator(".stat-card").nth(1).locator(".stat-detail").innerText()).toBe("1 favorites");

    // A failed request still offers Play; a failing launch still refreshes data, silently.
    await rows.nth(1).getByRole("button", { name: "Play" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "Could not open the official page. Check your default browser settings.",
    );
    await rows.nth(1).getByRole("button", { name: "Play" }).click();
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe(
      "Opened the official Roblox launch page. Check your login in Player.",
    );
    expect(await page.locator(".feedback-error").count()).toBe(0);
    const calls = await app.calls();
    expect(calls.map((call) => call.command)).toEqual([
      "app_bootstrap",
      "roblox_launch_experience",
      "app_bootstrap",
      "roblox_launch_experience",
      "app_bootstrap",
    ]);
    expect(calls[1]!.args).toEqual({ input: { placeId: "777" } });
  });

  it("install-or-play: installer still running, a failing retry keeps that state, the next success clears it", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ installation: { kind: "not_installed" } }) }, { err: { code: "DATABASE_READ_FAILED" } }, { ok: bootstrap() }],
        roblox_install_or_play: [
          { ok: { status: "installer_started", installedNow: false } },
          { hold: "retry" },
          { ok: { status: "player_started", installedNow: false } },
        ],
      },
    });
    const { page } = app;
    const play = page.locator("#primary-play");
    await expect.poll(() => page.locator(".player-headline").innerText()).toBe("공식 Roblox 설치 후 시작");
    expect(await page.locator(".stat-card").nth(0).locator(".stat-value").innerText()).toBe("설치 필요");

    await play.click();
    await expect.poll(() => page.locator(".feedback-neutral .feedback-text").innerText()).toBe(
      "공식 설치 프로그램이 계속 실행 중입니다. 설치를 마친 뒤 다시 확인해 주세요.",
    );
    // The refresh after install-or-play failed: ignored, no error bar.
    expect(await page.locator(".feedback-error").count()).toBe(0);
    expect(await play.innerText()).toBe("다시 확인");
    expect(await play.getAttribute("aria-label")).toBe("설치 완료 다시 확인");
    expect(await page.locator(".player-headline").innerText()).toBe("공식 설치 프로그램 실행 중");

    await play.click();
    await app.waitHeld("retry");
    expect(await play.innerText()).toBe("준비 중…");
    expect(await play.isDisabled()).toBe(true);
    expect(await page.locator(".player-headline").innerText()).toBe("Roblox 준비 중");
    expect(await page.locator(".feedback-neutral").count()).toBe(0);
    await app.release("retry", { err: { code: "PLAYER_OPERATION_BUSY" } });
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "Roblox 설치 또는 실행 작업이 이미 진행 중입니다. 잠시 기다린 뒤 다시 확인해 주세요.",
    );
    expect(await play.innerText()).toBe("다시 확인");
    expect(await play.isDisabled()).toBe(false);

    await play.click();
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe(
      "Roblox 앱 홈을 실행했습니다. Player에서 로그인을 확인해 주세요.",
    );
    expect(await play.innerText()).toBe("플레이");
    expect(await play.getAttribute("aria-label")).toBe("플레이");
    expect(await app.commands()).toEqual([
      "app_bootstrap",
      "roblox_install_or_play",
      "app_bootstrap",
      "roblox_install_or_play",
      "app_bootstrap",
      "roblox_install_or_play",
      "app_bootstrap",
    ]);
    for (const call of await app.calls()) expect(call.args).toEqual({});
  });

  it("links of the home screen switch pages", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    const { page } = app;
    for (const [name, title] of [
      ["특정 게임은 라이브러리에서", "라이브러리"],
      ["라이브러리 보기", "라이브러리"],
      ["성능 모니터", "성능"],
      ["허용된 설정만, 명확하게", "FastFlags"],
      ["시작이 매끄럽지 않다면", "진단"],
    ]) {
      await page.getByRole("button", { name: "홈", exact: true }).click();
      await page.getByRole("button", { name }).click();
      expect(await page.locator(".breadcrumb strong").innerText()).toBe(title);
    }
  });
});

describe("library", () => {
  it("refuses an invalid entry locally and sends a valid one exactly, then refreshes and confirms", async () => {
    const saved = [{ placeId: "123456789", name: "My Game", favorite: true }];
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap() }, { ok: bootstrap({ games: saved }) }],
        library_save_game: [{ ok: saved[0] }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    const place = page.locator("#game-id");
    const name = page.locator("#game-name");
    const alert = page.locator(".form-error");
    const invalidLine = "유효한 게임 ID와 80자 이내의 이름을 입력해 주세요.";

    for (const [placeText, nameText] of [
      ["0123", "Name"],
      ["http://www.roblox.com/games/1/x", "Name"],
      ["123", "   "],
      ["123", ""],
    ]) {
      await place.fill(placeText!);
      await name.fill(nameText!);
      await name.press("Enter");
      await expect.poll(() => alert.innerText()).toBe(invalidLine);
      expect(await place.getAttribute("aria-invalid")).toBe("true");
      expect(await name.getAttribute("aria-invalid")).toBe("true");
    }
    expect(await app.commands()).toEqual(["app_bootstrap"]);

    // The name field takes no more than 80 characters, and 80 are accepted.
    await name.fill("");
    await name.pressSequentially("x".repeat(85));
    expect(await name.inputValue()).toHaveLength(80);

    await place.fill("  https://www.roblox.com/games/123456789/My-Game  ");
    await name.fill("  My Game  ");
    await page.getByRole("button", { name: "저장" }).click();
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe("라이브러리에 저장했습니다.");
    expect(await alert.count()).toBe(0);
    const calls = await app.calls();
    expect(calls[1]).toEqual({ command: "library_save_game", args: { game: { placeId: "123456789", name: "My Game", favorite: true } } });
    expect(calls[2]!.command).toBe("app_bootstrap");
    expect(await page.locator(".game-card h3").allInnerTexts()).toEqual(["My Game"]);
    // The fields keep their text after a save.
    expect(await name.inputValue()).toBe("  My Game  ");
  });

  it("searches by name or place id, filters favourites, flips a favourite and removes without asking", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [
          { ok: bootstrap({ games }) },
          { ok: bootstrap({ games: [games[0], { ...games[1], favorite: true }, games[2]] }) },
          { ok: bootstrap({ games: [games[0], games[2]] }) },
        ],
        library_save_game: [{ ok: { ...games[1], favorite: true } }],
        library_remove_game: [{ ok: null }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    const titles = () => page.locator(".game-card h3").allInnerTexts();
    const count = page.locator(".game-count");
    expect(await titles()).toEqual(["Tower Run", "Obby", "Café"]);
    expect(await count.innerText()).toBe("3 개 경험");

    const search = page.getByRole("searchbox", { name: "라이브러리 검색" });
    await search.fill("12");
    expect(await titles()).toEqual(["Obby"]);
    await search.fill("CAF");
    expect(await titles()).toEqual(["Café"]);
    await search.fill("zzz");
    expect(await page.locator(".empty-state h3").innerText()).toBe("일치하는 게임이 없습니다");
    await search.fill("");

    const favorites = page.getByRole("button", { name: "즐겨찾기", exact: true });
    await favorites.click();
    expect(await favorites.getAttribute("aria-pressed")).toBe("true");
    expect(await titles()).toEqual(["Tower Run"]);
    await favorites.click();

    const star = page.getByRole("button", { name: "Obby 즐겨찾기 전환" });
    expect(await star.getAttribute("aria-pressed")).toBe("false");
    await star.click();
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe("라이브러리에 저장했습니다.");
    expect(await star.getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "Obby 삭제" }).click();
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe("라이브러리에서 삭제했습니다.");
    expect(await titles()).toEqual(["Tower Run", "Café"]);

    const calls = await app.calls();
    expect(calls.map((call) => call.command)).toEqual([
      "app_bootstrap",
      "library_save_game",
      "app_bootstrap",
      "library_remove_game",
      "app_bootstrap",
    ]);
    expect(calls[1]!.args).toEqual({ game: { placeId: "1200", name: "Obby", favorite: true } });
    expect(calls[3]!.args).toEqual({ placeId: "1200" });
  });

  it("reports a failing refresh after a save, keeps the old list and shows no notice", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ games }) }, { err: { code: "DATABASE_READ_FAILED" } }],
        library_remove_game: [{ ok: null }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.getByRole("button", { name: "Obby 삭제" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "로컬 데이터를 읽거나 저장하지 못했습니다. 저장 공간과 앱 데이터 접근 권한을 확인해 주세요.",
    );
    expect(await page.locator(".feedback-success").count()).toBe(0);
    expect(await page.locator(".game-card h3").allInnerTexts()).toEqual(["Tower Run", "Obby", "Café"]);
  });

  it("disables the library's buttons while an action runs", async () => {
    const app = await env.open({
      answers: { app_bootstrap: [{ ok: bootstrap({ games }) }], roblox_launch_experience: [{ hold: "launch" }] },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: "라이브러리", exact: true }).click();
    await page.locator(".game-card").first().getByRole("button", { name: "플레이" }).click();
    await app.waitHeld("launch");
    // Marked unavailable, yet focusable: the pressed Play keeps the keyboard focus.
    const disabled = await page.locator(".game-card button, .add-form button").evaluateAll((buttons) =>
      buttons.map((button) => button.getAttribute("aria-disabled") === "true"),
    );
    expect(disabled.every(Boolean)).toBe(true);
    await app.release("launch", { ok: { requestId: "r", placeId: "555", launchUrl: "u", status: "opened" } });
    await expect.poll(() => page.locator(".game-card button").first().isDisabled()).toBe(false);
    expect((await app.calls())[1]).toEqual({ command: "roblox_launch_experience", args: { input: { placeId: "555" } } });
  });
});

describe("cut names", () => {
  const long = "아주 긴 이름을 가진 경험 — The Extremely Long Experience Name That Does Not Fit";
  const named = [
    { placeId: "555", name: long, favorite: true },
    { placeId: "1200", name: "Obby", favorite: false },
  ];

  it.each([
    ["library cards", "라이브러리", ".game-body h3"],
    ["recent launches on the home page", "홈", ".recent-copy strong"],
  ])("%s: a name cut short shows its full text as a tooltip, a whole one none, and the full name is what is read out", async (_, nav, selector) => {
    const app = await env.open({
      viewport: { width: 1024, height: 640 },
      answers: {
        app_bootstrap: [
          {
            ok: bootstrap({
              games: named,
              recentLaunches: [
                { id: "00000000-0000-4000-8000-000000000001", placeId: "555", requestedAt: "2025-01-02T10:00:00Z", status: "opened" },
                { id: "00000000-0000-4000-8000-000000000002", placeId: "1200", requestedAt: "2025-01-01T10:00:00Z", status: "opened" },
              ],
            }),
          },
        ],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await page.getByRole("button", { name: nav, exact: true }).click();
    const cut = page.locator(selector, { hasText: "아주 긴" });
    const whole = page.locator(selector, { hasText: "Obby" });
    expect(await cut.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);

    await cut.hover();
    expect(await cut.getAttribute("title")).toBe(long);
    await whole.hover();
    expect(await whole.getAttribute("title")).toBeNull();
    // Only the drawing is cut: the text itself is whole.
    expect(await cut.evaluate((element) => element.textContent)).toBe(long);
    if (selector.includes("h3")) expect(await page.getByRole("heading", { name: long, exact: true }).count()).toBe(1);

    // A wider window shows the name whole again, and the tooltip goes with the next visit.
    await page.setViewportSize({ width: 1900, height: 640 });
    await page.locator("h1").hover();
    await cut.hover();
    const stillCut = await cut.evaluate((element) => element.scrollWidth > element.clientWidth);
    expect(await cut.getAttribute("title")).toBe(stillCut ? long : null);
  });
});
