/** The host of the official Roblox web site, under which game addresses are recognised. */
export const OFFICIAL_WEB_HOST = "www.roblox.com";

const PLACE_ID = /^[1-9][0-9]{0,19}$/;
const GAME_PATH = /^\/games\/([1-9][0-9]{0,19})(?:\/[^/]*)?\/?$/;

export function isPlaceId(text: string): boolean {
  return PLACE_ID.test(text);
}

/**
 * Reads the library form's place field: a bare place id, or an official game address ("/games/<id>[/<name>][/]"
 * or "/games/start?placeId=<id>"). Answers the place id, or undefined when the text is neither.
 */
export function parsePlaceInput(text: string): string | undefined {
  const trimmed = text.trim();
  if (isPlaceId(trimmed)) return trimmed;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" || url.hostname !== OFFICIAL_WEB_HOST || url.port !== "") return undefined;
  if (url.username !== "" || url.password !== "") return undefined;
  if (url.pathname === "/games/start") {
    const placeId = url.searchParams.get("placeId");
    return placeId !== null && isPlaceId(placeId) ? placeId : undefined;
  }
  const match = GAME_PATH.exec(url.pathname);
  return match ? match[1] : undefined;
}

/** A count written with at least two digits: 0 → "00", 7 → "07", 1000 → "1000". */
export function formatCount(count: number): string {
  return String(count).padStart(2, "0");
}
