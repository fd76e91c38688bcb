import { describe, expect, it } from "vitest";
import { fitToCodePoints } from "./textLimit";

describe("fitToCodePoints", () => {
  const face = "😀"; // one code point, two UTF-16 units
  const cases: [string, string, number, number, string, number][] = [
    // name, text, caret, limit, kept text, caret after
    ["within the limit", "abc", 3, 3, "abc", 3],
    ["40 emoji are 40 characters", face.repeat(40), 80, 40, face.repeat(40), 80],
    ["a 41st emoji typed at the end is cut", face.repeat(41), 82, 40, face.repeat(40), 80],
    ["paste at the end keeps what fits", "ab" + "xyz", 5, 4, "abxy", 4],
    ["paste in the middle keeps the text after it", "a" + "XYZ" + "bc", 4, 4, "aXbc", 2],
    ["an emoji typed in the middle never splits a pair", face + face + "b", 4, 2, face + "b", 2],
    ["Hangul counts one per syllable", "가".repeat(41), 41, 40, "가".repeat(40), 40],
    ["a text longer than the limit with the caret at the start", "abcdef", 0, 4, "abcd", 0],
  ];
  for (const [name, text, caret, limit, kept, keptCaret] of cases) {
    it(name, () => {
      expect(fitToCodePoints(text, caret, limit)).toEqual({ text: kept, caret: keptCaret });
    });
  }
});
