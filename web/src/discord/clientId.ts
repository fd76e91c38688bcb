import type { T } from "../types";

const largestUnsigned64 = 18446744073709551615n;

/** True for the empty text, or 1 to 20 decimal digits without a leading zero whose value fits in 64 unsigned bits. */
export function isValidDiscordClientId(text: string): boolean {
  if (text === "") return true;
  if (!/^[1-9][0-9]{0,19}$/.test(text)) return false;
  return BigInt(text) <= largestUnsigned64;
}

const statusTexts: Record<string, [string, string]> = {
  connected: ["연결됨", "Connected"],
  connecting: ["연결 중", "Connecting"],
  disabled: ["사용 안 함", "Disabled"],
  unconfigured: ["Client ID 필요", "Client ID required"],
  disconnected: ["Discord 연결 없음", "Discord disconnected"],
  error: ["연결 오류", "Connection error"],
};

/** The chip text of a Discord status; a missing or unknown one reads "Status unknown". */
export function discordStatusLabel(status: string | null | undefined, t: T): string {
  const texts = status != null && Object.hasOwn(statusTexts, status) ? statusTexts[status]! : (["상태 미확인", "Status unknown"] as const);
  return t(texts[0], texts[1]);
}
