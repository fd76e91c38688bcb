import type { Locale, Theme } from "../types";

// The answer of performance_get_snapshot, as far as the page reads it.

export type MetricStatus = "ready" | "warming_up" | "unavailable" | "not_running";

export interface Metric {
  value: number | null;
  status: MetricStatus | string;
  reason: string | null;
}

export interface PerformanceSnapshot {
  sampledAt: string;
  launcherStartedAtUnixMs: number | null;
  launcherUptimeSeconds: number | null;
  robloxState: "running" | "not_running" | "unavailable" | string;
  processCount: number | null;
  robloxUptimeSeconds: number | null;
  physicalMemoryTotalBytes: number | null;
  cpuPercent: Metric;
  gpuPercent: Metric;
  memoryWorkingSetBytes: Metric;
  memoryPrivateBytes: Metric;
  memoryPercent: Metric;
}

export interface RuntimePreferences {
  locale: Locale;
  theme: Theme;
  reducedMotion: boolean;
}

export interface RuntimeSnapshot {
  performance: PerformanceSnapshot;
  discord: { status: string; reason: string | null };
  preferences: RuntimePreferences;
}

/** One reading kept for the sparklines; null where the metric had no measured value. */
export interface HistoryEntry {
  sampledAt: string;
  cpu: number | null;
  gpu: number | null;
  memory: number | null;
}
