import { describe, expect, it } from 'vitest';
import { FakeEngine, invokeOf } from '$lib/testing/fake_engine';
import { deckState, entry as fullEntry, playlist } from '$lib/testing/records';
import type { DeckStateEvent } from '$lib/bridge/records';
import { blockPlaylistItems, currentDecks } from './block_actions';

const entry = (path: string) => fullEntry({ path, title: path.slice(1), durationSecs: 60 });

describe("a block's playlist for the live queue", () => {
  const engine = new FakeEngine({
    get_playlist: (a) => (a.id === 'full' ? playlist({ id: 'full', name: 'Full', entries: [entry('/a'), entry('/b')] }) : a.id === 'empty' ? playlist({ id: 'empty', name: 'Quiet' }) : null)
  });
  it.each([
    [undefined, { message: 'This block has no playlist.' }],
    ['gone', { message: 'The playlist of this block no longer exists.' }],
    ['empty', { message: '"Quiet" is empty.' }]
  ])('playlist %s gives nothing to queue, with the reason', async (id, expected) => {
    expect(await blockPlaylistItems(invokeOf(engine), id)).toEqual(expected);
  });
  it('gives the entries in play order as queue items', async () => {
    const r = await blockPlaylistItems(invokeOf(engine), 'full', (p) => (p === '/b' ? 'data:b' : null));
    expect('items' in r && r.items.map((i) => [i.url, i.title, i.duration, i.coverArt])).toEqual([
      ['/a', 'a', 60, undefined],
      ['/b', 'b', 60, 'data:b']
    ]);
  });
});

describe('the decks as the engine holds them', () => {
  const seen = { A: { path: '/seen-a', playing: true }, B: { path: '', playing: false } };
  it('reads both decks; stopped is empty, ended still holds its track', async () => {
    const states: Record<string, DeckStateEvent> = { A: deckState({ deck: 'A', state: 'ended', track_path: '/a' }), B: deckState({ deck: 'B', state: 'stopped' }) };
    const engine = new FakeEngine({ get_deck_state: (a) => states[a.deck] });
    expect(await currentDecks(invokeOf(engine), seen)).toEqual({ A: { path: '/a', playing: false }, B: { path: '', playing: false } });
  });
  it('keeps what the events said for a deck the engine cannot answer for', async () => {
    const engine = new FakeEngine({ get_deck_state: (a) => (a.deck === 'B' ? deckState({ deck: 'B', state: 'playing', track_path: '/b' }) : Promise.reject('down')) });
    expect(await currentDecks(invokeOf(engine), seen)).toEqual({ A: seen.A, B: { path: '/b', playing: true } });
  });
});
