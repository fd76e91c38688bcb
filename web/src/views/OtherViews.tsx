import { useLayoutEffect } from "preact/hooks";

// The key-viewer window paints nothing but its overlay block; until the overlay exists it paints nothing at all.
export function KeyViewerOverlay() {
  return <div class="keyviewer-overlay" aria-hidden="true" />;
}

// The monitor window's view. It keeps the dark default look until its readings arrive in a later build.
export function MonitorWindow() {
  useLayoutEffect(() => {
    document.documentElement.setAttribute("data-theme", "dark");
    document.documentElement.setAttribute("lang", "ko");
    document.documentElement.setAttribute("data-reduced-motion", "false");
  }, []);
  return (
    <div class="monitor-view">
      <p class="muted">Qel · Play monitor</p>
    </div>
  );
}
