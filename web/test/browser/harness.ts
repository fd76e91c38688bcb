// Serves the built front end on 127.0.0.1 the way the desktop shell does (same fallbacks, same policy header),
// drives the system Chromium against it, and stands in for the shell's bridge with a scripted stub.
import { createServer, type Server } from "node:http";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import names from "../../bridge-names.json";
import { distDir as dist, outRoot } from "../../scripts/build-paths.mjs";
import { policyHeader, readPolicy, scriptDigest } from "../../scripts/csp.mjs";

export const resultsDir = join(outRoot, "test-results");

const mediaTypes: Record<string, string> = { html: "text/html", js: "text/javascript", css: "text/css" };

export interface StaticServer {
  origin: string;
  policy: string;
  close(): Promise<void>;
}

export async function startServer(): Promise<StaticServer> {
  if (!existsSync(join(dist, "index.html"))) {
    throw new Error(`${dist} is missing: run \`npm run build\` before the browser tests`);
  }
  const files = new Map<string, Buffer>();
  files.set("/index.html", readFileSync(join(dist, "index.html")));
  for (const name of readdirSync(join(dist, "assets"))) files.set(`/assets/${name}`, readFileSync(join(dist, "assets", name)));
  const digests = [...files].filter(([key]) => key.endsWith(".js")).map(([, bytes]) => scriptDigest(bytes));
  const policy = policyHeader(readPolicy(), digests);

  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname).replace(/^\//, "") || "index.html";
    const key = [`/${path}`, `/${path}.html`, `/${path}/index.html`, "/index.html"].find((candidate) => files.has(candidate))!;
    const extension = key.slice(key.lastIndexOf(".") + 1);
    const headers: Record<string, string> = { "Content-Type": mediaTypes[extension] ?? "application/octet-stream", "Cache-Control": "no-store" };
    if (key.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    response.writeHead(200, headers);
    response.end(files.get(key));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    policy,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.QEL_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--lang=ko-KR"],
  });
}

/** One scripted answer of the stub: a value, a rejection, or a reply held until the test releases it. */
export type StubAnswer = { ok: unknown } | { err: unknown } | { hold: string };

export interface StubCall {
  command: string;
  args: unknown;
}

interface StubConfig {
  names: { invoke: string; desktopMarker: string };
  desktop: boolean;
  answers: Record<string, StubAnswer[]>;
}

// Runs in the page before its script. The last answer of a command's list is reused for every further call.
function installStub(config: StubConfig) {
  const w = window as unknown as Record<string, unknown>;
  const answers: Record<string, StubAnswer[]> = config.answers;
  const held = new Map<string, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>();
  const calls: StubCall[] = [];
  const violations: string[] = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  const invoke = (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    const list = answers[command];
    if (!list || list.length === 0) return Promise.reject(`stub: no answer for ${command}`);
    const answer = list.length > 1 ? list.shift()! : list[0]!;
    if ("hold" in answer) {
      return new Promise((resolve, reject) => held.set(answer.hold, { resolve, reject }));
    }
    const copy = (value: unknown) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
    return "ok" in answer ? Promise.resolve(copy(answer.ok)) : Promise.reject(copy(answer.err));
  };
  w.__stub = {
    calls,
    violations,
    answer(command: string, list: StubAnswer[]) {
      answers[command] = list;
    },
    release(name: string, answer: { ok: unknown } | { err: unknown }) {
      const pending = held.get(name);
      if (!pending) throw new Error(`nothing held as ${name}`);
      held.delete(name);
      if ("ok" in answer) pending.resolve(answer.ok);
      else pending.reject(answer.err);
    },
    isHeld: (name: string) => held.has(name),
  };
  // The entry point is always there so that a page that ignores the marker would be caught calling it.
  w[config.names.invoke] = invoke;
  if (config.desktop) w[config.names.desktopMarker] = true;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  calls(): Promise<StubCall[]>;
  commands(): Promise<string[]>;
  answer(command: string, list: StubAnswer[]): Promise<void>;
  release(name: string, answer: { ok: unknown } | { err: unknown }): Promise<void>;
  waitHeld(name: string): Promise<void>;
  /** Policy violations and console errors seen so far. */
  problems(): Promise<string[]>;
  close(): Promise<void>;
}

