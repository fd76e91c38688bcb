import { useLayoutEffect, useRef } from "preact/hooks";

/**
 * While the bootstrap runs again, the page area gives way to the loading state and the control that held the
 * focus (the diagnostics' "Check again") goes with it, which would drop the focus to the page body. The focus
 * waits on the main region instead and, once the page is drawn again, goes back to the control of the same id
 * (or stays on the main region when it had none), so the next Tab goes on from where the user was.
 */
export function useFocusAcrossLoading(loading: boolean, mainId: string) {
  const wasLoading = useRef(loading);
  // The id of the control to return to (empty when it had none); null when the focus was not in the page area.
  const returnTo = useRef<string | null>(null);
  if (loading && !wasLoading.current) {
    // Read while the loading state is being drawn, before the page area is taken out.
    const active = document.activeElement;
    returnTo.current = active instanceof HTMLElement && active.closest(".page") ? active.id : null;
  }
  wasLoading.current = loading;

  useLayoutEffect(() => {
    const main = document.getElementById(mainId);
    if (returnTo.current === null || !main) return;
    if (loading) {
      if (document.activeElement === document.body || document.activeElement === null) main.focus({ preventScroll: true });
      return;
    }
    const id = returnTo.current;
    returnTo.current = null;
    // Focus the user has moved on while the page was loading stays where they put it.
    if (document.activeElement === main && id !== "") document.getElementById(id)?.focus();
  }, [loading, mainId]);
}
