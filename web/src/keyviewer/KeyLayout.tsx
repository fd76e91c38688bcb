import type { KeyViewerSettings } from "../types";
import { keyLabel } from "./keyLabel";
import "./key-layout.css";

const SPACE = 32;
/** Rows of keys in list order: 4, then 5 at a time. */
const ROW_SIZES = [4, 5, 5, 5, 5];
/** Left, middle, right, as the buttons sit on the mouse. */
const MOUSE_TILES = [1, 4, 2];
/** Short labels of keys whose names need the small type. */
const SMALL_LABELS = ["SHIFT", "CTRL", "CAPS", "ENTER", "BACK"];

export interface KeyLayoutProps {
  settings: Pick<KeyViewerSettings, "keys" | "mouse">;
  pressed?: number[];
  /** Editing mode: the slot being reassigned. */
  capture?: number | null;
  onCapture?: (slot: number) => void;
  onKey?: (slot: number, code: string) => void;
  onRemove?: (slot: number) => void;
  /** Editing mode: slots marked as holding a key that another slot holds too, and the id of the text that says so. */
  repeated?: readonly number[];
  repeatedNote?: string;
}

export function splitKeyRows(keys: number[]): number[][] {
  const rows: number[][] = [];
  let next = 0;
  for (const size of ROW_SIZES) {
    if (next >= keys.length) break;
    rows.push(keys.slice(next, next + size));
    next += size;
  }
  return rows;
}

/** The key grid of the overlay, and in its editing mode the key picker of the play tools. */
export function KeyLayout({ settings, pressed = [], capture = null, onCapture, onKey, onRemove, repeated = [], repeatedNote }: KeyLayoutProps) {
  const editing = onCapture !== undefined;
  const removable = onRemove !== undefined && settings.keys.length > 1;
  let slot = 0;
  return (
    <div class="key-layout" role="group" aria-label="Qel keyviewer">
      {splitKeyRows(settings.keys).map((row, rowIndex) => (
        <div class={rowIndex === 0 ? "key-row key-row-first" : "key-row"} key={rowIndex}>
          {row.map((code) => {
            // Keyed by slot alone, so that a reassigned tile keeps the keyboard focus in the editor.
            const index = slot++;
            const label = keyLabel(code);
            const capturing = capture === index;
            const clashing = repeated.includes(index);
            const name = editing ? `키 지정 ${index + 1}: ${label}` : label;
            const small = SMALL_LABELS.some((word) => name.includes(word));
            return (
              <div class={code === SPACE ? "key-slot key-slot-space" : "key-slot"} key={index}>
                <button
                  type="button"
                  class={["key-tile", small ? "key-tile-small" : "", pressed.includes(code) ? "pressed" : "", capturing ? "capturing" : "", clashing ? "repeated" : ""]
                    .filter(Boolean)
                    .join(" ")}
                  data-code={code}
                  aria-label={name}
                  aria-describedby={clashing ? repeatedNote : undefined}
                  // The overlay tells held keys; in the editor nothing is held and only the tile waiting for a key is pressed.
                  aria-pressed={editing ? capturing || undefined : pressed.includes(code)}
                  tabIndex={editing ? 0 : -1}
                  onClick={editing ? () => onCapture(index) : undefined}
                  onKeyDown={
                    editing && capturing
                      ? (event: KeyboardEvent) => {
                          event.preventDefault();
                          event.stopPropagation();
                          onKey?.(index, event.code);
                        }
                      : undefined
                  }
                >
                  <span class="key-text">{capturing ? "…" : code === SPACE ? "" : label}</span>
                </button>
                {removable && (
                  <button type="button" class="key-remove" aria-label={`키 삭제 ${index + 1}`} onClick={() => onRemove(index)}>
                    ×
                  </button>
                )}
              </div>
            );
          })}
        </div>
      ))}
      {settings.mouse && (
        <div class="key-row mouse-row">
          {MOUSE_TILES.map((code) => (
            <div class={pressed.includes(code) ? "mouse-tile pressed" : "mouse-tile"} data-code={code} key={code}>
              {keyLabel(code)}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
