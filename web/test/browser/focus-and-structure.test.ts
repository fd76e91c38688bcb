import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { bootstrap, defaultSettingsFixture, type StubAnswer } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const games = [
  { placeId: "555", name: "Tower Run", favorite: true },
  { placeId: "1200", name: "Obby", favorite: false },
  { placeId: "9", name: "Café", favorite: false },
];
const launches = [
  { id: "00000000-0000-4000-8000-000000000001", placeId: "555", requestedAt: "2025-01-02T10:00:00Z", status: "opened" },
  { id: "00000000-0000-4000-8000-000000000002", placeId: "777", requestedAt: "2025-01-01T10:00:00Z", status: "failed" },
];
const fourLaunches = ["555", "1200", "9", "777"].map((placeId, index) => ({
  id: `00000000-0000-4000-8000-00000000001${index}`,
  placeId,
  requestedAt: `2025-01-0${5 - index}T10:00:00Z`,
  status: "opened",
}));
const withProfiles = (profiles: { userId: string; label: string }[]) => ({
  ...defaultSettingsFixture,
  tools: { ...defaultSettingsFixture.tools, profiles },
});
const launched = { requestId: "r", placeId: "555", launchUrl: "https://x", status: "opened" };
const skyRead = { ok: { faces: [null, null, null, null, null, null], applied: false, scope: "default_sky_only_not_all_experiences" } };

const isFocused = (control: Locator) => control.evaluate((element) => element === document.activeElement);

/**
 * Presses Tab and checks that it reached the next visible, enabled control after the focused one in document
 * order; from the page's last control, Shift+Tab and the one before it.
 */
async function expectTabGoesOn(page: Page) {
  const forward = await page.evaluate(() => {
    const stops = [...document.querySelectorAll<HTMLElement>("a[href], button, input, select, textarea, [tabindex]")].filter(
      (element) => element.tabIndex >= 0 && !element.matches(":disabled") && element.getClientRects().length > 0,
    );
    const at = stops.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return null;
    const next = stops[at + 1] ?? stops[at - 1];
    next?.setAttribute("data-next-stop", "");
    return stops[at + 1] !== undefined;
  });
  expect(forward).not.toBe(null);
  await page.keyboard.press(forward ? "Tab" : "Shift+Tab");
  expect(await page.evaluate(() => document.activeElement?.hasAttribute("data-next-stop"))).toBe(true);
  expect(await page.evaluate(() => document.activeElement?.className)).not.toBe("skip-link");
  await page.evaluate(() => document.querySelectorAll("[data-next-stop]").forEach((element) => element.removeAttribute("data-next-stop")));
}

interface FocusCase {
  name: string;
  answers: Record<string, StubAnswer[]>;
  /** The command that is held while the test looks at the focus, and its reply. */
  held: [command: string, reply: unknown];
  /** From the home page to the state in which the control is pressed. */
  prepare: (page: Page) => Promise<void>;
  control: (page: Page) => Locator;
  key?: "Enter" | "Space";
  /** Where the focus waits while the reply is held (default: on the control). */
  during?: (page: Page) => Locator;
  /** Where the focus is once everything has settled (default: on the control). */
  after?: (page: Page) => Locator;
}

const nav = (name: string) => async (page: Page) => {
  await page.getByRole("button", { name, exact: true }).click();
};
const card = (page: Page, name: string) => page.locator(".game-card").filter({ has: page.getByRole("heading", { name, exact: true }) });

