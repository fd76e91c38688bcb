import { useLayoutEffect, useRef } from "preact/hooks";
import type { PageId } from "./nav";

/**
 * A page that replaces another opens at its top, not at the scroll position the last one was left at. Done before
 * the new page is painted, and at once: the page's smooth scrolling is for moves within one page.
 */
export function usePageStart(page: PageId) {
  const shown = useRef(page);
  useLayoutEffect(() => {
    if (shown.current === page) return;
    shown.current = page;
    window.scrollTo({ top: 0, left: 0, behavior: "instant" });
  }, [page]);
}
