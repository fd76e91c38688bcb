import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';

function canTakeFocus(element: Element): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element.isConnected &&
    !element.matches(":disabled") &&
    element.getClientRects().length > 0
  );
}

/**
 * When the focused control inside `container` is taken out of the page (a removed library card or label row, a
 * key's remove button), the browser drops the focus to the page body and the next Tab starts again at the top.
 * This puts it on the control that followed the removed one inside the container, or else on the one before it,
 * as they stood when the focus arrived, so the user goes on from the same place. The container itself must stay.
 */
export function useFocusAfterRemoval(container: RefObject<HTMLElement | null>) {
  const last = useRef<{ focused: Element; order: Element[] } | null>(null);

  useEffect(() => {
    const element = container.current;
    if (!element) return undefined;
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Element) {
        last.current = { focused: event.target, order: [...element.querySelectorAll(FOCUSABLE)] };
      }
    };
    // Focus that the user moves elsewhere (another control, or a click on empty space) is theirs to keep.
    const onFocusOut = (event: FocusEvent) => {
      const left = event.target;
      queueMicrotask(() => {
        if (last.current?.focused === left && left instanceof Element && left.isConnected) last.current = null;
      });
    };
    element.addEventListener("focusin", onFocusIn);
    element.addEventListener("focusout", onFocusOut);
    return () => {
      element.removeEventListener("focusin", onFocusIn);
      element.removeEventListener("focusout", onFocusOut);
    };
  }, [container]);

  useLayoutEffect(() => {
    const seen = last.current;
    if (!seen || seen.focused.isConnected) return;
    last.current = null;
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const at = seen.order.indexOf(seen.focused);
    const next = seen.order.slice(at + 1).find(canTakeFocus) ?? seen.order.slice(0, Math.max(at, 0)).reverse().find(canTakeFocus);
    next?.focus();
  });
}
