import type { T } from "../types";
import { Icon, type IconName } from "../components/icons";
import {
  formatBytes,
  formatDuration,
  formatKstTime,
  formatPercent,
  metricStatusLabel,
  readyMetricValue,
  sparklineGeometry,
} from "./format";
import type { HistoryEntry, Metric, RuntimeSnapshot } from "./types";
import "./readings.css";

export function Sparkline({ values, label, percent = false }: { values: readonly (number | null)[]; label: string; percent?: boolean }) {
  const geometry = sparklineGeometry(values, percent);
  if (!geometry) {
    return (
      <div class="sparkline sparkline-empty" role="img" aria-label={label}>
        <span class="sparkline-flat" />
      </div>
    );
  }
  return (
    <svg class="sparkline" viewBox="0 0 240 42" preserveAspectRatio="none" role="img" aria-label={label}>
      <path class="sparkline-base" d={geometry.baseline} />
      {geometry.segments.map((d, i) => (
        <path key={i} class="sparkline-line" d={d} />
      ))}
      {/* The box is stretched to its width: a circle would turn oval. A zero-length stroke with round caps, not
          scaled with the box, stays a round dot of radius 2. */}
      {geometry.dot ? <path class="sparkline-dot" d={`M${geometry.dot.x.toFixed(2)},${geometry.dot.y.toFixed(2)}h0`} /> : null}
    </svg>
  );
}

export function MetricCard({
  title,
  icon,
  metric,
  value,
  note,
  history,
  percent,
}: {
  title: string;
  icon: IconName;
  metric: Metric | undefined;
  value: string;
  note: string;
  history: readonly (number | null)[];
  percent: boolean;
}) {
  const readings = history.filter((v) => v !== null).length;
  const measured = metric?.status === "ready";
  return (
    <div class={`metric-card${measured ? "" : " no-reading"}`} data-metric={title}>
      <span class="metric-title">
        <Icon name={icon} size={15} />
        {title}
      </span>
      <strong class="metric-value">{value}</strong>
      <span class="metric-note">{note}</span>
      <Sparkline values={history} percent={percent} label={`${title} · ${readings} real readings`} />
    </div>
  );
}

export function RuntimeReadings({ snapshot, history, t }: { snapshot: RuntimeSnapshot | null; history: readonly HistoryEntry[]; t: T }) {
  const p = snapshot?.performance;
  const gpuReady = p?.gpuPercent.status === "ready";
  return (
    <div class="runtime-readings">
      <section class="uptime-section" aria-label={t("실행 시간", "Elapsed time")}>
        <p class="readings-label">{t("실행 시간", "Elapsed time")}</p>
        <div class="uptime-grid">
          <div class="uptime-tile" data-tile="launcher">
            <span class="uptime-title">{t("런처 실행 시간", "Launcher uptime")}</span>
            <strong class="uptime-value">{formatDuration(p?.launcherUptimeSeconds)}</strong>
            <span class="uptime-line">
              {t("켠 시각", "Started at")} · {formatKstTime(p?.launcherStartedAtUnixMs)} KST
            </span>
          </div>
          <div class="uptime-tile" data-tile="roblox">
            <span class="uptime-title">{t("Roblox 실행 시간", "Roblox uptime")}</span>
            <strong class="uptime-value">{formatDuration(p?.robloxUptimeSeconds)}</strong>
            <span class="uptime-line">{t("현재 Player 프로세스 기준", "Current Player process")}</span>
          </div>
        </div>
      </section>
      <div class="metric-grid">
        <MetricCard
          title="Roblox CPU"
          icon="gauge"
          metric={p?.cpuPercent}
          value={formatPercent(p?.cpuPercent)}
          note={metricStatusLabel(p?.cpuPercent.status, t)}
          history={history.map((entry) => entry.cpu)}
          percent
        />
        <MetricCard
          title="Roblox GPU"
          icon="layers"
          metric={p?.gpuPercent}
          value={formatPercent(p?.gpuPercent)}
          note={gpuReady ? t("가장 바쁜 GPU 엔진", "Busiest GPU engine") : metricStatusLabel(p?.gpuPercent.status, t)}
          history={history.map((entry) => entry.gpu)}
          percent
        />
      </div>
      <div class={`memory-block${p?.memoryWorkingSetBytes.status === "ready" ? "" : " no-reading"}`}>
        <div class="memory-heading">
          <span class="metric-title">
            <Icon name="pulse" size={15} />
            Roblox RAM
          </span>
          <span class="outline-badge accent-badge memory-percent">{formatPercent(p?.memoryPercent)}</span>
        </div>
        <strong class="metric-value memory-value">{formatBytes(readyMetricValue(p?.memoryWorkingSetBytes))}</strong>
        <span class="metric-note">{t("작업 집합", "Working set")}</span>
        <Sparkline values={history.map((entry) => entry.memory)} label={t("Roblox 작업 집합 실측 기록", "Roblox working-set measured history")} />
        <dl class="memory-pairs">
          <div>
            <dt>{t("프라이빗 커밋", "Private commit")}</dt>
            <dd data-pair="private">{formatBytes(readyMetricValue(p?.memoryPrivateBytes))}</dd>
          </div>
          <div>
            <dt>{t("기기 물리 메모리", "Physical memory")}</dt>
            <dd data-pair="physical">{formatBytes(p?.physicalMemoryTotalBytes)}</dd>
          </div>
        </dl>
      </div>
    </div>
  );
}

export function PlayerStateChip({ snapshot, t }: { snapshot: RuntimeSnapshot | null; t: T }) {
  const state = snapshot?.performance.robloxState;
  const text =
    state === "running"
      ? t("Roblox 실행 중", "Roblox running")
      : state === "not_running"
        ? t("Roblox 실행 대기", "Waiting for Roblox")
        : t("프로세스 미확인", "Process unavailable");
  return (
    <span class={`state-chip player-state${state === "running" ? " ok" : ""}`} data-state={state ?? "none"}>
      <span class={`status-dot${state === "running" ? " ok" : ""}`} aria-hidden="true" />
      {text}
    </span>
  );
}

export function MeasurementDetails({ t }: { t: T }) {
  return (
    <details class="measurement-details">
      <summary>{t("측정 기준", "Measurement details")}</summary>
      <p>
        {t(
          "CPU는 Roblox 프로세스 사용량을 전체 논리 코어 용량 기준으로 정규화한 값입니다. GPU는 해당 프로세스의 가장 바쁜 GPU 엔진 값으로, 기기 전체 GPU 사용률과 다릅니다.",
          "CPU is normalized to total logical-core capacity. GPU shows the busiest engine of Roblox processes, not whole-device GPU use.",
        )}
      </p>
      <p>
        {t(
          "RAM은 Roblox 작업 집합의 합계이며 물리 메모리 대비 비율입니다. 공유 페이지는 중복될 수 있습니다. 프라이빗 커밋은 실제 상주 메모리와 다릅니다. Roblox 실행 시간은 가장 오래 실행 중인 공식 Player 프로세스 기준입니다.",
          "RAM sums Roblox working sets as a percentage of physical memory; shared pages may be counted more than once. Private commit differs from resident memory. Roblox uptime uses the oldest active official Player process.",
        )}
      </p>
    </details>
  );
}
