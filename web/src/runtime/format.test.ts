import { describe, expect, it } from "vitest";
import { textChooser } from "../i18n";
import {
  formatBytes,
  formatDuration,
  formatKstTime,
  formatPercent,
  metricStatusLabel,
  nextHistory,
  readyMetricValue,
  sparklineGeometry,
} from "./format";
import type { HistoryEntry, Metric, RuntimeSnapshot } from "./types";

const ready = (value: number | null): Metric => ({ value, status: "ready", reason: null });

describe("formatters", () => {
  it("formats durations as h:mm:ss with at least two digits and no wrap", () => {
    const cases: [number | null, string][] = [
      [0, "00:00:00"],
      [59.9, "00:00:59"],
      [61, "00:01:01"],
      [3600 * 5 + 7, "05:00:07"],
      [360000, "100:00:00"],
      [-1, "—"],
      [null, "—"],
      [Number.NaN, "—"],
      [Number.POSITIVE_INFINITY, "—"],
    ];
    for (const [seconds, text] of cases) expect(formatDuration(seconds), String(seconds)).toBe(text);
  });

  it("formats bytes in MiB below 1 GiB and GiB from it", () => {
    const cases: [number | null, string][] = [
      [0, "0.0 MiB"],
      [1_048_576 * 1.5, "1.5 MiB"],
      [1_073_741_823, "1024.0 MiB"],
      [1_073_741_824, "1.00 GiB"],
      [17_179_869_184, "16.00 GiB"],
      [-5, "—"],
      [null, "—"],
      [Number.NaN, "—"],
    ];
    for (const [bytes, text] of cases) expect(formatBytes(bytes), String(bytes)).toBe(text);
  });

  it("takes a metric's value only when it was measured", () => {
    const cases: [Metric, number | null, string][] = [
      [ready(12.5), 12.5, "12.5%"],
      [ready(0), 0, "0.0%"],
      [ready(null), null, "—"],
      [{ value: 40, status: "warming_up", reason: "first_sample" }, null, "—"],
      [{ value: 40, status: "unavailable", reason: "x" }, null, "—"],
    ];
    for (const [metric, value, text] of cases) {
      expect(readyMetricValue(metric)).toBe(value);
      expect(formatPercent(metric)).toBe(text);
    }
  });

  it("names the metric states in both languages", () => {
    const ko = textChooser("ko-KR");
    const en = textChooser("en-US");
    const cases: [string | undefined, string, string][] = [
      ["ready", "실측", "Measured"],
      ["warming_up", "측정 준비 중", "Warming up"],
      ["not_running", "실행 대기", "Waiting for Player"],
      ["unavailable", "측정 불가", "Unavailable"],
      [undefined, "측정 불가", "Unavailable"],
    ];
    for (const [status, korean, english] of cases) {
      expect(metricStatusLabel(status, ko)).toBe(korean);
      expect(metricStatusLabel(status, en)).toBe(english);
    }
  });

  it("shows the launcher start as a 24-hour Seoul time", () => {
    // 10:00 UTC is 19:00 in Seoul.
    const text = formatKstTime(Date.UTC(2024, 4, 1, 10, 0, 0));
    expect(text).toMatch(/19/);
    expect(text).not.toMatch(/오후|PM/);
    expect(formatKstTime(Date.UTC(2024, 4, 1, 15, 30, 0))).toMatch(/^0?0/);
    expect(formatKstTime(null)).toBe("—");
  });
});

function snapshotAt(sampledAt: string, cpu: Metric = ready(10)): RuntimeSnapshot {
  return {
    performance: {
      sampledAt,
      launcherStartedAtUnixMs: 0,
      launcherUptimeSeconds: 0,
      robloxState: "running",
      processCount: 1,
      robloxUptimeSeconds: 1,
      physicalMemoryTotalBytes: 1,
      cpuPercent: cpu,
      gpuPercent: { value: 5, status: "warming_up", reason: null },
      memoryWorkingSetBytes: ready(1000),
      memoryPrivateBytes: ready(1),
      memoryPercent: ready(1),
    },
    discord: { status: "disabled", reason: null },
    preferences: { locale: "ko-KR", theme: "dark", reducedMotion: false },
  };
}

describe("history", () => {
  it("adds one entry per new sample, nulls what was not measured, and keeps the last 60", () => {
    let history: HistoryEntry[] = [];
    history = nextHistory(history, snapshotAt("t0"))!;
    expect(history).toEqual([{ sampledAt: "t0", cpu: 10, gpu: null, memory: 1000 }]);
    expect(nextHistory(history, snapshotAt("t0", ready(99)))).toBeNull();
    for (let i = 1; i <= 60; i += 1) history = nextHistory(history, snapshotAt(`t${i}`))!;
    expect(history).toHaveLength(60);
    expect(history[0]!.sampledAt).toBe("t1");
    expect(history[59]!.sampledAt).toBe("t60");
  });
});

describe("sparkline geometry", () => {
  it("draws nothing without a finite value", () => {
    expect(sparklineGeometry([], true)).toBeNull();
    expect(sparklineGeometry([null, null], true)).toBeNull();
  });

  it("puts a lone reading in the middle with its dot", () => {
    expect(sparklineGeometry([50], true)).toEqual({ baseline: "M0 38H240", segments: ["M120.00,21.00"], dot: { x: 120, y: 21 } });
  });

  it("scales percent lines to 100 and others to 1.15 times their top", () => {
    const cpu = sparklineGeometry([0, 100], true)!;
    expect(cpu.segments).toEqual(["M0.00,37.00 L240.00,5.00"]);
    const memory = sparklineGeometry([0, 2000], false)!;
    expect(memory.dot!.y).toBeCloseTo(37 - 32 / 1.15, 10);
    const over = sparklineGeometry([0, 200], true)!;
    expect(over.dot!.y).toBe(5);
    expect(sparklineGeometry([-5], true)!.dot!.y).toBe(37);
  });

  it("breaks the line at missing readings and spaces entries by position", () => {
    const g = sparklineGeometry([10, 20, null, 30, null, 40, 50], true)!;
    expect(g.segments).toEqual(["M0.00,33.80 L40.00,30.60", "M120.00,27.40", "M200.00,24.20 L240.00,21.00"]);
    expect(g.dot).toEqual({ x: 240, y: 21 });
    const lastAlone = sparklineGeometry([10, null, 30], true)!;
    expect(lastAlone.dot).toEqual({ x: 240, y: 37 - 0.3 * 32 });
  });
});
