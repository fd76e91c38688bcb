import { EmptyState, PageHeading } from "../components/common";
import { Icon, type IconName } from "../components/icons";
import type { OfficialDestination, T } from "../types";
import "./official-link.css";

interface LinkTexts {
  icon: IconName;
  eyebrow: string;
  title: [string, string];
  description: [string, string];
  tag: [string, string];
  heading: [string, string];
  body: [string, string];
  button: [string, string];
  destination: OfficialDestination;
}

const pages: Record<"marketplace" | "avatar", LinkTexts> = {
  marketplace: {
    icon: "bag",
    eyebrow: "DISCOVER YOUR NEXT LOOK",
    title: ["마켓플레이스", "Marketplace"],
    description: ["마음에 드는 아이템을 공식 Roblox에서 찾아보세요.", "Find your next item on the official Roblox marketplace."],
    tag: ["공식 웹으로 연결", "Continue on official web"],
    heading: ["탐색과 구매는 공식 화면에서", "Explore and buy on Roblox"],
    body: [
      "런처 내부 검색은 공식 API 검증 후 제공됩니다. 구매와 Robux 확인은 Roblox의 공식 화면에서 진행하세요.",
      "In-app search requires official API verification. Purchases and Robux are handled on official Roblox pages.",
    ],
    button: ["Roblox 마켓플레이스 열기", "Open Roblox Marketplace"],
    destination: "marketplace",
  },
  avatar: {
    icon: "person",
    eyebrow: "EXPRESS YOURSELF",
    title: ["아바타", "Avatar"],
    description: ["당신의 스타일을 공식 아바타 편집기에서 완성하세요.", "Make it your own in the official avatar editor."],
    tag: ["공식 편집기 사용", "Use the official editor"],
    heading: ["아바타 편집기로 이어서", "Continue to the avatar editor"],
    body: [
      "직접 변경할 수 있는 공식 OAuth 경로가 검증되지 않아 런처 내 편집은 제공하지 않습니다.",
      "In-app editing is unavailable because an official OAuth write path has not been verified.",
    ],
    button: ["Roblox에서 아바타 편집", "Edit avatar on Roblox"],
    destination: "avatar",
  },
};

export function OfficialLinkPage({
  t,
  page,
  onOpen,
}: {
  t: T;
  page: "marketplace" | "avatar";
  onOpen: (destination: OfficialDestination) => void;
}) {
  const texts = pages[page];
  const pick = (pair: [string, string]) => t(pair[0], pair[1]);
  return (
    <div class="official-link">
      <PageHeading eyebrow={texts.eyebrow} title={pick(texts.title)} description={pick(texts.description)} />
      <section class="panel link-panel">
        <p class="link-tag">
          <Icon name="lock" size={13} />
          {pick(texts.tag)}
        </p>
        <EmptyState
          icon={texts.icon}
          title={pick(texts.heading)}
          headingLevel={2}
          description={pick(texts.body)}
          action={
            <button type="button" class="button primary" onClick={() => onOpen(texts.destination)}>
              {pick(texts.button)}
              <Icon name="external" size={14} />
            </button>
          }
        />
      </section>
    </div>
  );
}
