// What a block's "Queue" and "Load Deck" act on, read from the back end at the
// moment the operator asks (the page may have been reloaded since the decks or
// the playlist last changed).
//
//   const r = await blockPlaylistItems(invoke, block.playlistId);  // { items } or { message }
//   const decks = await currentDecks(invoke, deckViews.current);
import type { Invoke } from '$lib/bridge';
import type { LiveQueueItem } from '$lib/studio/types';
import { playlistQueueItems } from '$lib/playlists/playlist_logic';
import type { DeckView } from './schedule_logic';

// The block's playlist as live-queue items, in the playlist's play order (shuffled
// when the playlist plays shuffled), or the reason there is nothing to queue.
export async function blockPlaylistItems(
  invoke: Invoke,
  playlistId: string | null | undefined,
  coverOf: (path: string) => string | null = () => null
): Promise<{ items: LiveQueueItem[] } | { message: string }> {
  if (!playlistId) return { message: 'This block has no playlist.' };
  const p = await invoke('get_playlist', { id: playlistId });
  if (!p) return { message: 'The playlist of this block no longer exists.' };
  if (p.entries.length === 0) return { message: `"${p.name}" is empty.` };
  return { items: playlistQueueItems(p, Math.random, () => crypto.randomUUID(), coverOf) };
}

// Both decks as the engine holds them now; a deck the engine cannot answer for keeps
// what its events last said.
export async function currentDecks(invoke: Invoke, seen: Record<'A' | 'B', DeckView>): Promise<Record<'A' | 'B', DeckView>> {
  const read = async (deck: 'A' | 'B'): Promise<DeckView> => {
    try {
      const s = await invoke('get_deck_state', { deck });
      return { path: s.state === 'stopped' ? '' : s.track_path, playing: s.state === 'playing' };
    } catch (e) {
      console.error('Failed to read deck state:', e);
      return seen[deck];
    }
  };
  const [A, B] = await Promise.all([read('A'), read('B')]);
  return { A, B };
}
