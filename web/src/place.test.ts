import { describe, expect, it } from "vitest";
import { formatCount, parsePlaceInput } from "./place";
import { filterGames } from "./pages/LibraryPage";
import { documentLang, textChooser } from "./i18n";

describe("parsePlaceInput", () => {
  const cases: [string, string | undefined][] = [
    ["123456789", "123456789"],
    ["  123456789  ", "123456789"],
    ["\t42\n", "42"],
    ["12345678901234567890", "12345678901234567890"],
    ["123456789012345678901", undefined],
    ["0123", undefined],
    ["0", undefined],
    ["", undefined],
    ["   ", undefined],
    ["12 34", undefined],
    ["-5", undefined],
    ["١٢٣", undefined],
    ["https://www.roblox.com/games/123456789/Some-Game", "123456789"],
    ["https://www.roblox.com/games/123456789/", "123456789"],
    ["https://www.roblox.com/games/123456789", "123456789"],
    ["https://www.roblox.com/games/123456789//", "123456789"],
    ["https://www.roblox.com/games/123456789/Name/", "123456789"],
    ["https://www.roblox.com/games/123456789/Name?privateServerLinkCode=x#frag", "123456789"],
    ["https://www.roblox.com/games/123456789/a/b", undefined],
    ["https://www.roblox.com/games/0123/x", undefined],
    ["https://www.roblox.com/games/123456789012345678901/x", undefined],
    ["https://www.roblox.com/games/", undefined],
    ["https://www.roblox.com/games/abc", undefined],
    ["https://www.roblox.com/games/start?placeId=123456789&x=1", "123456789"],
    ["https://www.roblox.com/games/start?x=1&placeId=77&placeId=88", "77"],
    ["https://www.roblox.com/games/start?placeId=%31%32", "12"],
    ["https://www.roblox.com/games/start?placeId=0", undefined],
    ["https://www.roblox.com/games/start?placeId=12a", undefined],
    ["https://www.roblox.com/games/start", undefined],
    ["https://www.roblox.com/games/start?placeid=12", undefined],
    ["https://www.roblox.com/games/start/", undefined],
    ["http://www.roblox.com/games/123456789/Some-Game", undefined],
    ["https://roblox.com/games/123456789/Some-Game", undefined],
    ["https://www.roblox.com.evil.example/games/123456789/x", undefined],
    ["https://evil.example/games/123456789/x", undefined],
    ["https://www.roblox.com:8443/games/123456789/x", undefined],
    ["https://www.roblox.com:443/games/123456789/x", "123456789"],
    ["https://user@www.roblox.com/games/123456789/x", undefined],
    ["https://user:pass@www.roblox.com/games/123456789/x", undefined],
    ["HTTPS://WWW.ROBLOX.COM/games/123456789/x", "123456789"],
    ["https://www.roblox.com/Games/123456789/x", undefined],
    ["https://www.roblox.com/GAMES/START?placeId=1", undefined],
    ["  https://www.roblox.com/games/123456789/x  ", "123456789"],
    ["www.roblox.com/games/123456789/x", undefined],
    ["javascript:alert(1)", undefined],
  ];

  it.each(cases)("%j gives %j", (input, expected) => {
    expect(parsePlaceInput(input)).toBe(expected);
  });
});

describe("formatters and choosers", () => {
  it.each([
    [0, "00"],
    [7, "07"],
    [12, "12"],
    [1000, "1000"],
  ])("formatCount(%d) is %s", (count, text) => {
    expect(formatCount(count)).toBe(text);
  });

  it("chooses English only for exactly en-US", () => {
    expect(textChooser("en-US")("가", "a")).toBe("a");
    for (const other of ["ko-KR", "en-us", "en", "", undefined, null]) {
      expect(textChooser(other)("가", "a")).toBe("가");
    }
    expect(documentLang("ko-KR")).toBe("ko");
    expect(documentLang("en-US")).toBe("en");
  });
});

describe("library filter", () => {
  const games = [
    { placeId: "555", name: "Tower Run", favorite: true },
    { placeId: "1200", name: "Obby", favorite: false },
    { placeId: "9", name: "Café 12", favorite: false },
  ];

  it.each([
    ["", false, ["555", "1200", "9"]],
    ["12", false, ["1200", "9"]],
    ["TOWER", false, ["555"]],
    ["555 ", false, []],
    [" 555", false, ["555"]],
    ["run 555", false, ["555"]],
    ["", true, ["555"]],
    ["obby", true, []],
  ] as [string, boolean, string[]][])("search %j, favourites only %s", (search, favoritesOnly, ids) => {
    expect(filterGames(games, search, favoritesOnly).map((game) => game.placeId)).toEqual(ids);
  });
});
