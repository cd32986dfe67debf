import { invokeOf } from '$lib/testing/fake_engine';
import type { Listen } from '$lib/bridge';
import { describe, expect, it, vi } from 'vitest';
import { createEngineLink } from './engine_link.svelte';
import { TransitionEngine } from './transition_engine.svelte';
import { SETTINGS_DEFAULTS } from '$lib/stores/settings.svelte';
import { FakeClock } from '$lib/testing/fake_clock';
import { SimBackend } from '$lib/testing/sim_backend';
import type { LiveQueueItem } from './types';

const local = (n: number): LiveQueueItem => ({ id: `l${n}`, url: `/m/l${n}.wav`, title: `Local ${n}`, duration: 30 });

function rig(sim: SimBackend, localQueue: LiveQueueItem[] = []) {
  const engine = new TransitionEngine({ invoke: invokeOf(sim), clock: new FakeClock(), settings: () => SETTINGS_DEFAULTS, confirm: () => true }, localQueue);
  const linked = vi.fn();
  const log = { warn: vi.fn(), error: vi.fn() };
  const listen: Listen = async (event, handler) => {
    await sim.invoke('plugin:event|listen', { event });
    const stop = sim.subscribe((name, payload) => name === event && handler({ event, id: 0, payload: payload as never }));
    return () => void stop();
  };
  const link = createEngineLink({ invoke: invokeOf(sim), listen, engine, crossfadeCurve: () => 'linear', setInitialized: linked, log });
  return { engine, link, linked, log };
}

