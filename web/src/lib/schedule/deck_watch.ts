// What each deck holds and whether it plays, followed from "deck-state-changed",
// for the programming workspace's "Load Deck" (which must not touch the deck on air).
//
//   const stop = await watchDecks(listen);   get(deckViews).A.playing;
import { writable } from 'svelte/store';
import type { Listen } from '$lib/bridge';
import type { DeckView } from './schedule_logic';

export const deckViews = writable<Record<'A' | 'B', DeckView>>({ A: { path: '', playing: false }, B: { path: '', playing: false } });

export function watchDecks(listen: Listen) {
  return listen('deck-state-changed', ({ payload }) => {
    deckViews.update((v) => ({ ...v, [payload.deck]: { path: payload.track_path, playing: payload.state === 'playing' } }));
  });
}
