import { describe, expect, it } from "vitest";
import { bootstrap, defaultSettingsFixture } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

const english = { ...defaultSettingsFixture, locale: "en-US" };

const policy = {
  revision: "2026-01-rev3",
  definitions: [
    { name: "FFlagDebugGraphicsPreferVulkan", valueType: "boolean", category: "rendering", description: "Prefer the Vulkan renderer." },
    { name: "DFIntTaskSchedulerTargetFps", valueType: "integer", category: "performance", description: "Frame-rate target." },
    { name: "FFlagHandleAltEnterFullscreenManually", valueType: "boolean", category: "window", description: "Alt+Enter handling." },
  ],
};

async function openFlags(answers: Record<string, unknown[]>, settings: unknown = defaultSettingsFixture, desktop = true) {
  const app = await env.open({
    desktop,
    answers: { app_bootstrap: [{ ok: bootstrap({ settings }) }], ...(answers as Record<string, never[]>) },
  });
  await app.page.getByRole("button", { name: "FastFlags", exact: true }).click();
  return app;
}

describe("FastFlags page", () => {
  it("lists the allowlist, filters it by name ignoring case, and keeps the count of all definitions", async () => {
    const app = await openFlags({ fastflags_get_definitions: [{ ok: policy }] }, english);
    const { page } = app;
    const items = page.locator(".flag-item code");
    await expect.poll(() => items.allInnerTexts()).toEqual(policy.definitions.map((d) => d.name));
    expect(await page.locator(".panel-badge").innerText()).toBe("3");
    expect(await page.locator(".revision-line").innerText()).toBe("Policy revision: 2026-01-rev3");
    expect(await page.locator(".flag-item").first().innerText()).toContain("boolean");

    const search = page.getByRole("searchbox", { name: "Search allowed flags" });
    expect(await search.getAttribute("placeholder")).toBe("Search flags");
    await search.fill("fflag");
    expect(await items.allInnerTexts()).toEqual(["FFlagDebugGraphicsPreferVulkan", "FFlagHandleAltEnterFullscreenManually"]);
    await search.fill("TARGETfps");
    expect(await items.allInnerTexts()).toEqual(["DFIntTaskSchedulerTargetFps"]);
    await search.fill("nothing-like-this");
    expect(await items.count()).toBe(0);
    expect(await page.locator(".empty-state").innerText()).toContain("Allowlist unavailable");
    expect(await page.locator(".empty-state").innerText()).toContain("Check your search or diagnostics status.");
    expect(await page.locator(".panel-badge").innerText()).toBe("3");

    // A new visit loads the list again.
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await page.getByRole("button", { name: "FastFlags", exact: true }).click();
    await expect.poll(() => items.count()).toBe(3);
    expect(await app.commands()).toEqual(["app_bootstrap", "fastflags_get_definitions", "fastflags_get_definitions"]);
  });

  it("validates the text exactly as typed and shows the count, or the native refusal in the error bar", async () => {
    const app = await openFlags({
      fastflags_get_definitions: [{ ok: policy }],
      fastflags_validate: [
        { ok: { count: 0 } },
        { err: { code: "INVALID_FASTFLAGS_JSON" } },
        { err: { code: "FASTFLAG_NOT_ALLOWED", details: { field: "FFlagUnknown" } } },
        { hold: "slow" },
      ],
    });
    const { page } = app;
    const editor = page.locator("#flags-json");
    const result = page.locator("[data-flags-result]");
    const error = page.locator(".feedback-error .feedback-text");
    const validate = page.getByRole("button", { name: "검증하기" });
    expect(await editor.inputValue()).toBe("{}");
    expect(await page.getByRole("button", { name: "Player에 적용" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Player에 적용" }).getAttribute("title")).toBe(
      "첫 스프린트에는 설정 적용 기능이 포함되지 않습니다.",
    );

    await validate.click();
    await expect.poll(() => result.innerText()).toBe("0개 설정의 검증을 통과했습니다. 파일은 변경되지 않았습니다.");
    // Editing hides the success line at once.
    await editor.press("End");
    await editor.pressSequentially(" ");
    expect(await result.count()).toBe(0);

    await editor.fill('{"a": true,}');
    await validate.click();
    await expect.poll(() => error.innerText()).toBe("유효한 JSON 객체를 입력해 주세요. 키와 값은 허용 목록 검사를 거칩니다.");
    expect(await result.count()).toBe(0);

    await editor.fill(' {"FFlagUnknown": 1} ');
    await validate.click();
    await expect.poll(() => error.innerText()).toBe("“FFlagUnknown”는 현재 허용 목록에 없습니다. 해당 항목을 제거해 주세요.");

    await validate.click();
    await app.waitHeld("slow");
    expect(await editor.isDisabled()).toBe(true);
    expect(await validate.isDisabled()).toBe(true);
    await app.release("slow", { ok: { count: 1 } });
    await expect.poll(() => result.innerText()).toBe("1개 설정의 검증을 통과했습니다. 파일은 변경되지 않았습니다.");
    expect(await editor.isDisabled()).toBe(false);

    const sent = (await app.calls()).filter((call) => call.command === "fastflags_validate").map((call) => call.args);
    expect(sent).toEqual([{ json: "{}" }, { json: '{"a": true,}' }, { json: ' {"FFlagUnknown": 1} ' }, { json: ' {"FFlagUnknown": 1} ' }]);
  });

  it("limits the editor to 16384 UTF-16 units and leaves the UTF-8 byte limit to the native side", async () => {
    const app = await openFlags({
      fastflags_get_definitions: [{ ok: policy }],
      fastflags_validate: [{ err: { code: "FASTFLAGS_TOO_LARGE" } }],
    }, english);
    const { page } = app;
    const editor = page.locator("#flags-json");
    // 16383 ASCII characters and one two-byte character: 16384 units, 16385 bytes.
    const text = `"${"a".repeat(16381)}é"`;
    await editor.fill(text + "more");
    expect((await editor.inputValue()).length).toBe(16384);
    await editor.fill(text);
    await page.getByRole("button", { name: "Validate" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "JSON input must be no larger than 16 KiB in UTF-8.",
    );
    const sent = (await app.calls()).find((call) => call.command === "fastflags_validate")!.args as { json: string };
    expect(sent.json.length).toBe(16383 + 1);
    expect(new TextEncoder().encode(sent.json).length).toBe(16385);
  });

  it("a failed allowlist fetch shows the alert line and the empty state, never the error bar", async () => {
    const app = await openFlags({ fastflags_get_definitions: [{ err: { code: "APPLICATION_STATE_UNAVAILABLE" } }] }, english);
    const { page } = app;
    await expect.poll(() => page.locator("p[role=alert]").innerText()).toBe("Could not load the allowlist. Check diagnostics.");
    expect(await page.locator(".feedback-error").count()).toBe(0);
    expect(await page.locator(".panel-badge").innerText()).toBe("—");
    expect(await page.locator(".empty-state h3").innerText()).toBe("Allowlist unavailable");
  });

  it("in the preview loads nothing and refuses validation with the desktop-only text", async () => {
    const app = await openFlags({}, defaultSettingsFixture, false);
    const { page } = app;
    expect(await page.locator(".panel-badge").innerText()).toBe("—");
    expect(await page.locator(".empty-state p").innerText()).toBe("데스크톱 앱에서 검증된 목록을 확인하세요.");
    await page.getByRole("button", { name: "검증하기" }).click();
    await expect.poll(() => page.locator(".feedback-error .feedback-text").innerText()).toBe(
      "이 작업은 Windows용 Qel 데스크톱 앱에서 사용할 수 있습니다.",
    );
    expect(await app.commands()).toEqual([]);
  });
});
