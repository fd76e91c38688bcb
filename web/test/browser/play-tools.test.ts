import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture, type AppPage } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const english = { ...defaultSettingsFixture, locale: "en-US" };
const keyviewerOf = (settings: typeof defaultSettingsFixture, change: Record<string, unknown>) => ({
  ...settings,
  tools: { ...settings.tools, keyviewer: { ...settings.tools.keyviewer, ...change } },
});

/** Opens the Input assistance page, where the panel stands alone. */
async function openTools(answers: Record<string, unknown[]>, settings: unknown = defaultSettingsFixture, desktop = true) {
  const app = await env.open({
    desktop,
    answers: {
      app_bootstrap: [{ ok: bootstrap({ settings }) }],
      skybox_read: [{ ok: { faces: [null, null, null, null, null, null], applied: false, scope: "default_sky_only_not_all_experiences" } }],
      ...(answers as Record<string, never[]>),
    },
  });
  const name = (settings as { locale: string }).locale === "en-US" ? "Input assistance" : "입력 보조";
  await app.page.getByRole("button", { name, exact: true }).click();
  return app;
}

const tileTexts = async (app: AppPage) => (await app.page.locator(".key-editor .key-tile").allInnerTexts()).map((text) => text.trim());
const tile = (app: AppPage, slot: number) => app.page.locator(".key-editor .key-tile").nth(slot);
const sentSettings = async (app: AppPage) =>
  (await app.calls()).filter((call) => call.command === "app_update_settings").map((call) => (call.args as { settings: typeof defaultSettingsFixture }).settings);
const echo = (settings: unknown) => ({ ok: settings });

describe("key capture", () => {
  it("assigns Tab, Escape and letters, keeps capturing on unsupported keys, and saves the whole record", async () => {
    const app = await openTools({}, english);
    const { page } = app;
    await expect.poll(() => tileTexts(app)).toEqual(["Q", "W", "E", "R", "SHIFT", "A", "S", "D", "F", "CTRL", ""]);
    expect(await tile(app, 10).getAttribute("aria-label")).toBe("키 지정 11: SPACE");

    await tile(app, 0).click();
    expect(await tile(app, 0).innerText()).toBe("…");
    await page.keyboard.press("Tab");
    expect(await tile(app, 0).innerText()).toBe("TAB");
    // Tab was taken by the tile, not used to move the focus.
    expect(await page.evaluate(() => document.activeElement === document.querySelector(".key-editor .key-tile"))).toBe(true);

    await tile(app, 1).click();
    await page.keyboard.press("Escape");
    expect(await tile(app, 1).innerText()).toBe("ESC");

    await tile(app, 2).click();
    for (const code of ["F13", "NumpadAdd", "NumpadMultiply", "Pause"]) {
      // Not every keyboard has these keys: the event the browser would send stands in for them.
      await tile(app, 2).dispatchEvent("keydown", { code, key: code, bubbles: true, cancelable: true });
      expect(await tile(app, 2).innerText()).toBe("…");
      expect(await page.locator("[data-tools-message]").innerText()).toBe("This key is not supported.");
    }
    await page.keyboard.press("KeyZ");
    expect(await tile(app, 2).innerText()).toBe("Z");
    // A key press on a tile that is not capturing changes nothing.
    await page.keyboard.press("KeyX");
    expect(await tile(app, 2).innerText()).toBe("Z");

    await app.answer("app_update_settings", [echo(keyviewerOf(english, { keys: [9, 27, 90, 82, 16, 65, 83, 68, 70, 17, 32] }))]);
    await page.getByRole("button", { name: "Save play tool settings" }).click();
    await expect.poll(() => sentSettings(app)).toEqual([keyviewerOf(english, { keys: [9, 27, 90, 82, 16, 65, 83, 68, 70, 17, 32] })]);
    await expect.poll(() => page.locator("[data-tools-message]").count()).toBe(0);
    expect(await page.locator(".feedback-success .feedback-text").innerText()).toBe("Settings saved.");
  });

  it("refuses a repeated key before sending", async () => {
    const app = await openTools({});
    const { page } = app;
    await tile(app, 1).click();
    await page.keyboard.press("KeyQ");
    expect((await tileTexts(app)).slice(0, 2)).toEqual(["Q", "Q"]);
    await page.getByRole("button", { name: "플레이 도구 설정 저장" }).click();
    expect(await page.locator("[data-tools-message]").innerText()).toBe("같은 키는 한 번만 지정해 주세요.");
    expect(await app.commands()).not.toContain("app_update_settings");
  });

  it("Ctrl+K on a capturing tile assigns Ctrl and stays in the editor; elsewhere it still opens the library", async () => {
    const app = await openTools({});
    const { page } = app;
    await tile(app, 0).click();
    await page.keyboard.press("Control+KeyK");
    expect(await tile(app, 0).innerText()).toBe("CTRL");
    expect(await page.locator(".page").getAttribute("data-page")).toBe("accessibility");
    await page.locator("h1").click();
    await page.keyboard.press("Control+KeyK");
    await expect.poll(() => page.locator(".page").getAttribute("data-page")).toBe("library");
  });
});

