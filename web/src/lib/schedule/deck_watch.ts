// What each deck holds and whether it plays, followed from "deck-state-changed",
// for the programming workspace's "Load Deck" (which must not touch the deck on air).
//
//   const stop = await watchDecks(listen);   deckViews.current.A.playing;
import { Shared } from '$lib/stores/state.svelte';
import type { Listen } from '$lib/bridge';
import type { DeckView } from './schedule_logic';

export const deckViews = new Shared<Record<'A' | 'B', DeckView>>({ A: { path: '', playing: false }, B: { path: '', playing: false } });

export function watchDecks(listen: Listen) {
  return listen('deck-state-changed', ({ payload }) => {
    deckViews.current = { ...deckViews.current, [payload.deck]: { path: payload.track_path, playing: payload.state === 'playing' } };
  });
}
