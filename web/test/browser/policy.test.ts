import { readFileSync } from "node:fs";
import { join } from "node:path";
import { distMetaDir } from "../../scripts/build-paths.mjs";
import { describe, expect, it } from "vitest";
import { bootstrap } from "./harness";
import { useBrowser } from "./setup";

const env = useBrowser();

describe("content security policy", () => {
  it("the page is served with the stored policy plus exactly the script digest, and runs under it", async () => {
    const response = await fetch(`${env.server().origin}/`);
    const header = response.headers.get("content-security-policy") ?? "";
    const directives = Object.fromEntries(header.split("; ").map((part) => [part.split(" ")[0], part.split(" ").slice(1)]));
    expect(Object.keys(directives)).toHaveLength(9);
    expect(directives["script-src"]).toHaveLength(2);
    expect(directives["script-src"]![0]).toBe("'self'");
    expect(directives["script-src"]![1]).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(directives["style-src"]).toEqual(["'self'", "'unsafe-inline'"]);
    expect(directives["img-src"]).toEqual(["'self'", "data:"]);
    expect(directives["object-src"]).toEqual(["'none'"]);
    // The build step records the same digest for the desktop shell.
    const meta = JSON.parse(readFileSync(join(distMetaDir, "csp.json"), "utf8"));
    expect(meta.scriptDigests).toEqual([directives["script-src"]![1]]);
    expect(meta.indexHtmlPolicy).toBe(header);

    // Every page of the main window draws without a violation (checked after each test by the harness).
    const app = await env.open({ answers: { app_bootstrap: [{ ok: bootstrap() }] } });
    for (const name of ["홈", "라이브러리", "계정", "마켓플레이스", "아바타", "성능", "FastFlags", "입력 보조", "진단", "설정"]) {
      await app.page.getByRole("button", { name, exact: true }).click();
    }
    expect(await app.page.locator(".qel-logo").first().evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
  });

  it("the harness does see a violation (an inline script is refused)", async () => {
    const app = await env.openUnchecked({ desktop: false });
    await app.page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
    });
    await expect.poll(async () => (await app.problems()).some((problem) => problem.startsWith("csp: script-src"))).toBe(true);
    expect(await app.page.evaluate(() => (window as unknown as { inlineRan?: boolean }).inlineRan)).toBeUndefined();
  });
});