const focusCases: FocusCase[] = [
  {
    name: "library Save",
    answers: { app_bootstrap: [{ ok: bootstrap({ games }) }] },
    held: ["library_save_game", { placeId: "42", name: "New", favorite: true }],
    prepare: async (page) => {
      await nav("라이브러리")(page);
      await page.locator("#game-id").fill("42");
      await page.locator("#game-name").fill("New");
    },
    control: (page) => page.getByRole("button", { name: "저장", exact: true }),
  },
  {
    name: "library star",
    answers: { app_bootstrap: [{ ok: bootstrap({ games }) }] },
    held: ["library_save_game", { ...games[1], favorite: true }],
    prepare: nav("라이브러리"),
    control: (page) => page.getByRole("button", { name: "Obby 즐겨찾기 전환" }),
    key: "Space",
  },
  {
    name: "library remove in the middle of the list",
    answers: { app_bootstrap: [{ ok: bootstrap({ games }) }, { ok: bootstrap({ games: [games[0], games[2]] }) }] },
    held: ["library_remove_game", null],
    prepare: nav("라이브러리"),
    control: (page) => page.getByRole("button", { name: "Obby 삭제" }),
    after: (page) => card(page, "Café").getByRole("button", { name: "Café 플레이" }),
  },
  {
    name: "library remove of the last card",
    answers: { app_bootstrap: [{ ok: bootstrap({ games }) }, { ok: bootstrap({ games: games.slice(0, 2) }) }] },
    held: ["library_remove_game", null],
    prepare: nav("라이브러리"),
    control: (page) => page.getByRole("button", { name: "Café 삭제" }),
    after: (page) => page.getByRole("button", { name: "Obby 삭제" }),
  },
  {
    name: "library Play",
    answers: { app_bootstrap: [{ ok: bootstrap({ games }) }] },
    held: ["roblox_launch_experience", launched],
    prepare: nav("라이브러리"),
    control: (page) => page.getByRole("button", { name: "Obby 플레이" }),
  },
  {
    name: "home Play",
    answers: { app_bootstrap: [{ ok: bootstrap() }] },
    held: ["roblox_install_or_play", { status: "player_started", installedNow: false }],
    prepare: async () => {},
    control: (page) => page.locator("#primary-play"),
  },
  {
    name: "Play in the recent list",
    answers: { app_bootstrap: [{ ok: bootstrap({ games, recentLaunches: launches }) }] },
    held: ["roblox_launch_experience", launched],
    prepare: async () => {},
    control: (page) => page.getByRole("button", { name: "Place 777 플레이" }),
  },
  {
    name: "Play in the last recent row, which its own launch pushes out",
    answers: {
      app_bootstrap: [
        { ok: bootstrap({ games, recentLaunches: fourLaunches }) },
        { ok: bootstrap({ games, recentLaunches: [{ ...fourLaunches[3]!, id: "00000000-0000-4000-8000-000000000020" }, ...fourLaunches] }) },
      ],
    },
    held: ["roblox_launch_experience", launched],
    prepare: async () => {},
    control: (page) => page.getByRole("button", { name: "Place 777 플레이" }),
    after: (page) => page.getByRole("button", { name: "Café 플레이" }),
  },
  {
    name: "accounts Save label",
    answers: { app_bootstrap: [{ ok: bootstrap() }], player_sessions: [{ ok: [] }] },
    held: ["app_update_settings", withProfiles([{ userId: "5", label: "Main" }])],
    prepare: async (page) => {
      await nav("계정")(page);
      await page.locator("#profile-label").fill("Main");
      await page.locator("#profile-id").fill("5");
    },
    control: (page) => page.getByRole("button", { name: "이름표 저장" }),
  },
  {
    name: "accounts label remove",
    answers: {
      app_bootstrap: [{ ok: bootstrap({ settings: withProfiles([{ userId: "5", label: "Main" }, { userId: "6", label: "Alt" }]) }) }],
      player_sessions: [{ ok: [] }],
    },
    held: ["app_update_settings", withProfiles([{ userId: "6", label: "Alt" }])],
    prepare: nav("계정"),
    control: (page) => page.getByRole("button", { name: "Main 삭제" }),
    after: (page) => page.getByRole("button", { name: "Alt 삭제" }),
  },
  {
    name: "theme button",
    answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] },
    held: ["app_update_settings", { ...defaultSettingsFixture, theme: "light" }],
    prepare: nav("설정"),
    control: (page) => page.getByRole("button", { name: "라이트" }),
  },
  {
    name: "reduced-motion switch",
    answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] },
    held: ["app_update_settings", { ...defaultSettingsFixture, reducedMotion: true }],
    prepare: nav("설정"),
    control: (page) => page.getByRole("switch", { name: "움직임 줄이기" }),
    key: "Space",
  },
  {
    name: "monitor checkbox",
    answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] },
    held: ["app_update_settings", { ...defaultSettingsFixture, monitorAutoOpen: false }],
    prepare: nav("설정"),
    control: (page) => page.getByRole("checkbox", { name: "Roblox 실행 시 별도 모니터 자동 열기" }),
    key: "Space",
  },
  {
    name: "diagnostics Check again",
    answers: { app_bootstrap: [{ ok: bootstrap() }] },
    held: ["app_bootstrap", bootstrap()],
    prepare: nav("진단"),
    control: (page) => page.getByRole("button", { name: "다시 검사" }),
    // The page area gives way to the loading state: the focus waits on the main region.
    during: (page) => page.locator("#main"),
  },
];

