import { defineConfig } from "vitest/config";

// Unit tests run in Node; browser tests drive the system Chromium against the built page.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "test/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
