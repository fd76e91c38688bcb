import type { KeyViewerSettings } from "../types";
import { keyLabel } from "./keyLabel";

const rowSizes = [4, 5, 5, 5, 5];
const mouseTiles = [1, 4, 2];
const spaceCode = 32;

export interface KeyLayoutProps {
  settings: Pick<KeyViewerSettings, "keys" | "mouse">;
  pressed?: number[];
  /** Editing mode: the slot being reassigned, or null. */
  capture?: number | null;
  onCapture?: (slot: number) => void;
  onKey?: (slot: number, code: string) => void;
  onRemove?: (slot: number) => void;
}

/** The keys split in list order into rows of 4, 5, 5, 5 and 5, each with its slot index. */
function keyRows(keys: number[]): { code: number; slot: number }[][] {
  const rows: { code: number; slot: number }[][] = [];
  let slot = 0;
  for (const size of rowSizes) {
    if (slot >= keys.length) break;
    rows.push(keys.slice(slot, slot + size).map((code, index) => ({ code, slot: slot + index })));
    slot += size;
  }
  return rows;
}

/**
 * The key grid of the overlay. With `onCapture` it is the editor: tiles are focusable, a click starts capture,
 * and the capturing tile takes every key press for itself (Tab and Escape included) and reports it.
 */
export function KeyLayout({ settings, pressed = [], capture = null, onCapture, onKey, onRemove }: KeyLayoutProps) {
  const editing = onCapture !== undefined;
  const removable = onRemove !== undefined && settings.keys.length > 1;
  return (
    <div class="key-grid" role="group" aria-label="Qel keyviewer">
      {keyRows(settings.keys).map((row, rowIndex) => (
        <div class="key-row" key={rowIndex}>
          {row.map(({ code, slot }) => {
            const capturing = editing && capture === slot;
            const label = keyLabel(code);
            return (
              <div class={`key-slot${code === spaceCode ? " wide" : ""}`} key={slot}>
                <button
                  type="button"
                  class={`key-tile${pressed.includes(code) ? " pressed" : ""}${capturing ? " capturing" : ""}`}
                  tabIndex={editing ? 0 : -1}
                  aria-label={editing ? `키 지정 ${slot + 1}: ${label}` : label}
                  data-slot={slot}
                  onClick={editing ? () => onCapture(slot) : undefined}
                  onKeyDown={
                    capturing
                      ? (event) => {
                          event.preventDefault();
                          event.stopPropagation();
                          onKey?.(slot, event.code);
                        }
                      : undefined
                  }
                >
                  {capturing ? "…" : code === spaceCode ? "" : label}
                </button>
                {removable ? (
                  <button type="button" class="key-remove" aria-label={`키 삭제 ${slot + 1}`} onClick={() => onRemove(slot)}>
                    ×
                  </button>
                ) : null}
              </div>
            );
          })}
        </div>
      ))}
      {settings.mouse ? (
        <div class="key-row mouse-row">
          {mouseTiles.map((code) => (
            <div class={`mouse-tile${pressed.includes(code) ? " pressed" : ""}`} key={code}>
              {keyLabel(code)}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
