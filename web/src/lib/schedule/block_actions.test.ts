import { describe, expect, it } from 'vitest';
import { FakeEngine } from '$lib/testing/fake_engine';
import { blockPlaylistItems, currentDecks } from './block_actions';

const invokeOf = (engine: FakeEngine) => <T>(name: string, args: Record<string, unknown> = {}) => engine.invoke(name, args) as Promise<T>;
const entry = (path: string) => ({ path, title: path.slice(1), durationSecs: 60, softScore: 0 });

describe('a block\'s playlist for the live queue', () => {
  const engine = new FakeEngine({
    get_playlist: (a) =>
      a.id === 'full' ? { id: 'full', name: 'Full', mode: 'ordered', entries: [entry('/a'), entry('/b')] } : a.id === 'empty' ? { id: 'empty', name: 'Quiet', mode: 'ordered', entries: [] } : null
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
    const states: Record<string, object> = { A: { state: 'ended', track_path: '/a' }, B: { state: 'stopped', track_path: '' } };
    const engine = new FakeEngine({ get_deck_state: (a) => states[String(a.deck)] });
    expect(await currentDecks(invokeOf(engine), seen)).toEqual({ A: { path: '/a', playing: false }, B: { path: '', playing: false } });
  });
  it('keeps what the events said for a deck the engine cannot answer for', async () => {
    const engine = new FakeEngine({ get_deck_state: (a) => (a.deck === 'B' ? { state: 'playing', track_path: '/b' } : Promise.reject('down')) });
    expect(await currentDecks(invokeOf(engine), seen)).toEqual({ A: seen.A, B: { path: '/b', playing: true } });
  });
});