describe("focus stays where the user was", () => {
  it.each(focusCases)("$name, pressed from the keyboard", async (row) => {
    const [command, reply] = row.held;
    const answers = { ...row.answers };
    answers[command] = [...(answers[command] ?? []), { hold: "held" }, { ok: reply }];
    const app = await env.open({ answers });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    await row.prepare(page);
    const control = row.control(page);
    await control.focus();
    await page.keyboard.press(row.key ?? "Enter");
    await app.waitHeld("held");
    const sent = (await app.commands()).filter((c) => c === command).length;

    const during = row.during?.(page) ?? control;
    expect(await isFocused(during)).toBe(true);
    if (!row.during) {
      // Unavailable while busy: a second press does nothing.
      expect(await control.getAttribute("aria-disabled")).toBe("true");
      await page.keyboard.press(row.key ?? "Enter");
      expect((await app.commands()).filter((c) => c === command)).toHaveLength(sent);
    }

    await app.release("held", { ok: reply });
    const after = row.after?.(page) ?? row.control(page);
    await expect.poll(() => isFocused(after)).toBe(true);
    await expect.poll(() => after.getAttribute("aria-disabled")).toBe(null);
    await expectTabGoesOn(page);
  });

  it("the key editor hands the focus on when a remove button goes, and Add key keeps it at 20 keys", async () => {
    const keyviewer = { ...defaultSettingsFixture.tools.keyviewer, keys: [65, 66, 67] };
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: { ...defaultSettingsFixture, tools: { ...defaultSettingsFixture.tools, keyviewer } } }) }],
        skybox_read: [skyRead],
      },
    });
    const { page } = app;
    await nav("입력 보조")(page);
    const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));

    // The last key's remove button goes with its key: the one before takes the focus.
    await page.getByRole("button", { name: "키 삭제 3", exact: true }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toBe("키 삭제 2");
    // With one key left no remove button stays: the remaining tile takes the focus.
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toBe("키 지정 1: A");
    expect(await page.locator(".key-remove").count()).toBe(0);
    await expectTabGoesOn(page);

    const add = page.getByRole("button", { name: "키 추가" });
    await add.focus();
    for (let count = 1; count < 20; count++) await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".key-editor .key-tile").count()).toBe(20);
    expect(await add.getAttribute("aria-disabled")).toBe("true");
    expect(await isFocused(add)).toBe(true);
    await page.keyboard.press("Enter");
    expect(await page.locator(".key-editor .key-tile").count()).toBe(20);
  });

  it("a dismissed error bar hands the focus on to the next control", async () => {
    const app = await env.open({
      answers: { app_bootstrap: [{ ok: bootstrap({ games }) }], roblox_launch_experience: [{ err: { code: "PLATFORM_OPEN_FAILED" } }] },
    });
    const { page } = app;
    await nav("라이브러리")(page);
    await page.getByRole("button", { name: "Obby 플레이" }).click();
    const dismiss = page.getByRole("button", { name: "오류 닫기" });
    await dismiss.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".feedback-error").count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("game-id");
    await expectTabGoesOn(page);
  });

  it("a text field's Enter does not submit while the shell is busy, and a language chosen meanwhile is put back", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ games }) }],
        skybox_read: [skyRead],
        app_update_settings: [{ hold: "save" }, { ok: { ...defaultSettingsFixture, theme: "light" } }],
      },
    });
    const { page } = app;
    await nav("설정")(page);
    await page.getByRole("button", { name: "라이트" }).click();
    await app.waitHeld("save");
    const select = page.locator(".settings select");
    // The arrow key picks the next option of a closed select at once.
    await select.focus();
    await page.keyboard.press("ArrowDown");
    expect(await select.inputValue()).toBe("ko-KR");
    const field = page.locator("#discord-client-id");
    expect(await field.getAttribute("readonly")).not.toBe(null);
    await field.focus();
    await page.keyboard.press("Enter");
    await app.release("save", { ok: { ...defaultSettingsFixture, theme: "light" } });
    await expect.poll(() => page.locator(".feedback-success .feedback-text").innerText()).toBe("설정을 저장했습니다.");
    expect((await app.commands()).filter((c) => c === "app_update_settings")).toHaveLength(1);
    expect(await isFocused(field)).toBe(true);
  });
});

