import { Icon } from "../components/icons";
import type { T } from "../types";
import type { PageId } from "../shell/nav";

/** The two cards that lead on to the FastFlags and diagnostics pages. */
export function HomeShortcuts({ t, onNavigate }: { t: T; onNavigate: (page: PageId) => void }) {
  return (
    <div class="action-grid">
      <button type="button" class="action-card" onClick={() => onNavigate("fastflags")}>
        <span class="action-icon" aria-hidden="true">
          <Icon name="sliders" size={18} />
        </span>
        <span class="action-copy">
          <strong>
            {t("허용된 설정만, 명확하게", "Supported settings, clearly")} <span class="tag">FastFlags</span>
          </strong>
          <span>{t("공식 allowlist로 JSON을 검증하세요.", "Validate JSON against the official allowlist.")}</span>
        </span>
        <Icon name="chevron" size={16} />
      </button>
      <button type="button" class="action-card" onClick={() => onNavigate("diagnostics")}>
        <span class="action-icon" aria-hidden="true">
          <Icon name="pulse" size={18} />
        </span>
        <span class="action-copy">
          <strong>{t("시작이 매끄럽지 않다면", "A clearer picture of your setup")}</strong>
          <span>{t("설치와 로컬 데이터 상태를 확인하세요.", "Check installation and local data status.")}</span>
        </span>
        <Icon name="chevron" size={16} />
      </button>
    </div>
  );
}