describe("key list", () => {
  it("adds the first free letter up to 20 keys, removes down to one, and default keys keep mouse, size, opacity and place", async () => {
    const custom = keyviewerOf(defaultSettingsFixture, { keys: [65, 66, 68], mouse: true, scale: 140, opacity: 40, x: 90, y: 10, enabled: true });
    const app = await openTools({}, custom);
    const { page } = app;
    const add = page.getByRole("button", { name: "키 추가" });
    await expect.poll(() => tileTexts(app)).toEqual(["A", "B", "D"]);
    expect(await page.locator(".key-editor .mouse-row > *").allInnerTexts()).toEqual(["LMB", "MMB", "RMB"]);

    await add.click();
    // The new slot, C, is capturing and takes a key once focused.
    expect(await tile(app, 3).innerText()).toBe("…");
    await tile(app, 3).focus();
    await page.keyboard.press("Digit7");
    expect(await tileTexts(app)).toEqual(["A", "B", "D", "7"]);
    for (let count = 4; count < 20; count++) await add.click();
    const twenty = await tileTexts(app);
    expect(twenty).toHaveLength(20);
    expect(twenty.slice(4, 7)).toEqual(["C", "E", "F"]);
    expect(await add.isDisabled()).toBe(true);
    // Rows of 4, 5, 5, 5 and 1 would follow with 21; with 20 they are 4, 5, 5, 5, 1.
    expect(await page.locator(".key-editor .key-row:not(.mouse-row)").evaluateAll((rows) => rows.map((row) => row.children.length))).toEqual([4, 5, 5, 5, 1]);

    while ((await tileTexts(app)).length > 1) await page.getByRole("button", { name: "키 삭제 1", exact: true }).click();
    expect(await page.locator(".key-remove").count()).toBe(0);
    expect(await add.isDisabled()).toBe(false);

    await page.getByRole("button", { name: "기본 키" }).click();
    expect(await tileTexts(app)).toEqual(["Q", "W", "E", "R", "SHIFT", "A", "S", "D", "F", "CTRL", ""]);
    await app.answer("app_update_settings", [echo(custom)]);
    await page.getByRole("button", { name: "플레이 도구 설정 저장" }).click();
    await expect.poll(() => sentSettings(app)).toEqual([
      keyviewerOf(custom, { keys: [81, 87, 69, 82, 16, 65, 83, 68, 70, 17, 32] }),
    ]);
  });

  it("sliders keep to their ranges in whole steps", async () => {
    const app = await openTools({}, english);
    const { page } = app;
    const expected = { scale: [60, 150], opacity: [30, 100], x: [0, 100], y: [0, 100] };
    for (const [name, [min, max]] of Object.entries(expected)) {
      const slider = page.getByRole("slider", { name, exact: true });
      expect([await slider.getAttribute("min"), await slider.getAttribute("max"), await slider.getAttribute("step")]).toEqual([String(min), String(max), "1"]);
    }
    await page.getByRole("slider", { name: "scale", exact: true }).fill("150");
    await page.getByRole("slider", { name: "opacity", exact: true }).fill("30");
    await page.getByRole("slider", { name: "x", exact: true }).fill("0");
    await page.getByRole("slider", { name: "y", exact: true }).fill("100");
    expect(await page.locator(".slider-field").allInnerTexts()).toEqual(["Size\n150%", "Opacity\n30%", "Horizontal position\n0%", "Vertical position\n100%"]);
    // The browser keeps a range input inside its bounds.
    await page.getByRole("slider", { name: "scale", exact: true }).evaluate((input: HTMLInputElement) => {
      input.value = "400";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await app.answer("app_update_settings", [echo(english)]);
    await page.getByRole("button", { name: "Save play tool settings" }).click();
    await expect.poll(async () => (await sentSettings(app)).map((s) => s.tools.keyviewer)).toEqual([
      { ...english.tools.keyviewer, scale: 150, opacity: 30, x: 0, y: 100 },
    ]);
  });

  it("the working copy starts over whenever the shell takes a record from the native side", async () => {
    const fromNative = keyviewerOf({ ...defaultSettingsFixture, theme: "light" }, { keys: [87, 65, 83, 68] });
    const app = await openTools({ app_update_settings: [echo(fromNative)] });
    const { page } = app;
    await page.getByRole("button", { name: "키 삭제 1", exact: true }).click();
    expect(await tileTexts(app)).toHaveLength(10);
    // An unrelated save elsewhere: the panel shows the stored keys, its unsaved edit is gone.
    await page.getByRole("button", { name: "설정", exact: true }).click();
    await page.getByRole("button", { name: "라이트" }).click();
    await expect.poll(() => tileTexts(app)).toEqual(["W", "A", "S", "D"]);
  });
});

describe("optimisation", () => {
  it("saves optimize = !restore after an outcome, nothing for not_created_yet, and shows refusals", async () => {
    const start = keyviewerOf(english, { keys: [87, 65, 83, 68] });
    const app = await openTools(
      {
        optimization_change: [
          { ok: "not_created_yet" },
          { ok: "restored" },
          { ok: "applied" },
          { err: { code: "CLOSE_ROBLOX_FIRST" } },
          { err: { code: "SOMETHING_NEW" } },
        ],
        app_update_settings: [echo({ ...start, tools: { ...start.tools, optimize: false } }), echo(start)],
      },
      start,
    );
    const { page } = app;
    const message = page.locator("[data-tools-message]");
    const apply = page.getByRole("button", { name: "Apply optimization now" });
    const restore = page.getByRole("button", { name: "Restore previous values" });
    await apply.click();
    await expect.poll(() => message.innerText()).toBe("Run Roblox once; optimization will apply on the next launch.");
    expect(await app.commands()).not.toContain("app_update_settings");

    // An unsaved key edit travels with the save that follows the command.
    await page.getByRole("button", { name: "키 삭제 4", exact: true }).click();
    await restore.click();
    await expect.poll(() => message.innerText()).toBe("Previous graphics and FPS values restored.");
    await apply.click();
    await expect.poll(() => message.innerText()).toBe("Saved a 240 FPS cap and graphics quality 1 for the next Roblox launch.");
    expect((await sentSettings(app)).map((s) => [s.tools.optimize, s.tools.keyviewer.keys])).toEqual([
      [false, [87, 65, 83]],
      [true, [87, 65, 83, 68]],
    ]);
    await restore.click();
    await expect.poll(() => message.innerText()).toBe("Close Roblox first, then retry.");
    await apply.click();
    await expect.poll(() => message.innerText()).not.toBe("Close Roblox first, then retry.");
    expect((await app.calls()).filter((c) => c.command === "optimization_change").map((c) => c.args)).toEqual([
      { restore: false },
      { restore: true },
      { restore: false },
      { restore: true },
      { restore: false },
    ]);
    expect(await sentSettings(app)).toHaveLength(2);
  });

  it("disables the three buttons while a command runs", async () => {
    const app = await openTools({ optimization_change: [{ hold: "opt" }] });
    const { page } = app;
    const buttons = ["지금 최적화 적용", "이전 값 복원", "플레이 도구 설정 저장"].map((name) => page.getByRole("button", { name }));
    await buttons[0]!.click();
    await app.waitHeld("opt");
    for (const button of buttons) expect(await button.isDisabled()).toBe(true);
    await app.release("opt", { err: { code: "ROBLOX_SETTINGS_FORMAT_CHANGED" } });
    await expect.poll(() => buttons[0]!.isDisabled()).toBe(false);
    expect(await page.locator("[data-tools-message]").innerText()).not.toBe("");
  });

  it("in the preview sends nothing and shows the preview texts", async () => {
    // The preview has no bootstrap: it speaks Korean.
    const app = await openTools({}, defaultSettingsFixture, false);
    const { page } = app;
    await page.getByRole("button", { name: "지금 최적화 적용" }).click();
    expect(await page.locator("[data-tools-message]").innerText()).toBe("데스크톱 앱에서 Roblox 설정을 변경할 수 있습니다.");
    await page.getByRole("button", { name: "이전 값 복원" }).click();
    expect(await page.locator("[data-tools-message]").innerText()).toBe("데스크톱 앱에서 Roblox 설정을 변경할 수 있습니다.");
    for (const face of ["up", "dn", "lf"]) {
      await page.locator(`.sky-face[data-face="${face}"]`).click();
      expect(await page.locator("[data-sky-message]").innerText()).toBe("사진 선택·적용은 데스크톱 앱에서 사용할 수 있습니다.");
    }
    expect(await app.commands()).toEqual([]);
  });
});

const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const sky = (faces: (string | null)[], applied = false) => ({ faces, applied, scope: "default_sky_only_not_all_experiences" });
const five = [png, png, png, png, png, null];

describe("sky panel", () => {
  it("reads the state, picks faces, applies and restores, and shows the sky errors", async () => {
    const app = await openTools(
      {
        skybox_read: [{ ok: sky([png, "data:image/jpeg;base64,AAAA", png, png, png, null]) }],
        skybox_pick: [{ ok: sky(five) }, { ok: null }, { err: { code: "SKY_IMAGE_TOO_LARGE" } }, { ok: sky([...five.slice(0, 5), png]) }],
        skybox_change: [{ err: { code: "CLOSE_ROBLOX_FIRST" } }, { ok: sky([png, png, png, png, png, png], true) }, { ok: sky([png, png, png, png, png, png], false) }],
      },
      english,
    );
    const { page } = app;
    const faces = page.locator(".sky-face");
    const message = page.locator("[data-sky-message]");
    const apply = page.getByRole("button", { name: "Apply to default sky" });
    const restore = page.getByRole("button", { name: "Restore original sky" });
    await expect.poll(() => page.locator(".sky-face img").count()).toBe(4);
    expect(await faces.evaluateAll((all) => all.map((face) => face.getAttribute("data-face")))).toEqual(["up", "dn", "ft", "bk", "rt", "lf"]);
    // Only a PNG data address becomes an image; the JPEG one shows as empty.
    expect(await faces.nth(1).innerText()).toBe("Bottom\nChoose image");
    expect(await faces.nth(0).locator("img").getAttribute("alt")).toBe("Top");
    expect(await faces.nth(0).innerText()).toBe("Top\nChange image");
    expect(await apply.isDisabled()).toBe(true);
    expect(await restore.isDisabled()).toBe(true);

    await faces.nth(1).click();
    await expect.poll(() => message.innerText()).toBe("Image saved locally. Choose all six faces before applying.");
    expect(await page.locator(".sky-face img").count()).toBe(5);
    await faces.nth(5).click();
    await expect.poll(() => message.count()).toBe(0);
    expect(await page.locator(".sky-face img").count()).toBe(5);
    await faces.nth(5).click();
    await expect.poll(() => message.innerText()).toBe("Images must be 8 MiB or smaller.");
    await faces.nth(5).click();
    await expect.poll(() => apply.isDisabled()).toBe(false);

    await apply.click();
    await expect.poll(() => message.innerText()).toBe("Close Roblox first, then retry.");
    expect(await restore.isDisabled()).toBe(true);
    await apply.click();
    await expect.poll(() => message.innerText()).toBe("Default sky files replaced. Check the next launch; not all experiences are affected.");
    expect(await restore.isDisabled()).toBe(false);
    await restore.click();
    await expect.poll(() => message.innerText()).toBe("Original sky textures restored.");
    expect(await restore.isDisabled()).toBe(true);
    expect((await app.calls()).filter((c) => c.command.startsWith("skybox_")).map((c) => [c.command, c.args])).toEqual([
      ["skybox_read", {}],
      ["skybox_pick", { face: "dn" }],
      ["skybox_pick", { face: "lf" }],
      ["skybox_pick", { face: "lf" }],
      ["skybox_pick", { face: "lf" }],
      ["skybox_change", { restore: false }],
      ["skybox_change", { restore: false }],
      ["skybox_change", { restore: true }],
    ]);
  });

  it("is busy during a command, reads again when the language changes, and a failed read leaves the faces empty", async () => {
    const app = await openTools({
      skybox_read: [{ err: { code: "SKY_FILE_UNAVAILABLE" } }, { ok: sky([png, png, png, png, png, png], true) }],
      skybox_pick: [{ hold: "pick" }],
      app_update_settings: [echo(english)],
    });
    const { page } = app;
    await expect.poll(() => page.locator("[data-sky-message]").innerText()).toBe("하늘 설정을 읽지 못했습니다.");
    expect(await page.locator(".sky-face img").count()).toBe(0);
    expect(await page.getByRole("button", { name: "기본 하늘에 적용" }).isDisabled()).toBe(true);

    await page.locator('.sky-face[data-face="up"]').click();
    await app.waitHeld("pick");
    expect(await page.locator(".sky-face").evaluateAll((all) => all.map((face) => face.getAttribute("aria-disabled") === "true"))).toEqual(Array(6).fill(true));
    await app.release("pick", { ok: null });
    await expect.poll(() => page.locator('.sky-face[data-face="up"]').isDisabled()).toBe(false);

    await page.getByRole("button", { name: "설정", exact: true }).click();
    await page.locator("select").first().selectOption("en-US");
    await expect.poll(() => page.locator(".sky-face img").count()).toBe(6);
    expect(await page.getByRole("button", { name: "Restore original sky" }).isDisabled()).toBe(false);
    expect((await app.commands()).filter((c) => c === "skybox_read")).toHaveLength(3);
  });
});

describe("key editor messages", () => {
  it("an unsupported key is reported in a message box right under the grid", async () => {
    const app = await openTools({}, english);
    const { page } = app;
    await tile(app, 2).click();
    await tile(app, 2).dispatchEvent("keydown", { code: "F13", key: "F13", bubbles: true, cancelable: true });
    const message = page.locator("[data-tools-message]");
    expect(await message.innerText()).toBe("This key is not supported.");
    const plate = (await page.locator(".key-editor").boundingBox())!;
    const box = (await message.boundingBox())!;
    expect(box.y - (plate.y + plate.height)).toBeCloseTo(12, 0);
    expect(
      await message.evaluate((element) => {
        const style = getComputedStyle(element);
        return [style.backgroundColor, style.borderTopWidth, style.borderTopColor, style.borderTopLeftRadius, style.fontSize];
      }),
    ).toEqual(["rgb(23, 28, 37)", "1px", "rgb(52, 62, 77)", "9px", "12px"]);
  });

  it("a refused save marks both clashing tiles, names the reason on them and takes the focus to the first", async () => {
    const app = await openTools({});
    const { page } = app;
    await tile(app, 4).click();
    await page.keyboard.press("KeyW");
    const marked = () => page.locator(".key-editor .key-tile.repeated").evaluateAll((tiles) => tiles.map((element) => element.getAttribute("data-code")));
    // Marked as soon as the list holds the same key twice.
    expect(await marked()).toEqual(["87", "87"]);

    await page.getByRole("button", { name: "플레이 도구 설정 저장" }).click();
    const message = page.locator("[data-tools-message]");
    expect(await message.innerText()).toBe("같은 키는 한 번만 지정해 주세요.");
    const id = await message.getAttribute("id");
    expect(id).toBeTruthy();
    expect(await page.locator(".key-editor .key-tile.repeated").evaluateAll((tiles) => tiles.map((element) => element.getAttribute("aria-describedby")))).toEqual([id, id]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("키 지정 2: W");
    // The message stands under the grid, not under the buttons far below it.
    // Measured in one go: the focus move may still be scrolling the page.
    const gap = await page.evaluate(
      () => document.querySelector("[data-tools-message]")!.getBoundingClientRect().top - document.querySelector(".key-editor")!.getBoundingClientRect().bottom,
    );
    expect(gap).toBeCloseTo(12, 0);
    expect(await app.commands()).not.toContain("app_update_settings");

    // Another message in its place no longer describes the tiles, which stay marked.
    await tile(app, 4).click();
    await tile(app, 4).dispatchEvent("keydown", { code: "F13", key: "F13", bubbles: true, cancelable: true });
    expect(await message.innerText()).toBe("이 키는 지원하지 않습니다.");
    expect(await marked()).toEqual(["87", "87"]);
    expect(await page.locator(".key-editor .key-tile[aria-describedby]").count()).toBe(0);

    // Another key for one of them ends the clash; the optimisation's own message shows under its buttons.
    await page.keyboard.press("ShiftLeft");
    expect(await marked()).toEqual([]);
    await app.answer("optimization_change", [{ ok: "not_created_yet" }]);
    await page.getByRole("button", { name: "지금 최적화 적용" }).click();
    await expect.poll(() => message.innerText()).toBe("Roblox를 한 번 실행하면 다음 실행부터 기본 최적화를 적용합니다.");
    const below = await page.evaluate(
      () =>
        document.querySelector("[data-tools-message]")!.getBoundingClientRect().top -
        document.querySelector(".play-tools .button.primary")!.getBoundingClientRect().bottom,
    );
    expect(below).toBeGreaterThan(0);
    expect(await page.locator(".key-editor .key-tile[aria-describedby]").count()).toBe(0);
  });
});

describe("look", () => {
  const styleOf = (app: AppPage, selector: string, properties: string[]) =>
    app.page.locator(selector).first().evaluate((element, names) => names.map((name) => getComputedStyle(element).getPropertyValue(name)), properties);

  it.each(["dark", "light"])("in the %s theme the key grid sits centred on its near-black plate", async (theme) => {
    const app = await openTools({}, { ...defaultSettingsFixture, theme, tools: { ...defaultSettingsFixture.tools, keyviewer: { ...defaultSettingsFixture.tools.keyviewer, mouse: true } } });
    expect(await styleOf(app, ".key-editor", ["background-color", "border-top-left-radius", "padding-left", "padding-top"])).toEqual([
      "rgb(8, 9, 12)",
      "16px",
      "26px",
      "26px",
    ]);
    const plate = (await app.page.locator(".key-editor").boundingBox())!;
    const grid = (await app.page.locator(".key-editor .key-layout").boundingBox())!;
    expect(grid.x - plate.x).toBeCloseTo(plate.x + plate.width - (grid.x + grid.width), 0);
    expect(grid.x).toBeGreaterThanOrEqual(plate.x + 26);
    expect(grid.y + grid.height).toBeLessThanOrEqual(plate.y + plate.height - 26);
  });

  it("badges, sliders and sky faces take the panel's sizes and colours", async () => {
    const app = await openTools({});
    const { page } = app;
    for (const [text, index] of [["ROBLOX ONLY", 0], ["EXPERIMENTAL", 1]] as const) {
      const badge = page.locator(".play-tools .panel-badge .outline-badge").nth(index);
      expect(await badge.innerText()).toBe(text);
      expect(await badge.evaluate((element) => [getComputedStyle(element).borderTopWidth, getComputedStyle(element).borderTopLeftRadius, getComputedStyle(element).fontSize])).toEqual([
        "1px",
        "4px",
        "8px",
      ]);
    }
    expect(await styleOf(app, ".slider-grid", ["row-gap", "column-gap"])).toEqual(["20px", "30px"]);
    expect(await styleOf(app, ".slider-field input[type=range]", ["accent-color"])).toEqual(["rgb(115, 165, 255)"]);
    expect(await styleOf(app, ".sky-grid", ["row-gap", "column-gap"])).toEqual(["14px", "14px"]);
    expect(await styleOf(app, ".sky-face", ["background-color", "border-top-left-radius"])).toEqual(["rgb(17, 21, 28)", "12px"]);
    expect(await styleOf(app, ".sky-face .sky-placeholder", ["height", "background-color"])).toEqual(["125px", "rgb(23, 28, 37)"]);
    expect(await styleOf(app, ".sky-panel .warning-note", ["font-size", "color"])).toEqual(["13px", "rgb(255, 209, 102)"]);
  });

  it("notes under check boxes read at the 12 px of the descriptions around them", async () => {
    const app = await openTools({});
    const sizes = await app.page
      .locator(".play-tools .checkbox-row .muted, .play-tools .tools-description")
      .evaluateAll((elements) => elements.map((element) => getComputedStyle(element).fontSize));
    expect(sizes.length).toBeGreaterThan(4);
    expect(new Set(sizes)).toEqual(new Set(["12px"]));
  });
});

describe("check boxes", () => {
  it.each([
    ["dark", "rgb(17, 21, 28)", "rgb(52, 62, 77)", "rgb(110, 168, 254)"],
    ["light", "rgb(255, 255, 255)", "rgb(201, 208, 218)", "rgb(36, 87, 214)"],
  ])("are drawn by the page in the %s theme's colours, not left to the engine's light ones", async (theme, surface, border, accent) => {
    const app = await openTools({}, { ...defaultSettingsFixture, theme });
    const boxes = app.page.locator(".play-tools .checkbox-row input[type=checkbox]");
    const look = (index: number) =>
      boxes.nth(index).evaluate((element) => {
        const style = getComputedStyle(element);
        return { appearance: style.appearance, background: style.backgroundColor, border: style.borderTopColor, mark: style.backgroundImage !== "none", size: style.width };
      });
    // The first (Enable key viewer) starts unchecked, the optimisation's starts checked.
    expect(await look(0)).toEqual({ appearance: "none", background: surface, border, mark: false, size: "16px" });
    expect(await look(2)).toEqual({ appearance: "none", background: accent, border: accent, mark: true, size: "16px" });
    expect(await app.page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe(theme);
  });
});
