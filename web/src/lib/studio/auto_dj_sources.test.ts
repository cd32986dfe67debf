import { describe, expect, it } from 'vitest';
import { tableInvoke } from '$lib/testing/fake_engine';
import { entry, playlist, playlistSummary, smartPlaylist, smartSummary } from '$lib/testing/records';
import { listPlaylists, loadAutoDjSources, playlistItems, trackCountText, tracksOfSource, ZERO_TRACKS } from './auto_dj_sources';

const behaviour = { trackRepeatMins: null, artistRepeatMins: null, preferHarmonic: true };
const { invoke } = tableInvoke({
  list_smart_playlists: () => [smartSummary({ id: 's1', name: 'Rules', ruleMode: 'rules' }), smartSummary({ id: 's2', name: 'Script', ruleMode: 'script' })],
  list_playlists: () => [playlistSummary({ id: 'p1', name: 'Loop', loopMode: 'playlist', trackCount: 12 }), playlistSummary({ id: 'p2', name: 'Once', loopMode: 'none', trackCount: 3 })],
  get_smart_playlist: () => smartPlaylist({ id: 's1', behaviour }),
  evaluate_smart_playlist: (a) => (a.id === 's1' ? [entry({ path: '/m/a.mp3', title: 'A', durationSecs: 60, musicalKey: '1A' })] : []),
  get_playlist: () => playlist({ id: 'p1', entries: [entry({ path: '/m/b.mp3', title: 'B', artist: 'Y', durationSecs: 90 })] })
});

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
      smart: { id: 's1', behaviour }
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
    const items = await playlistItems(
      invoke,
      'p1',
      (path) => (path === '/m/b.mp3' ? 'data:image/png;base64,AA' : null),
      () => 'u1'
    );
    expect(items).toEqual([{ id: 'u1', url: '/m/b.mp3', title: 'B', artist: 'Y', duration: 90, coverArt: 'data:image/png;base64,AA' }]);
  });
});
