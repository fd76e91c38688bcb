/**
 * Keeps a field's text within `limit` characters counted as Unicode code points, the unit the settings store
 * counts in (an input's own `maxLength` counts UTF-16 units, so one emoji would take two). Like `maxLength`, it
 * cuts what was just typed or pasted, which ends at the caret, and keeps the text that was there; the caret stays
 * after what was kept. `caret` and the answer's caret are UTF-16 offsets, as an input's selection is.
 */
export function fitToCodePoints(text: string, caret: number, limit: number): { text: string; caret: number } {
  const before = Array.from(text.slice(0, caret));
  const after = Array.from(text.slice(caret));
  const excess = before.length + after.length - limit;
  if (excess <= 0) return { text, caret };
  const head = before.slice(0, Math.max(0, before.length - excess)).join("");
  const tail = after.slice(0, Math.max(0, limit - Array.from(head).length)).join("");
  return { text: head + tail, caret: head.length };
}
