import { EmptyState, PageHeading } from "../components/common";
import type { IconName } from "../components/icons";
import type { T } from "../types";

// Stands in for a screen whose feature is not in this build yet; its navigation entry already leads here.
export function PendingScreen({ t, icon, eyebrow, title }: { t: T; icon: IconName; eyebrow?: string; title?: string }) {
  return (
    <div class="pending-screen">
      {eyebrow && title ? <PageHeading eyebrow={eyebrow} title={title} description={t("이 화면은 준비 중입니다.", "This screen is on its way.")} /> : null}
      <div class="panel">
        <EmptyState
          icon={icon}
          title={t("아직 여기에는 아무것도 없습니다", "Nothing here yet")}
          description={t("이 기능은 다음 버전에서 제공됩니다.", "This feature arrives in a later version.")}
        />
      </div>
    </div>
  );
}
