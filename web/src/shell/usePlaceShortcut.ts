import { useEffect, useRef, useState } from "preact/hooks";
import type { PageId } from "./nav";

/** Marks an element whose key presses belong to it (the key-viewer editor, where keys are assigned): no shortcut fires inside. */
export const KEY_CAPTURE_ATTRIBUTE = "data-key-capture";

/**
 * Ctrl+K / Meta+K: straight to the library's place field, wherever the focus is, except inside the key-viewer editor,
 * where the keys pressed are being assigned. The field exists only once the library is drawn,
 * which during the first load is later than the next frame: the request waits for it.
 */
export function usePlaceShortcut(page: PageId, loading: boolean, setPage: (page: PageId) => void) {
  const [placeFocusRequest, setPlaceFocusRequest] = useState(0);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "k") return;
      if (event.target instanceof Element && event.target.closest(`[${KEY_CAPTURE_ATTRIBUTE}]`)) return;
      event.preventDefault();
      setPage("library");
      setPlaceFocusRequest((count) => count + 1);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [setPage]);
  const placeFocusDone = useRef(0);
  useEffect(() => {
    if (placeFocusRequest === placeFocusDone.current) return;
    // Leaving the library before it was drawn drops the request.
    if (page !== "library") placeFocusDone.current = placeFocusRequest;
    if (loading || page !== "library") return;
    const field = document.getElementById("game-id");
    if (!field) return;
    placeFocusDone.current = placeFocusRequest;
    field.focus();
  }, [placeFocusRequest, loading, page]);
}
