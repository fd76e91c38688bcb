import { OFFICIAL_WEB_HOST } from "./place";
import type { LocalProfile, PlayerSession, T } from "./types";

export const PROFILE_LABEL_LIMIT = 40;
export const PROFILE_ID_INPUT_LIMIT = 100;
export const PROFILE_LIMIT = 10;

const USER_ID = /^[1-9][0-9]{0,19}$/;
// Scheme, authority, then exactly the profile path with one optional final "/": no port, user, query or fragment
// can fit, and no dot segment or escape that a parser would resolve into the same path.
const PROFILE_ADDRESS = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#\\]*)\/users\/([1-9][0-9]{0,19})\/profile\/?$/;

export function isUserId(text: string): boolean {
  return USER_ID.test(text);
}

/**
 * Reads the label form's id field: a bare user id, or the address of a profile page on the official web site
 * ("https://www.roblox.com/users/<id>/profile", one final "/" allowed, nothing else). Answers the id when the
 * text is one of those, else the trimmed text itself, which the caller then refuses as not an id.
 */
export function userIdFromInput(text: string): string {
  const trimmed = text.trim();
  if (isUserId(trimmed)) return trimmed;
  const match = PROFILE_ADDRESS.exec(trimmed);
  if (!match) return trimmed;
  const [, scheme, host, userId] = match;
  return scheme!.toLowerCase() === "https" && host!.toLowerCase() === OFFICIAL_WEB_HOST ? userId! : trimmed;
}

/** The user's label for a session, the account id, or the unconfirmed text, then " · PID " and the pid. */
export function sessionLabel(session: PlayerSession, profiles: LocalProfile[], t: T): string {
  const profile = session.userId === null ? undefined : profiles.find((p) => p.userId === session.userId);
  const who = profile ? profile.label : session.userId !== null ? `Roblox ${session.userId}` : t("계정 확인 불가", "Account unconfirmed");
  return `${who} · PID ${session.pid}`;
}

/** The session list of a `player_sessions` reply; anything else counts as a failed poll. */
export function asSessions(reply: unknown): PlayerSession[] {
  if (!Array.isArray(reply)) throw new Error("player_sessions: not a list");
  return reply as PlayerSession[];
}