describe("names", () => {
  it("every Play of the library and the recent list carries its game; the home button keeps its own name", async () => {
    for (const [locale, play, named] of [
      ["ko-KR", "플레이", (name: string) => `${name} 플레이`],
      ["en-US", "Play", (name: string) => `Play ${name}`],
    ] as const) {
      const app = await env.open({
        answers: { app_bootstrap: [{ ok: bootstrap({ games, recentLaunches: launches, settings: { ...defaultSettingsFixture, locale } }) }] },
      });
      const { page } = app;
      await page.locator(".connection-text").waitFor();
      expect(await page.locator(".recent-row button").evaluateAll((list) => list.map((b) => b.getAttribute("aria-label")))).toEqual([
        named("Tower Run"),
        named("Place 777"),
      ]);
      expect(await page.locator("#primary-play").getAttribute("aria-label")).toBe(play);
      await page.locator(".nav-item").nth(1).click();
      const names = await page.locator(".game-card .button.primary").evaluateAll((list) => list.map((b) => b.getAttribute("aria-label")));
      expect(names).toEqual(games.map((game) => named(game.name)));
      // The accessible name starts with, or ends in, the visible word.
      for (const name of names) expect(name!.startsWith(play) || name!.endsWith(play)).toBe(true);
    }
  });
});

describe("errors tied to their fields", () => {
  const describedBy = (field: Locator) =>
    field.evaluate((element) => {
      const ids = element.getAttribute("aria-describedby");
      return ids ? ids.split(" ").map((id) => document.getElementById(id)?.textContent ?? `missing ${id}`) : [];
    });

  it("the library's fields are invalid and described by the form's error line until a valid save", async () => {
    const app = await env.open({
      answers: { app_bootstrap: [{ ok: bootstrap() }], library_save_game: [{ ok: games[0] }] },
    });
    const { page } = app;
    await nav("라이브러리")(page);
    const place = page.locator("#game-id");
    const name = page.locator("#game-name");
    await place.fill("0123");
    await name.fill("Name");
    await name.press("Enter");
    for (const field of [place, name]) {
      await expect.poll(() => field.getAttribute("aria-invalid")).toBe("true");
      expect(await describedBy(field)).toEqual(["유효한 게임 ID와 80자 이내의 이름을 입력해 주세요."]);
    }
    await place.fill("555");
    await name.press("Enter");
    for (const field of [place, name]) {
      await expect.poll(() => field.getAttribute("aria-invalid")).toBe(null);
      expect(await describedBy(field)).toEqual([]);
    }
  });

  it("the label form marks the field that was refused and ties it to the refusal", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ settings: withProfiles([{ userId: "5", label: "Main" }]) }) }],
        player_sessions: [{ ok: [] }],
        app_update_settings: [{ ok: withProfiles([{ userId: "5", label: "Main" }, { userId: "6", label: "Alt" }]) }],
      },
    });
    const { page } = app;
    await nav("계정")(page);
    const label = page.locator("#profile-label");
    const id = page.locator("#profile-id");
    const refusal = "중복되지 않은 공개 사용자 ID와 이름을 입력해 주세요.";
    const marks = async () => [await label.getAttribute("aria-invalid"), await id.getAttribute("aria-invalid")];
    for (const [labelText, idText, expected] of [
      ["Alt", "0123", [null, "true"]],
      ["Alt", "5", [null, "true"]],
      ["  ", "6", ["true", null]],
      ["", "x", ["true", "true"]],
    ] as const) {
      await label.fill(labelText);
      await id.fill(idText);
      await id.press("Enter");
      await expect.poll(marks).toEqual(expected);
      for (const [index, field] of [label, id].entries()) {
        expect(await describedBy(field)).toEqual(expected[index] ? [refusal] : []);
      }
    }
    await label.fill("Alt");
    await id.fill("6");
    await id.press("Enter");
    await expect.poll(() => page.locator(".profile-row").count()).toBe(2);
    expect(await marks()).toEqual([null, null]);
    expect(await describedBy(id)).toEqual([]);
  });

  it("the Discord client id is described by its error while refused", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] } });
    const { page } = app;
    await nav("설정")(page);
    const field = page.locator("#discord-client-id");
    await field.fill("0123");
    await field.press("Enter");
    await expect.poll(() => describedBy(field)).toEqual(["유효한 숫자 Client ID를 입력하거나 비워 두세요."]);
    await field.fill("12");
    expect(await describedBy(field)).toEqual([]);
  });
});

