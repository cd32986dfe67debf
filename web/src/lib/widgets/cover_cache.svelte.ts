// Cover pictures by file path, asked of the back end at most six at a time in
// the order they were wanted. What is known is rune state: whoever reads a path's
// cover (markup, $derived) sees the answer when it comes.
//
//   covers.want(path);                       // from an $effect: ask once, unless known
//   const found = covers.lookup(path);       // { known: true, cover } or { known: false }
//   covers.store(path, dataUrl);             // another part has read one already
import { SvelteMap } from 'svelte/reactivity';

export type Cover = string | null;

const MAX_IN_FLIGHT = 6;

export class CoverCache {
  private known = new SvelteMap<string, Cover>();
  private waiting: string[] = [];
  private asked = new Set<string>();
  private inFlight = 0;

  constructor(private readonly fetchCover: (path: string) => Promise<Cover>) {}

  lookup(path: string): { known: true; cover: Cover } | { known: false } {
    return this.known.has(path) ? { known: true, cover: this.known.get(path)! } : { known: false };
  }

  store(path: string, cover: Cover) {
    this.known.set(path, cover);
  }

  // Asks the back end for the path's cover, once, unless it is known.
  want(path: string) {
    if (this.known.has(path) || this.asked.has(path)) return;
    this.asked.add(path);
    this.waiting.push(path);
    this.pump();
  }

  private pump() {
    while (this.inFlight < MAX_IN_FLIGHT && this.waiting.length > 0) {
      const path = this.waiting.shift()!;
      this.inFlight++;
      this.fetchCover(path)
        .catch(() => null)
        .then((cover) => {
          this.inFlight--;
          this.store(path, typeof cover === 'string' && cover ? cover : null);
          this.pump();
        });
    }
  }
}

// A dark rounded square with rings and a note: shown while a cover is unknown or absent.
export const PLACEHOLDER_COVER =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300" viewBox="0 0 300 300"><rect width="300" height="300" rx="36" fill="#1f1f23"/>' +
      '<g fill="none" stroke="#3a3a42" stroke-width="6"><circle cx="150" cy="150" r="110"/><circle cx="150" cy="150" r="80"/><circle cx="150" cy="150" r="50"/></g>' +
      '<circle cx="150" cy="150" r="10" fill="#fff"/><path d="M170 95v70a18 18 0 1 1-10-16V95z" fill="#fff"/></svg>'
  );
