// The text on the tile of a Windows virtual-key code.
const named: Record<number, string> = {
  1: "LMB",
  2: "RMB",
  4: "MMB",
  8: "BACK",
  9: "TAB",
  13: "ENTER",
  16: "SHIFT",
  17: "CTRL",
  18: "ALT",
  19: "PAUSE",
  20: "CAPS",
  27: "ESC",
  32: "SPACE",
  33: "PGUP",
  34: "PGDN",
  35: "END",
  36: "HOME",
  37: "←",
  38: "↑",
  39: "→",
  40: "↓",
  45: "INS",
  46: "DEL",
  106: "*",
  107: "+",
  109: "-",
  110: ".",
  111: "/",
  186: ";",
  187: "=",
  188: ",",
  189: "-",
  190: ".",
  191: "/",
  192: "`",
  219: "[",
  220: "\\",
  221: "]",
  222: "'",
};

export function keyLabel(code: number): string {
  const name = named[code];
  if (name !== undefined) return name;
  if (code >= 112 && code <= 123) return `F${code - 111}`;
  if (code >= 96 && code <= 105) return `NUM ${code - 96}`;
  return String.fromCharCode(code);
}
