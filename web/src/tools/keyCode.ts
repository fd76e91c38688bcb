const namedCodes: Record<string, number> = {
  ShiftLeft: 16,
  ShiftRight: 16,
  ControlLeft: 17,
  ControlRight: 17,
  AltLeft: 18,
  AltRight: 18,
  Space: 32,
  Enter: 13,
  Backspace: 8,
  Tab: 9,
  Escape: 27,
  CapsLock: 20,
  ArrowLeft: 37,
  ArrowUp: 38,
  ArrowRight: 39,
  ArrowDown: 40,
  Insert: 45,
  Delete: 46,
  Home: 36,
  End: 35,
  PageUp: 33,
  PageDown: 34,
  Semicolon: 186,
  Equal: 187,
  Comma: 188,
  Minus: 189,
  Period: 190,
  Slash: 191,
  Backquote: 192,
  BracketLeft: 219,
  Backslash: 220,
  BracketRight: 221,
  Quote: 222,
};

/** The Windows virtual-key code of a keyboard event's `code`, or null for a key the key viewer cannot show. */
export function keyCodeFromEventCode(code: string): number | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1]!.charCodeAt(0);
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1]!.charCodeAt(0);
  match = /^F([1-9]|1[0-2])$/.exec(code);
  if (match) return 111 + Number(match[1]);
  match = /^Numpad([0-9])$/.exec(code);
  if (match) return 96 + Number(match[1]);
  return Object.hasOwn(namedCodes, code) ? namedCodes[code]! : null;
}
