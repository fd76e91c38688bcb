import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./icons";

export function PageHeading({ eyebrow, title, description }: { eyebrow: string; title: string; description: string }) {
  return (
    <header class="page-heading">
      <p class="eyebrow">{eyebrow}</p>
      <h1>{title}</h1>
      <p class="page-description">{description}</p>
    </header>
  );
}

export function EmptyState({
  icon,
  title,
  description,
  action,
  headingLevel = 3,
}: {
  icon: IconName;
  title: string;
  description: ComponentChildren;
  action?: ComponentChildren;
  /** 2 where the block is the page's only section under its main heading. */
  headingLevel?: 2 | 3;
}) {
  const Heading = headingLevel === 2 ? "h2" : "h3";
  return (
    <div class="empty-state">
      <span class="empty-badge">
        <Icon name={icon} size={26} />
      </span>
      <Heading>{title}</Heading>
      <p>{description}</p>
      {action ? <div class="empty-action">{action}</div> : null}
    </div>
  );
}

export function StatCard({ icon, label, value, detail }: { icon: IconName; label: string; value: string; detail: ComponentChildren }) {
  return (
    <div class="stat-card">
      <StatCardBody icon={icon} label={label} value={value} detail={detail} />
    </div>
  );
}

export function StatCardBody({ icon, label, value, detail }: { icon: IconName; label: string; value: string; detail: ComponentChildren }) {
  return (
    <>
      <span class="stat-label">
        <Icon name={icon} size={15} />
        {label}
      </span>
      <strong class="stat-value">{value}</strong>
      <span class="stat-detail">{detail}</span>
    </>
  );
}

export function PanelHeading({ icon, title, badge }: { icon: IconName; title: string; badge?: ComponentChildren }) {
  return (
    <div class="panel-heading">
      <Icon name={icon} size={16} />
      <h2>{title}</h2>
      {badge ? <span class="panel-badge">{badge}</span> : null}
    </div>
  );
}

/** A search box with its icon; `label` names it for assistive technology. */
export function SearchField({ label, placeholder, value, onInput }: { label: string; placeholder: string; value: string; onInput: (value: string) => void }) {
  return (
    <label class="search-field">
      <Icon name="search" size={16} />
      <input
        class="input"
        type="search"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </label>
  );
}