describe("key editor", () => {
  it("only a capturing tile is pressed, and a status line says what the editor waits for and what it took", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] } });
    const { page } = app;
    await nav("입력 보조")(page);
    const tiles = page.locator(".key-editor .key-tile");
    const status = page.locator("[data-key-capture-status]");
    await expect.poll(() => tiles.count()).toBe(11);
    expect(await tiles.evaluateAll((list) => list.filter((tile) => tile.hasAttribute("aria-pressed")).length)).toBe(0);
    expect(await status.getAttribute("role")).toBe("status");
    expect(await status.innerText()).toBe("");

    await tiles.nth(2).click();
    expect(await page.getByRole("button", { pressed: true }).getAttribute("aria-label")).toBe("키 지정 3: E");
    expect(await status.textContent()).toBe("키 지정 3: 지정할 키를 누르세요. Tab과 Esc도 키로 지정됩니다.");
    // Tab is still a key while capturing.
    await page.keyboard.press("Tab");
    expect(await tiles.nth(2).getAttribute("aria-label")).toBe("키 지정 3: TAB");
    expect(await isFocused(tiles.nth(2))).toBe(true);
    expect(await tiles.evaluateAll((list) => list.filter((tile) => tile.hasAttribute("aria-pressed")).length)).toBe(0);
    expect(await status.textContent()).toBe("키 지정 3: TAB");
  });

  it("remove buttons are 24 px targets that nothing covers", async () => {
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }], skybox_read: [skyRead] } });
    const { page } = app;
    await nav("입력 보조")(page);
    await expect.poll(() => page.locator(".key-remove").count()).toBe(11);
    const targets = await page.locator(".key-remove").evaluateAll((list) =>
      list.map((button) => {
        button.scrollIntoView({ block: "center" });
        const box = button.getBoundingClientRect();
        // Just inside each corner of the box and at its centre, the button is what a pointer hits.
        const points = [
          [box.left + 1, box.top + 1],
          [box.right - 1, box.top + 1],
          [box.left + 1, box.bottom - 1],
          [box.right - 1, box.bottom - 1],
          [box.left + box.width / 2, box.top + box.height / 2],
        ];
        const missed = points.filter(([x, y]) => document.elementFromPoint(x!, y!) !== button);
        return { width: box.width, height: box.height, missed: missed.map(([x, y]) => `${x},${y}: ${document.elementFromPoint(x!, y!)?.className}`) };
      }),
    );
    for (const target of targets) expect(target).toEqual({ width: 24, height: 24, missed: [] });
  });
});

