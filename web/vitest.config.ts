import { defineConfig } from "vitest/config";
import { outRoot, projectVersion } from "./scripts/build-paths.mjs";

// Unit tests run in Node; browser tests drive the system Chromium against the built page.
export default defineConfig({
  cacheDir: `${outRoot}/.vite-cache`,
  define: { __QEL_VERSION__: JSON.stringify(projectVersion()) },
  test: {
    include: ["src/**/*.test.ts", "test/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