describe('ensureEngine', () => {
  it('links in its order, then restores the queue', async () => {
    const sim = new SimBackend();
    const { link, linked } = rig(sim);
    await link.ensureEngine();
    expect(sim.calls.map((c) => [c.name, c.args])).toEqual([
      ['list_audio_devices', {}],
      ['plugin:event|listen', { event: 'deck-state-changed' }],
      ['plugin:event|listen', { event: 'meter-update' }],
      ['plugin:event|listen', { event: 'queue-changed' }],
      ['get_session_state', {}],
      ['set_master_volume', { value: 0.8 }],
      ['set_mon_enabled', { enabled: false }],
      ['set_crossfader', { position: 0, curve: 0 }],
      ['set_deck_volume', { deck: 'A', value: 0.8 }],
      ['set_deck_volume', { deck: 'B', value: 0.8 }],
      ['set_gapless_config', { config: { preDecodeAheadMs: 5000, overlapMs: 2500, curve: 1 } }],
      ['queue_snapshot', {}]
    ]);
    expect(linked).toHaveBeenCalledWith(true);
    expect(link.state).toEqual({ isInitialized: true, initializing: false, initError: null });
    await link.ensureEngine();
    expect(sim.calls.filter((c) => c.name === 'list_audio_devices')).toHaveLength(1);
  });

  it('shows the failure and runs the whole sequence again on retry', async () => {
    let fail = true;
    const sim = new SimBackend({
      answers: {
        list_audio_devices: () => {
          if (fail) throw 'No output device available';
          return [];
        }
      }
    });
    const { link, linked } = rig(sim);
    await link.ensureEngine();
    expect(link.state).toEqual({ isInitialized: false, initializing: false, initError: 'No output device available' });
    expect(linked).not.toHaveBeenCalled();
    fail = false;
    await link.ensureEngine();
    expect(link.state.isInitialized).toBe(true);
    expect(sim.commandNames().filter((n) => n === 'list_audio_devices')).toHaveLength(2);
    expect(sim.commandNames()).toContain('set_deck_volume');
  });

  it('takes the back end queue when it holds entries and pushes nothing', async () => {
    // As the engine keeps its queue after a restart: each slot's track under `entry`.
    const queue = [1, 2, 3].map((n) => ({ path: `/m/b${n}.wav`, title: `Back ${n}`, artist: n === 1 ? null : 'Band', durationSecs: 60 + n, softScore: 0 }));
    const sim = new SimBackend({ queue });
    const { link, engine } = rig(sim, [1, 2, 3, 4, 5].map(local));
    await link.ensureEngine();
    expect(engine.state.queue).toEqual([
      { id: 'slot-1', title: 'Back 1', duration: 61, url: '/m/b1.wav' },
      { id: 'slot-2', title: 'Back 2', artist: 'Band', duration: 62, url: '/m/b2.wav' },
      { id: 'slot-3', title: 'Back 3', artist: 'Band', duration: 63, url: '/m/b3.wav' }
    ]);
    expect(sim.callsOf('queue_push')).toEqual([]);
  });

  it('keeps the levels the engine restored, and sets the fixed ones only on a first start', async () => {
    const session = {
      deckA: { trackPath: null, positionSecs: 0, gain: 0.33 },
      deckB: { trackPath: null, positionSecs: 0, gain: 0.44 },
      crossfaderPos: 0.3,
      crossfaderCurve: 1,
      masterGain: 0.9
    };
    const sim = new SimBackend({ session });
    const { link, engine } = rig(sim);
    await link.ensureEngine();
    const LEVELS = new Set(['set_master_volume', 'set_crossfader', 'set_deck_volume']);
    expect(sim.commandNames().filter((n) => LEVELS.has(n))).toEqual([]);
    expect(sim.callsOf('set_mon_enabled')).toEqual([{ enabled: false }]);
    const { decks, masterVolume, crossfader } = engine.state;
    expect({ a: decks.A.volume, b: decks.B.volume, masterVolume, crossfader }).toEqual({ a: 0.33, b: 0.44, masterVolume: 0.9, crossfader: 0.3 });
    expect(sim.session).toEqual(session);
  });

  it('shows the tracks the engine restored into the decks, paused where they stood', async () => {
    const session = {
      deckA: { trackPath: '/m/jingle.wav', positionSecs: 0, gain: 0.8 },
      deckB: { trackPath: '/m/midday.mp3', positionSecs: 29.8, gain: 0.8 },
      crossfaderPos: 1,
      crossfaderCurve: 1,
      masterGain: 0.8
    };
    const sim = new SimBackend({
      session,
      tracks: { '/m/jingle.wav': { duration: 12, title: 'Jingle' }, '/m/midday.mp3': { duration: 200, title: 'Midday Hum', artist: 'Beta Crew' } }
    });
    // As the engine's restore leaves them before the window links.
    await sim.invoke('load_track', { deck: 'A', path: '/m/jingle.wav', autoPlay: false });
    await sim.invoke('load_track', { deck: 'B', path: '/m/midday.mp3', autoPlay: false });
    sim.jump('B', 29.8);
    const clock = new FakeClock();
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => SETTINGS_DEFAULTS, confirm: () => true }, []);
    const listen: Listen = async () => () => {};
    const link = createEngineLink({ invoke: invokeOf(sim), listen, engine, crossfadeCurve: () => 'linear', setInitialized: vi.fn() });
    await link.ensureEngine();
    await clock.frame();
    const { A, B } = engine.state.decks;
    expect([A.item?.title, A.item?.duration, A.time, A.playing]).toEqual(['Jingle', 12, 0, false]);
    expect([B.item?.title, B.item?.artist, B.item?.duration, B.time, B.playing]).toEqual(['Midday Hum', 'Beta Crew', 200, 29.8, false]);
  });

  it('asks no deck whose session held no track', async () => {
    const empty = { trackPath: null, positionSecs: 0, gain: 0.8 };
    const sim = new SimBackend({ session: { deckA: empty, deckB: empty, crossfaderPos: 0, crossfaderCurve: 1, masterGain: 0.8 } });
    const { link } = rig(sim);
    await link.ensureEngine();
    expect(sim.callsOf('get_deck_state')).toEqual([]);
  });

  it('follows the back end queue: a block the schedule puts there shows before it airs', async () => {
    const sim = new SimBackend();
    const { link, engine } = rig(sim, [local(1)]);
    await link.ensureEngine();
    sim.pushUrgent({ path: '/m/news.wav', title: 'News', durationSecs: 120, softScore: 0 });
    expect(engine.state.queue.map((q) => [q.title, q.url])).toEqual([
      ['News', '/m/news.wav'],
      ['Local 1', '/m/l1.wav']
    ]);
    // The page's own item keeps its id; the new one takes the slot's.
    expect(engine.state.queue.map((q) => q.id)).toEqual([sim.queue[0].slotId, 'l1']);
  });

  it('pushes the local copy in order when the back end queue is empty', async () => {
    const sim = new SimBackend();
    const { link, engine } = rig(sim, [local(1), local(2)]);
    await link.ensureEngine();
    expect(engine.state.queue.map((q) => q.id)).toEqual(['l1', 'l2']);
    expect(sim.callsOf('queue_push')).toEqual([
      { entry: { path: '/m/l1.wav', title: 'Local 1', artist: null, album: null, durationSecs: 30, bpm: null, softScore: 0 } },
      { entry: { path: '/m/l2.wav', title: 'Local 2', artist: null, album: null, durationSecs: 30, bpm: null, softScore: 0 } }
    ]);
  });

  it('keeps the link up when the restore fails', async () => {
    const sim = new SimBackend({
      answers: {
        queue_snapshot: () => {
          throw 'boom';
        }
      }
    });
    const { link, log } = rig(sim, [local(1)]);
    await link.ensureEngine();
    expect(link.state.isInitialized).toBe(true);
    expect(log.warn).toHaveBeenCalled();
  });
});
