import { afterEach, describe, expect, it } from 'vitest';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import { entry, smartPlaylist } from '$lib/testing/records';
import { smartPlaylistStore } from './smart_playlists.svelte';
import { clearLoop, liveQueueHandoff, loopingPlaylistStore } from './page.svelte';

afterEach(() => {
  resetBridge();
  clearLoop();
  liveQueueHandoff.current = [];
});

describe('smartPlaylistStore', () => {
  it('activates a smart playlist as the loop and hands its tracks to the live queue', async () => {
    setTransport(
      new FakeEngine({
        get_smart_playlist: () => smartPlaylist({ id: 'sp1', name: 'Drive' }),
        evaluate_smart_playlist: () => [entry({ path: '/m/a.mp3', title: 'A', artist: 'X', durationSecs: 200, musicalKey: '8A' })]
      })
    );
    await smartPlaylistStore.activateAsLoop('sp1', 'Drive');
    const loop = loopingPlaylistStore.current!;
    expect(loop).toMatchObject({ name: 'Drive', smartId: 'sp1', behaviour: { preferHarmonic: false } });
    expect(loop.tracks[0]).toMatchObject({ url: '/m/a.mp3', title: 'A', artist: 'X', duration: 200, musicalKey: '8A' });
    expect(liveQueueHandoff.current).toHaveLength(1);
    expect(smartPlaylistStore.state.previewTracks).toHaveLength(1);
  });

  it('sets no loop for an empty evaluation and keeps a failure as its error text', async () => {
    setTransport(new FakeEngine({ get_smart_playlist: () => null, evaluate_smart_playlist: () => [] }));
    await smartPlaylistStore.activateAsLoop('sp1', 'Drive');
    expect(loopingPlaylistStore.current).toBeNull();
    setTransport(new FakeEngine());
    await smartPlaylistStore.load();
    expect(smartPlaylistStore.state).toMatchObject({ loading: false, error: 'Command list_smart_playlists not found' });
  });
});