describe("page structure", () => {
  /** Level of each heading in document order, and texts outside any landmark. */
  const structure = (page: Page) =>
    page.evaluate(() => {
      const levels = [...document.querySelectorAll("h1, h2, h3, h4, h5, h6, [role=heading]")]
        .filter((heading) => !heading.closest("[aria-hidden=true]"))
        .map((heading) => Number(heading.getAttribute("aria-level") ?? heading.tagName.slice(1)));
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const outside: string[] = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent?.trim();
        if (text && !node.parentElement?.closest("main, nav, header, footer, aside, [role=region], section[aria-label], section[aria-labelledby]")) {
          outside.push(text);
        }
      }
      return { levels, mains: document.querySelectorAll("main").length, outside, lang: document.documentElement.lang };
    });
  const noSkips = (levels: number[]) => levels.every((level, index) => (index === 0 ? level === 1 : level <= levels[index - 1]! + 1));

  it("every main-window page starts at one level-one heading and never skips a level", async () => {
    const app = await env.open({
      answers: {
        app_bootstrap: [{ ok: bootstrap({ games, recentLaunches: launches }) }],
        player_sessions: [{ ok: [] }],
        skybox_read: [skyRead],
        fastflags_get_definitions: [{ ok: { revision: "r1", definitions: [] } }],
        performance_get_snapshot: [{ err: { code: "APPLICATION_STATE_UNAVAILABLE" } }],
      },
    });
    const { page } = app;
    await page.locator(".connection-text").waitFor();
    const entries = await page.locator(".nav-item").count();
    for (let index = 0; index < entries; index++) {
      await page.locator(".nav-item").nth(index).click();
      const shown = await page.locator(".page").getAttribute("data-page");
      const { levels, mains } = await structure(page);
      expect({ shown, ok: noSkips(levels), ones: levels.filter((level) => level === 1).length, mains }).toEqual({
        shown,
        ok: true,
        ones: 1,
        mains: 1,
      });
    }
  });

  it("the monitor has its main region and heading, everything inside a landmark, in the language of its preferences", async () => {
    const snapshot = {
      performance: {
        sampledAt: "2025-01-01T09:00:00Z",
        launcherStartedAtUnixMs: 1735722000000,
        launcherUptimeSeconds: 5,
        robloxState: "not_running",
        processCount: 0,
        robloxUptimeSeconds: null,
        physicalMemoryTotalBytes: 8589934592,
        cpuPercent: { value: null, status: "not_running", reason: null },
        gpuPercent: { value: null, status: "not_running", reason: null },
        memoryWorkingSetBytes: { value: null, status: "not_running", reason: null },
        memoryPrivateBytes: { value: null, status: "not_running", reason: null },
        memoryPercent: { value: null, status: "not_running", reason: null },
      },
      discord: { status: "disabled" },
      preferences: { locale: "en-US", theme: "dark", reducedMotion: false },
    };
    const app = await env.open({ fragment: "#monitor", answers: { performance_get_snapshot: [{ ok: snapshot }] } });
    const { page } = app;
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe("en");
    const { levels, mains, outside } = await structure(page);
    expect({ levels: levels.slice(0, 1), ok: noSkips(levels), mains, outside }).toEqual({ levels: [1], ok: true, mains: 1, outside: [] });
    expect(await page.getByRole("heading", { level: 1 }).innerText()).toBe("Qel\nPlay monitor");
    // The heading keeps the look of the brand block: only "Qel" is bold.
    expect(await page.locator(".monitor-brand > span").evaluate((e) => getComputedStyle(e).fontWeight)).toBe("400");
  });

  it("the key-viewer overlay is an English document with its main region and heading while it shows keys", async () => {
    const app = await env.open({
      fragment: "#keyviewer",
      answers: {
        keyviewer_read: [
          { ok: { settings: { enabled: true, mouse: false, keys: [87, 65], scale: 100, opacity: 90, x: 3, y: 75 }, active: true, pressed: [] } },
        ],
      },
    });
    const { page } = app;
    await page.locator(".key-layout").waitFor();
    const { levels, mains, outside, lang } = await structure(page);
    expect({ levels, mains, outside, lang }).toEqual({ levels: [1], mains: 1, outside: [], lang: "en" });
    // The heading is for assistive technology only: the overlay block paints the keys and nothing else.
    expect(await page.getByRole("heading", { level: 1 }).boundingBox()).toMatchObject({ width: 1, height: 1 });
  });
});
