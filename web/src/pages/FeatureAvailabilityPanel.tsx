import { PanelHeading } from "../components/common";
import type { Capability, T } from "../types";
import { featureLabels, pendingReason, reasonTexts, statusLabels, type Pair } from "./featureTexts";

/** Every capability the bootstrap lists, with its status and the reason for it. */
export function FeatureAvailabilityPanel({ t, features }: { t: T; features: Capability[] }) {
  const pick = (pair: Pair) => t(pair[0], pair[1]);
  return (
    <section class="panel feature-panel">
      <PanelHeading icon="shield" title={t("기능 지원 상태", "Feature availability")} />
      <ul class="feature-list">
        {features.map((feature, index) => {
          const label = featureLabels.get(feature.id);
          const status = statusLabels.get(feature.status);
          return (
            <li key={`${feature.id}-${index}`} class="feature-row">
              <strong class="feature-name">{label ? pick(label) : feature.id}</strong>
              <span class={`feature-badge status-${status ? feature.status : "none"}`}>{status ? pick(status) : ""}</span>
              <span class="feature-reason">{pick(reasonTexts.get(feature.reason) ?? pendingReason)}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
