/**
 * Controls that cannot be used for a moment (an action runs, a limit is reached) are marked `aria-disabled`
 * instead of `disabled`. A disabled control loses the keyboard focus: when it is the one that started the action,
 * the focus falls to the page body and the next Tab starts again at the top of the page. A marked control keeps
 * the focus and is announced as unavailable; this guard makes pressing it do nothing (no handler, no form
 * submission, no checkbox change), whether by pointer, key or the Enter of a text field.
 */
export function ignorePressesOnUnavailableControls(target: Window = window): () => void {
  const ignore = (event: MouseEvent) => {
    if (event.target instanceof Element && event.target.closest('[aria-disabled="true"]')) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  };
  target.addEventListener("click", ignore, true);
  return () => target.removeEventListener("click", ignore, true);
}
