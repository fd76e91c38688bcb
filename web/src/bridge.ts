import names from "../bridge-names.json";

// The shell places two names on every page it shows: a function that carries one command call to the native side
// and a marker that tells the desktop app from a plain browser. The names are shared with the shell's injected
// script through bridge-names.json.
export const BRIDGE_INVOKE: string = names.invoke;
export const DESKTOP_MARKER: string = names.desktopMarker;

type NativeInvoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

function globalScope(): Record<string, unknown> {
  return globalThis as unknown as Record<string, unknown>;
}

/** True when the page runs inside the desktop app, that is when the shell has set its marker. */
export function isDesktop(): boolean {
  const marker = globalScope()[DESKTOP_MARKER];
  return marker !== undefined && marker !== null && marker !== false;
}

/**
 * Calls one native command. Resolves with its JSON result; rejects with the command's error object, or with the
 * shell's own text when the call never reached a command. Adds nothing, retries nothing and has no time-out.
 */
export function invokeCommand<R = unknown>(command: string, args: Record<string, unknown> = {}): Promise<R> {
  const entry = globalScope()[BRIDGE_INVOKE];
  if (typeof entry !== "function") {
    return Promise.reject(`Bridge unavailable for ${command}`);
  }
  try {
    return Promise.resolve((entry as NativeInvoke)(command, args)) as Promise<R>;
  } catch (error) {
    return Promise.reject(error);
  }
}

type NativeListen = (event: string, handler: (detail: unknown) => void) => () => void;

/**
 * Listens for an event of the desktop app; the handler gets the event's payload. Answers the function that stops
 * listening. The shell delivers an event only to a page that listens for it, so a page that listens for nothing
 * is never woken by one. Outside the desktop app nothing is heard.
 */
export function listenEvent(event: string, handler: (detail: unknown) => void): () => void {
  const entry = globalScope()[BRIDGE_INVOKE];
  const listen = typeof entry === "function" ? (entry as { listen?: unknown }).listen : undefined;
  if (typeof listen !== "function") return () => {};
  return (listen as NativeListen)(event, handler);
}
