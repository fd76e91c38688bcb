import type { ComponentChildren } from "preact";
import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import type { T } from "../types";

/** The default optimisation for the next Play, the buttons that apply or restore it now, and the panel's save. */
export function OptimizationSection({
  t,
  optimize,
  actionsLocked,
  message,
  onOptimizeChange,
  onOptimise,
  onSave,
}: {
  t: T;
  optimize: boolean;
  actionsLocked: boolean;
  /** The panel's message when it concerns these buttons. */
  message: ComponentChildren;
  onOptimizeChange: (optimize: boolean) => void;
  onOptimise: (restore: boolean) => void;
  onSave: () => void;
}) {
  return (
    <div class="tools-section">
      <PanelHeading icon="gauge" title={t("성능 우선 · 기본 설정", "Performance first · default")} />
      <label class="checkbox-row">
        <input
          type="checkbox"
          checked={optimize}
          onChange={(event) => onOptimizeChange(event.currentTarget.checked)}
        />
        <span>
          <strong>{t("다음 Play 실행에 기본 최적화 적용", "Apply basic optimization on the next Play launch")}</strong>
          <span class="muted">
            {t(
              "Roblox 종료 상태에서 FPS 상한 240·그래픽 품질 1을 저장합니다. 기존 두 값은 복원할 수 있습니다.",
              "While Roblox is closed, save a 240 FPS cap and graphics quality 1. The previous two values can be restored.",
            )}
          </span>
        </span>
      </label>
      <p class="muted tools-description">
        {t(
          "FPS 240 달성을 보장하지는 않습니다. Roblox 실행 중에는 Qel 자신의 CPU 우선순위와 장식 애니메이션 부담도 줄입니다.",
          "This does not guarantee 240 FPS. While Roblox is running, Qel also reduces its own CPU priority and decorative animation overhead.",
        )}
      </p>
      <div class="button-row">
        <button type="button" class="button secondary" aria-disabled={actionsLocked || undefined} onClick={() => onOptimise(false)}>
          {t("지금 최적화 적용", "Apply optimization now")}
        </button>
        <button type="button" class="button secondary" aria-disabled={actionsLocked || undefined} onClick={() => onOptimise(true)}>
          <Icon name="restore" size={15} />
          {t("이전 값 복원", "Restore previous values")}
        </button>
        <button type="button" class="button primary" aria-disabled={actionsLocked || undefined} onClick={onSave}>
          {t("플레이 도구 설정 저장", "Save play tool settings")}
        </button>
      </div>
      {message}
    </div>
  );
}
