import { describe, expect, it } from "vitest";
import { keyLabel } from "../keyviewer/keyLabel";
import { keyCodeFromEventCode } from "./keyCode";

describe("keyCodeFromEventCode", () => {
  it.each([
    ["KeyA", 65],
    ["KeyZ", 90],
    ["Digit0", 48],
    ["Digit9", 57],
    ["F1", 112],
    ["F9", 120],
    ["F10", 121],
    ["F12", 123],
    ["Numpad0", 96],
    ["Numpad9", 105],
    ["ShiftRight", 16],
    ["ControlLeft", 17],
    ["AltRight", 18],
    ["Space", 32],
    ["Enter", 13],
    ["Backspace", 8],
    ["Tab", 9],
    ["Escape", 27],
    ["CapsLock", 20],
    ["ArrowLeft", 37],
    ["ArrowDown", 40],
    ["Insert", 45],
    ["Delete", 46],
    ["Home", 36],
    ["End", 35],
    ["PageUp", 33],
    ["PageDown", 34],
    ["Semicolon", 186],
    ["Backquote", 192],
    ["BracketLeft", 219],
    ["Quote", 222],
  ])("%s → %i", (code, expected) => {
    expect(keyCodeFromEventCode(code)).toBe(expected);
  });

  it.each(["F13", "F0", "F01", "Keya", "KeyAA", "Digit10", "NumpadAdd", "NumpadMultiply", "Pause", "MetaLeft", "", "toString", "__proto__"])(
    "%j is not supported",
    (code) => {
      expect(keyCodeFromEventCode(code)).toBeNull();
    },
  );
});

describe("keyLabel of every code the editor can capture", () => {
  it.each([
    [65, "A"],
    [48, "0"],
    [112, "F1"],
    [123, "F12"],
    [96, "NUM 0"],
    [105, "NUM 9"],
    [32, "SPACE"],
    [37, "←"],
    [192, "`"],
    [220, "\\"],
    [189, "-"],
  ])("%i → %s", (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
});
