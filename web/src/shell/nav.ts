import type { IconName } from "../components/icons";
import type { T } from "../types";

export type PageId =
  | "home"
  | "library"
  | "accounts"
  | "marketplace"
  | "avatar"
  | "performance"
  | "fastflags"
  | "accessibility"
  | "diagnostics"
  | "settings";

export interface NavPage {
  page: PageId;
  icon: IconName;
  ko: string;
  en: string;
  /** The entry opens a new group and carries a divider above it. */
  groupStart?: boolean;
}

export const navPages: readonly NavPage[] = [
  { page: "home", icon: "home", ko: "홈", en: "Home" },
  { page: "library", icon: "library", ko: "라이브러리", en: "Library" },
  { page: "accounts", icon: "accounts", ko: "계정", en: "Accounts" },
  { page: "marketplace", icon: "bag", ko: "마켓플레이스", en: "Marketplace" },
  { page: "avatar", icon: "person", ko: "아바타", en: "Avatar" },
  { page: "performance", icon: "gauge", ko: "성능", en: "Performance", groupStart: true },
  { page: "fastflags", icon: "sliders", ko: "FastFlags", en: "FastFlags" },
  { page: "accessibility", icon: "keyboard", ko: "입력 보조", en: "Input assistance" },
  { page: "diagnostics", icon: "pulse", ko: "진단", en: "Diagnostics" },
];

export const settingsNav: NavPage = { page: "settings", icon: "settings", ko: "설정", en: "Settings" };

export function pageTitle(page: PageId, t: T): string {
  if (page === "settings") return t(settingsNav.ko, settingsNav.en);
  const entry = navPages.find((candidate) => candidate.page === page);
  return entry ? t(entry.ko, entry.en) : "";
}
