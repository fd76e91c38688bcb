import { describe, expect, it } from "vitest";
import { discordStatusLabel, isValidDiscordClientId } from "./clientId";

const english = (_ko: string, en: string) => en;
const korean = (ko: string) => ko;

describe("isValidDiscordClientId", () => {
  it.each([
    ["", true],
    ["1", true],
    ["123456789012345678", true],
    ["18446744073709551615", true],
    ["18446744073709551616", false],
    ["99999999999999999999", false],
    ["100000000000000000000", false],
    ["0", false],
    ["0123", false],
    ["12a4", false],
    [" 123", false],
    ["123 ", false],
    ["-1", false],
    ["+1", false],
    ["1e5", false],
    ["１２３", false],
    ["12.0", false],
  ])("%j → %s", (text, valid) => {
    expect(isValidDiscordClientId(text)).toBe(valid);
  });
});

describe("discordStatusLabel", () => {
  it.each([
    ["connected", "연결됨", "Connected"],
    ["connecting", "연결 중", "Connecting"],
    ["disabled", "사용 안 함", "Disabled"],
    ["unconfigured", "Client ID 필요", "Client ID required"],
    ["disconnected", "Discord 연결 없음", "Discord disconnected"],
    ["error", "연결 오류", "Connection error"],
    ["constructor", "상태 미확인", "Status unknown"],
    ["waiting", "상태 미확인", "Status unknown"],
    [null, "상태 미확인", "Status unknown"],
    [undefined, "상태 미확인", "Status unknown"],
  ])("%s", (status, ko, en) => {
    expect(discordStatusLabel(status, korean)).toBe(ko);
    expect(discordStatusLabel(status, english)).toBe(en);
  });
});
