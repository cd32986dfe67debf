// What each deck holds and whether it plays, followed from "deck-state-changed",
// for the programming workspace's "Load Deck" (which must not touch the deck on air).
//
//   const stop = await watchDecks(listen);   get(deckViews).A.playing;
import { writable } from 'svelte/store';
import type { DeckStateEvent } from '$lib/studio/types';
import type { DeckView } from './schedule_logic';

export const deckViews = writable<Record<'A' | 'B', DeckView>>({ A: { path: '', playing: false }, B: { path: '', playing: false } });

type Listen = <T>(event: string, handler: (e: { payload: T }) => void) => Promise<() => void>;

export function watchDecks(listen: Listen) {
  return listen<DeckStateEvent>('deck-state-changed', ({ payload }) => {
    if (payload.deck !== 'A' && payload.deck !== 'B') return;
    const d = payload.deck;
    deckViews.update((v) => ({ ...v, [d]: { path: payload.track_path ?? '', playing: payload.state === 'playing' } }));
  });
}
