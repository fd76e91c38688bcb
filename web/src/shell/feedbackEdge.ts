import { useEffect, useRef } from "preact/hooks";

export type FeedbackEdge = "top" | "bottom";

/** The half of the window away from a point at height `y`; the top when nothing tells where the user is. */
export function edgeAwayFrom(y: number | null, viewportHeight: number): FeedbackEdge {
  return y !== null && y < viewportHeight / 2 ? "bottom" : "top";
}

/**
 * Where the error and notice bars float over the page: at the window's edge away from what the user worked with
 * last (the pointer, or the focused control after a key press), so that a result never lands on the button that
 * asked for it, nor pushes that button away from under the pointer. Chosen when a bar appears and kept while one
 * stays.
 */
export function useFeedbackEdge(shown: boolean): FeedbackEdge {
  const lastPointerY = useRef<number | null>(null);
  const keyboardLast = useRef(false);
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      lastPointerY.current = event.clientY;
      keyboardLast.current = false;
    };
    const onKey = () => {
      keyboardLast.current = true;
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("pointermove", onPointer, { capture: true, passive: true });
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("pointermove", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, []);

  const edge = useRef<FeedbackEdge>("top");
  const wasShown = useRef(false);
  if (shown && !wasShown.current) {
    let y = lastPointerY.current;
    const focused = document.activeElement;
    if ((keyboardLast.current || y === null) && focused instanceof HTMLElement && focused !== document.body) {
      const box = focused.getBoundingClientRect();
      y = box.top + box.height / 2;
    }
    edge.current = edgeAwayFrom(y, window.innerHeight);
  }
  wasShown.current = shown;
  return edge.current;
}
