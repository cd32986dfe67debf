import { invokeOf, type FakeAnswers } from '$lib/testing/fake_engine';
import { entry as fullEntry, playlist, smartPlaylist } from '$lib/testing/records';
import type { StandbySource } from '$lib/bridge/records';
import { describe, expect, it, vi } from 'vitest';
import { AutoDj, type LoopBehaviour, type LoopSource } from './auto_dj';
import { TransitionEngine } from './transition_engine.svelte';
import { SETTINGS_DEFAULTS } from '$lib/stores/settings.svelte';
import { FakeClock } from '$lib/testing/fake_clock';
import { SimBackend, type SimTrack } from '$lib/testing/sim_backend';
import type { DeckStateEvent, LiveQueueItem } from './types';

const entry = (n: number, key?: string) => fullEntry({ path: `/m/s${n}.wav`, title: `Smart ${n}`, artist: 'DJ', durationSecs: 40, musicalKey: key ?? null });
const item = (n: number, key?: string): LiveQueueItem => ({ id: `q${n}`, url: `/m/t${n}.wav`, title: `Track ${n}`, duration: 40, musicalKey: key });

function rig(answers: FakeAnswers, tracks: Record<string, SimTrack> = {}) {
  const clock = new FakeClock();
  const sim = new SimBackend({ answers, tracks });
  const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => SETTINGS_DEFAULTS, confirm: () => true, log: { error() {}, warn() {} } });
  sim.subscribe((event, payload) => event === 'deck-state-changed' && engine.deckEvent(payload as DeckStateEvent));
  let loop: LoopSource | null = null;
  const control = {
    get: () => loop,
    setPlaylist: vi.fn((tracks: LiveQueueItem[], name: string) => (loop = { tracks, name })),
    setSmart: vi.fn((tracks: LiveQueueItem[], name: string, smartId: string, behaviour: LoopBehaviour) => (loop = { tracks, name, smartId, behaviour }))
  };
  let n = 0;
  const dj = new AutoDj({ invoke: invokeOf(sim), engine, loop: control, uuid: () => `u${++n}`, log: { warn() {}, error() {} } });
  const run = async (ms: number) => {
    for (let t = 0; t < ms; t += 33) {
      sim.tick(33);
      await clock.advance(33);
    }
  };
  return { sim, engine, dj, control, run, setLoop: (l: LoopSource | null) => (loop = l) };
}

const tracks = (...paths: string[]) => Object.fromEntries(paths.map((p) => [p, { duration: 40 }]));

