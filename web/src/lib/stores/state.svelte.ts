// The page's shared state, in runes: a value read as `.current` wherever it is needed
// (markup, $derived, $effect and plain code alike) and set whole.
//
//   export const currentWorkspace = new Shared<WorkspaceId>('broadcast');
//   currentWorkspace.current = 'library';           {#if currentWorkspace.current === 'library'}
//   export const tags = new Kept('velko-track-tags', {});   // also written to local storage
//   export const allTags = derived(() => Object.values(tags.current).flat());
//   const stop = watch(() => linked.current, (on) => on && load());
import { untrack } from 'svelte';
import { readLocal, writeLocal } from './local_storage';

export class Shared<T> {
  #value = $state.raw() as T;

  constructor(value: T) {
    this.#value = value;
  }

  get current(): T {
    return this.#value;
  }

  set current(value: T) {
    this.#value = value;
  }
}

// A value kept in the page's local storage under `key`: read once (a missing or
// unreadable entry gives `fallback`), written back whole on every change; a failing
// write is ignored.
export class Kept<T> {
  #value = $state.raw() as T;

  constructor(
    private readonly key: string,
    fallback: T
  ) {
    this.#value = readLocal(key, fallback);
  }

  get current(): T {
    return this.#value;
  }

  set current(value: T) {
    this.#value = value;
    writeLocal(this.key, value);
  }
}

// A value computed from other state, computed again when what it read changes.
export function derived<T>(compute: () => T): { readonly current: T } {
  const value = $derived.by(compute);
  return {
    get current() {
      return value;
    }
  };
}

// Runs `run` with what `read` gives, now and whenever that changes (after the change,
// once the page's pending updates are applied); the result stops it. `run` itself is
// not tracked, so what it reads or writes starts nothing.
export function watch<T>(read: () => T, run: (value: T) => void): () => void {
  return $effect.root(() => {
    $effect(() => {
      const value = read();
      untrack(() => run(value));
    });
  });
}
