import { describe, expect, it } from 'vitest';
import { listPlaylists, loadAutoDjSources, playlistItems, trackCountText, tracksOfSource, ZERO_TRACKS } from './auto_dj_sources';

const answers: Record<string, (a: Record<string, unknown>) => unknown> = {
  list_smart_playlists: () => [
    { id: 's1', name: 'Rules', ruleMode: 'rules' },
    { id: 's2', name: 'Script', ruleMode: 'script' }
  ],
  list_playlists: () => [
    { id: 'p1', name: 'Loop', loopMode: 'playlist', trackCount: 12 },
    { id: 'p2', name: 'Once', loopMode: 'none', trackCount: 3 }
  ],
  get_smart_playlist: () => ({ id: 's1', behaviour: { preferHarmonic: true } }),
  evaluate_smart_playlist: (a) => (a.id === 's1' ? [{ path: '/m/a.mp3', title: 'A', durationSecs: 60, musicalKey: '1A' }] : []),
  get_playlist: () => ({ id: 'p1', entries: [{ path: '/m/b.mp3', title: 'B', artist: 'Y', durationSecs: 90 }] })
};
const invoke = async (name: string, args: Record<string, unknown> = {}) => answers[name](args);

describe('Auto DJ sources', () => {
  it('offers every smart playlist and the looping regular ones', async () => {
    expect(await loadAutoDjSources(invoke)).toEqual([
      { id: 's1', name: 'Rules', kind: 'smart-rules' },
      { id: 's2', name: 'Script', kind: 'smart-script' },
      { id: 'p1', name: 'Loop', kind: 'playlist', trackCount: 12 }
    ]);
  });

  it('gives the tracks of a choice, with a smart playlist behaviour, and refuses an empty smart one', async () => {
    let n = 0;
    const uuid = () => `u${++n}`;
    expect(await tracksOfSource(invoke, { id: 's1', name: 'Rules', kind: 'smart-rules' }, uuid)).toEqual({
      items: [{ id: 'u1', url: '/m/a.mp3', title: 'A', duration: 60, musicalKey: '1A' }],
      smart: { id: 's1', behaviour: { preferHarmonic: true } }
    });
    expect(await tracksOfSource(invoke, { id: 'p1', name: 'Loop', kind: 'playlist' }, uuid)).toEqual({
      items: [{ id: 'u2', url: '/m/b.mp3', title: 'B', artist: 'Y', duration: 90 }]
    });
    await expect(tracksOfSource(invoke, { id: 's2', name: 'Script', kind: 'smart-script' }, uuid)).rejects.toBe(ZERO_TRACKS);
  });
});

describe('adding a playlist', () => {
  it('lists playlists with their track counts and turns one into queue items, covers filled in', async () => {
    expect(await listPlaylists(invoke)).toEqual([
      { id: 'p1', name: 'Loop', trackCount: 12 },
      { id: 'p2', name: 'Once', trackCount: 3 }
    ]);
    expect([trackCountText(1), trackCountText(3)]).toEqual(['1 track', '3 tracks']);
    const items = await playlistItems(invoke, 'p1', (path) => (path === '/m/b.mp3' ? 'data:image/png;base64,AA' : null), () => 'u1');
    expect(items).toEqual([{ id: 'u1', url: '/m/b.mp3', title: 'B', artist: 'Y', duration: 90, coverArt: 'data:image/png;base64,AA' }]);
  });
});
