import { afterAll, afterEach, beforeAll, expect } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openApp, startServer, type AppPage, type StaticServer } from "./harness";

/** One server and browser per test file; every page opened is checked for policy violations and errors. */
export function useBrowser() {
  let server: StaticServer;
  let browser: Browser;
  const open: AppPage[] = [];
  const unchecked: AppPage[] = [];
  beforeAll(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    for (const app of unchecked.splice(0)) await app.close();
    for (const app of open.splice(0)) {
      const problems = await app.problems();
      await app.close();
      expect(problems).toEqual([]);
    }
  });
  return {
    async open(options: Parameters<typeof openApp>[2] = {}) {
      const app = await openApp(browser, server, options);
      open.push(app);
      return app;
    },
    /** A page whose problems the test reads itself; it is closed after the test without being checked. */
    async openUnchecked(options: Parameters<typeof openApp>[2] = {}) {
      const app = await openApp(browser, server, options);
      unchecked.push(app);
      return app;
    },
    server: () => server,
  };
}
