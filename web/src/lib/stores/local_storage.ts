// The page's local storage: a missing or unreadable entry gives the default, a
// failing write is ignored (Kept in state.svelte.ts holds a value there).

export function readLocal<T>(key: string, fallback: T): T {
  try {
    const text = globalThis.localStorage?.getItem(key);
    return text == null ? fallback : (JSON.parse(text) as T);
  } catch {
    return fallback;
  }
}

export function writeLocal(key: string, value: unknown) {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(value));
  } catch {
    // Full or unavailable: the page keeps working on what it holds.
  }
}

export const LIVE_QUEUE_KEY = 'velko-live-queue';