export async function openApp(
  browser: Browser,
  server: StaticServer,
  options: {
    desktop?: boolean;
    answers?: Record<string, StubAnswer[]>;
    fragment?: string;
    viewport?: { width: number; height: number };
    /** Runs before the page loads (fake clock, extra init scripts). */
    beforeLoad?: (page: Page) => Promise<void>;
  } = {},
): Promise<AppPage> {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1320, height: 860 }, locale: "ko-KR" });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => errors.push(`pageerror: ${error.message}`));
  const config: StubConfig = { names, desktop: options.desktop ?? true, answers: options.answers ?? {} };
  await page.addInitScript(installStub, config);
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(`${server.origin}/index.html${options.fragment ?? ""}`);
  return {
    page,
    context,
    calls: () => page.evaluate(() => (window as unknown as { __stub: { calls: StubCall[] } }).__stub.calls),
    commands: async () =>
      (await page.evaluate(() => (window as unknown as { __stub: { calls: StubCall[] } }).__stub.calls)).map((call) => call.command),
    answer: (command, list) =>
      page.evaluate(([c, l]) => (window as unknown as { __stub: { answer: (c: string, l: unknown) => void } }).__stub.answer(c, l), [
        command,
        list,
      ] as const),
    release: (name, answer) =>
      page.evaluate(([n, a]) => (window as unknown as { __stub: { release: (n: string, a: unknown) => void } }).__stub.release(n, a), [
        name,
        answer,
      ] as const),
    waitHeld: async (name) => {
      await page.waitForFunction((n) => (window as unknown as { __stub: { isHeld: (n: string) => boolean } }).__stub.isHeld(n), name);
    },
    problems: async () => {
      const violations = await page.evaluate(() => (window as unknown as { __stub: { violations: string[] } }).__stub.violations);
      return [...violations.map((v) => `csp: ${v}`), ...errors];
    },
    close: () => context.close(),
  };
}

// ---- fixtures ----

export const defaultSettingsFixture = {
  schemaVersion: 3,
  locale: "ko-KR",
  theme: "dark",
  reducedMotion: false,
  monitorAutoOpen: true,
  discord: { enabled: false, clientId: "" },
  tools: {
    keyviewer: { enabled: false, mouse: false, keys: [81, 87, 69, 82, 16, 65, 83, 68, 70, 17, 32], scale: 100, opacity: 90, x: 3, y: 75 },
    optimize: true,
    profiles: [],
  },
};

export const features = [
  ["localLibrary", "supported", "LOCAL_STORAGE_IMPLEMENTED"],
  ["settings", "supported", "VERSIONED_SETTINGS_WITH_RECOVERY"],
  ["officialLaunch", "conditional", "REAL_SERVICE_VERIFICATION_REQUIRED"],
  ["fastFlagsValidation", "supported", "VALIDATION_ONLY_NO_CLIENT_CHANGES"],
  ["fastFlagsApply", "unsupported", "FIRST_SPRINT_VALIDATOR_ONLY"],
  ["oauthAccounts", "unsupported", "OAUTH_CLIENT_REGISTRATION_REQUIRED"],
  ["marketplace", "unsupported", "REAL_SERVICE_VERIFICATION_REQUIRED"],
  ["avatarRead", "unsupported", "REAL_SERVICE_VERIFICATION_REQUIRED"],
  ["processMetrics", "supported", "WINDOWS_PROCESS_COUNTERS_IMPLEMENTED"],
  ["frameCapture", "unsupported", "FRAME_CAPTURE_NOT_IMPLEMENTED"],
  ["discordRpc", "conditional", "CLIENT_ID_AND_DESKTOP_DISCORD_REQUIRED"],
  ["signedUpdater", "unsupported", "SIGNING_INFRASTRUCTURE_REQUIRED"],
  ["remotePolicy", "unsupported", "SIGNED_POLICY_SERVICE_REQUIRED"],
  ["multiInstance", "policy_blocked", "OFFICIAL_SUPPORT_NOT_VERIFIED"],
  ["gameplayAutomation", "policy_blocked", "OUT_OF_PRODUCT_SCOPE"],
].map(([id, status, reason]) => ({ id, status, reason }));

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function bootstrap(overrides: Record<string, any> = {}) {
  return {
    version: "0.5.0-alpha",
    platform: "windows",
    settings: defaultSettingsFixture,
    settingsRecovery: "none",
    installation: { kind: "installed", protocolRegistered: true },
    games: [],
    recentLaunches: [],
    databaseVersion: 1,
    features,
    ...overrides,
  };
}

/** From now on the page's timers move only by the test's runFor. */
export async function freeze(page: Page) {
  // The page's clock runs on while this reads it, and pausing in its past is refused: read it again and retry a
  // little further ahead (never as far as the one-second polling).
  for (let attempt = 1; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 5 * attempt);
      return;
    } catch (error) {
      if (attempt >= 20 || !String(error).includes("fast-forward to the past")) throw error;
    }
  }
}
