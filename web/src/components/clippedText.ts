/**
 * For a one-line text that the layout may cut short with an ellipsis: while it is cut, its full text becomes its
 * tooltip. Measured when the pointer comes to it, so that a resized window or a changed text needs nothing more.
 */
export function titleWhileClipped(event: MouseEvent) {
  const element = event.currentTarget;
  if (!(element instanceof HTMLElement)) return;
  if (element.scrollWidth > element.clientWidth) element.title = element.textContent ?? "";
  else element.removeAttribute("title");
}
