import type { T } from "../types";
import type { HistoryEntry, Metric, RuntimeSnapshot } from "./types";

const DASH = "—";
const MIB = 1_048_576;
const GIB = 1_073_741_824;

export const historyLimit = 60;

function usable(value: number | null | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

/** Whole seconds as hours:minutes:seconds, each at least two digits; hours are not wrapped. */
export function formatDuration(seconds: number | null | undefined): string {
  if (!usable(seconds)) return DASH;
  const whole = Math.floor(seconds);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(whole / 3600))}:${pad(Math.floor(whole / 60) % 60)}:${pad(whole % 60)}`;
}

/** The metric's value when it was measured, else null. */
export function readyMetricValue(metric: Metric | null | undefined): number | null {
  if (!metric || metric.status !== "ready") return null;
  return typeof metric.value === "number" && Number.isFinite(metric.value) ? metric.value : null;
}

export function formatPercent(metric: Metric | null | undefined): string {
  const value = readyMetricValue(metric);
  return value === null ? DASH : `${value.toFixed(1)}%`;
}

/** GiB with two decimals from 1 GiB on, else MiB with one decimal; no smaller unit. */
export function formatBytes(bytes: number | null | undefined): string {
  if (!usable(bytes)) return DASH;
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GiB`;
  return `${(bytes / MIB).toFixed(1)} MiB`;
}

export function metricStatusLabel(status: string | null | undefined, t: T): string {
  switch (status) {
    case "ready":
      return t("실측", "Measured");
    case "warming_up":
      return t("측정 준비 중", "Warming up");
    case "not_running":
      return t("실행 대기", "Waiting for Player");
    default:
      return t("측정 불가", "Unavailable");
  }
}

/** The launcher's start as a 24-hour time of day in Seoul, in both languages. */
export function formatKstTime(unixMs: number | null | undefined): string {
  if (!usable(unixMs)) return DASH;
  return new Date(unixMs).toLocaleTimeString("ko-KR", { timeZone: "Asia/Seoul", hourCycle: "h23" });
}

/** A sample's time as a local time of day for the locale; "—" when there is none or it cannot be read. */
export function formatSampledTime(sampledAt: string | null | undefined, locale: string): string {
  if (!sampledAt) return DASH;
  const instant = new Date(sampledAt);
  if (Number.isNaN(instant.getTime())) return DASH;
  return instant.toLocaleTimeString(locale);
}

/** The history after one successful reply: unchanged for a sample already seen, else appended and capped. */
export function nextHistory(history: readonly HistoryEntry[], snapshot: RuntimeSnapshot): HistoryEntry[] | null {
  const performance = snapshot.performance;
  const last = history[history.length - 1];
  if (last && last.sampledAt === performance.sampledAt) return null;
  const entry: HistoryEntry = {
    sampledAt: performance.sampledAt,
    cpu: readyMetricValue(performance.cpuPercent),
    gpu: readyMetricValue(performance.gpuPercent),
    memory: readyMetricValue(performance.memoryWorkingSetBytes),
  };
  return [...history, entry].slice(-historyLimit);
}

export interface SparklineGeometry {
  baseline: string;
  segments: string[];
  dot: { x: number; y: number } | null;
}

const WIDTH = 240;
const BASE_Y = 37;
const SPAN_Y = 32;

/** The paths of a sparkline in its 240 × 42 box; null when there is no finite value to draw. */
export function sparklineGeometry(values: readonly (number | null)[], percent: boolean): SparklineGeometry | null {
  const finite = values.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
  if (finite.length === 0) return null;
  const largest = Math.max(...finite);
  const top = percent ? Math.max(100, largest) : Math.max(1, largest) * 1.15;
  const count = values.length;
  const xOf = (i: number) => (count <= 1 ? 120 : (i / (count - 1)) * WIDTH);
  const yOf = (v: number) => BASE_Y - (Math.max(0, v) / top) * SPAN_Y;
  const segments: string[] = [];
  let current = "";
  let dot: { x: number; y: number } | null = null;
  values.forEach((value, i) => {
    if (typeof value !== "number" || !Number.isFinite(value)) {
      if (current) segments.push(current);
      current = "";
      return;
    }
    const x = xOf(i);
    const y = yOf(value);
    const point = `${x.toFixed(2)},${y.toFixed(2)}`;
    current = current ? `${current} L${point}` : `M${point}`;
    dot = { x, y };
  });
  if (current) segments.push(current);
  return { baseline: "M0 38H240", segments, dot };
}