describe('Auto DJ loop', () => {
  it('refills a regular loop with its stored tracks once the queue runs dry', async () => {
    const r = rig({}, tracks('/m/t1.wav', '/m/t2.wav', '/m/t3.wav'));
    r.setLoop({ tracks: [item(2), item(3)], name: 'Evening' });
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(200);
    expect(r.engine.state.decks.A.playing).toBe(true);
    // Track 2 went to the idle deck at once; track 3 waits in the queue.
    expect([r.engine.state.decks.B.item?.title, ...r.engine.state.queue.map((q) => q.title)]).toEqual(['Track 2', 'Track 3']);
  });

  it('puts the harmonic pick of a smart loop first, once', async () => {
    const r = rig(
      {
        evaluate_smart_playlist_filtered: () => [entry(1, '8A'), entry(2, '9A'), entry(3, '8B')],
        get_next_harmonic_track: (a) => (a.currentKey === '8A' ? entry(2, '9A') : null)
      },
      tracks('/m/t1.wav', '/m/s1.wav', '/m/s2.wav', '/m/s3.wav')
    );
    r.setLoop({ tracks: [], name: 'Smart', smartId: 'sp1', behaviour: { preferHarmonic: true } });
    await r.engine.addTracks([item(1, '8A')]);
    await r.engine.startFromQueue();
    await r.run(200);
    const titles = [r.engine.state.decks.B.item?.title, ...r.engine.state.queue.map((q) => q.title)];
    expect(titles).toEqual(['Smart 2', 'Smart 1', 'Smart 3']);
    expect(r.sim.callsOf('get_next_harmonic_track')[0]).toMatchObject({ currentKey: '8A' });
  });

  it('leaves out the tracks the library marks missing, in every refill', async () => {
    const missing = () => ['/m/t2.wav', '/m/s1.wav'];
    const r = rig({ get_missing_library_tracks: missing, evaluate_smart_playlist_filtered: () => [entry(1), entry(2)] });
    await r.dj.refillFromLoop({ tracks: [item(2), item(3)], name: 'Evening' });
    expect(r.engine.state.queue.map((q) => q.url)).toEqual(['/m/t3.wav']);
    await r.engine.clear();
    await r.dj.refillFromLoop({ tracks: [], name: 'Smart', smartId: 'sp1' });
    expect(r.engine.state.queue.map((q) => q.url)).toEqual(['/m/s2.wav']);
    await r.engine.clear();
    const standby = rig({
      get_missing_library_tracks: missing,
      get_standby_source: () => ({ id: 'p1', kind: 'playlist', name: 'Gold' }),
      get_playlist: () => playlist({ id: 'p1', entries: [1, 2, 3].map((n) => fullEntry({ path: `/m/t${n}.wav`, title: `Track ${n}`, durationSecs: 40 })) })
    });
    await standby.dj.refreshStandbySource();
    await standby.dj.refillFromStandby();
    // The decks take the first two; the playlist, now the loop, refills the queue without track 2.
    const s = standby.engine.state;
    expect([s.decks.A.item?.url, s.decks.B.item?.url, ...s.queue.map((q) => q.url)]).toEqual(['/m/t1.wav', '/m/t3.wav', '/m/t1.wav', '/m/t3.wav']);
  });

  it('re-adds the stored tracks when the evaluation fails', async () => {
    const r = rig({
      evaluate_smart_playlist_filtered: () => {
        throw 'Smart playlist engine not ready';
      }
    });
    await r.dj.refillFromLoop({ tracks: [item(7)], name: 'Smart', smartId: 'sp1' });
    expect(r.engine.state.queue.map((q) => q.title)).toEqual(['Track 7']);
  });
});

describe('standby', () => {
  const smart: StandbySource = { id: 'sp9', kind: 'smart', name: 'Night Rotation' };

  it('arms while the last track plays and takes over when both decks are empty', async () => {
    const r = rig(
      {
        get_standby_source: () => smart,
        get_smart_playlist: () => smartPlaylist({ id: 'sp9', behaviour: { trackRepeatMins: null, artistRepeatMins: null, preferHarmonic: true } }),
        evaluate_smart_playlist: () => [entry(1), entry(2)]
      },
      { ...tracks('/m/t1.wav'), '/m/s1.wav': { duration: 40 }, '/m/s2.wav': { duration: 40 } }
    );
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(300);
    expect(r.dj.armed).toBe(true);
    expect(r.dj.latch).toBe(true);
    // The last track ends: nothing follows, the decks empty, standby refills and starts.
    await r.run(41000);
    expect(r.control.setSmart).toHaveBeenCalledWith(expect.any(Array), 'Night Rotation', 'sp9', { trackRepeatMins: null, artistRepeatMins: null, preferHarmonic: true });
    expect(r.engine.state.decks.A.item?.title).toBe('Smart 1');
    expect(r.engine.state.decks.A.playing).toBe(true);
  });

  it('a stop of the deck disarms the take-over', async () => {
    const r = rig({ get_standby_source: () => smart, evaluate_smart_playlist: () => [entry(1)] }, tracks('/m/t1.wav'));
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(300);
    expect(r.dj.latch).toBe(true);
    await r.engine.stopDeck('A');
    await r.run(300);
    expect(r.sim.callsOf('evaluate_smart_playlist')).toEqual([]);
    expect(r.engine.state.queue).toEqual([]);
  });

  it('an empty standby playlist adds nothing', async () => {
    const r = rig({ get_standby_source: () => ({ id: 'p1', kind: 'playlist', name: 'Empty' }), get_playlist: () => playlist({ id: 'p1' }) });
    await r.dj.refreshStandbySource();
    await r.dj.refillFromStandby();
    expect(r.engine.state.queue).toEqual([]);
    expect(r.control.setPlaylist).not.toHaveBeenCalled();
  });
});
