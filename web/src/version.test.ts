import { describe, expect, it } from "vitest";
import { projectVersion } from "../scripts/build-paths.mjs";
import { appVersion } from "./version";

describe("version", () => {
  it("is the one the top CMakeLists.txt declares", () => {
    expect(appVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(appVersion).toBe(projectVersion());
  });
});
