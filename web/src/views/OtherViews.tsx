// The key-viewer window paints nothing but its overlay block; until the overlay exists it paints nothing at all.
export function KeyViewerOverlay() {
  return <div class="keyviewer-overlay" aria-hidden="true" />;
}
