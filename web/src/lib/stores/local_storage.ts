// Stores kept in the page's local storage: read once at page load (a missing or
// unreadable entry gives the default), written back whole on every change.
import { writable, type Writable } from 'svelte/store';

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

export function localStore<T>(key: string, fallback: T): Writable<T> {
  const store = writable<T>(readLocal(key, fallback));
  let first = true;
  store.subscribe((v) => {
    if (first) {
      first = false;
      return;
    }
    writeLocal(key, v);
  });
  return store;
}

export const LIVE_QUEUE_KEY = 'velko-live-queue';
