import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createEngineLink } from './engine_link';
import { TransitionEngine } from './transition_engine';
import { SETTINGS_DEFAULTS } from '$lib/stores/settings';
import { FakeClock } from '$lib/testing/fake_clock';
import { SimBackend } from '$lib/testing/sim_backend';
import type { LiveQueueItem } from './types';

const local = (n: number): LiveQueueItem => ({ id: `l${n}`, url: `/m/l${n}.wav`, title: `Local ${n}`, duration: 30 });

function rig(sim: SimBackend, localQueue: LiveQueueItem[] = []) {
  const engine = new TransitionEngine({ invoke: (n, a = {}) => sim.invoke(n, a), clock: new FakeClock(), settings: () => SETTINGS_DEFAULTS, confirm: () => true }, localQueue);
  const linked = vi.fn();
  const log = { warn: vi.fn(), error: vi.fn() };
  const listen = async <T,>(event: string, handler: (e: { payload: T }) => void) => {
    await sim.invoke('plugin:event|listen', { event });
    return sim.subscribe((name, payload) => name === event && handler({ payload: payload as T }));
  };
  const link = createEngineLink({ invoke: (n, a = {}) => sim.invoke(n, a), listen, engine, crossfadeCurve: () => 'linear', setInitialized: linked, log });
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
      ['set_master_volume', { value: 0.8 }],
      ['set_mon_enabled', { enabled: false }],
      ['set_crossfader', { position: 0, curve: 0 }],
      ['set_deck_volume', { deck: 'A', value: 0.8 }],
      ['set_deck_volume', { deck: 'B', value: 0.8 }],
      ['set_gapless_config', { config: { preDecodeAheadMs: 5000, overlapMs: 2500, curve: 1 } }],
      ['queue_snapshot', {}]
    ]);
    expect(linked).toHaveBeenCalledWith(true);
    expect(get(link)).toEqual({ isInitialized: true, initializing: false, initError: null });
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
    expect(get(link)).toEqual({ isInitialized: false, initializing: false, initError: 'No output device available' });
    expect(linked).not.toHaveBeenCalled();
    fail = false;
    await link.ensureEngine();
    expect(get(link).isInitialized).toBe(true);
    expect(sim.commandNames().filter((n) => n === 'list_audio_devices')).toHaveLength(2);
    expect(sim.commandNames()).toContain('set_deck_volume');
  });

  it('takes the back end queue when it holds entries and pushes nothing', async () => {
    const queue = [1, 2, 3].map((n) => ({ slotId: `s${n}`, path: `/m/b${n}.wav`, title: `Back ${n}`, artist: n === 1 ? null : 'Band', durationSecs: 60 }));
    const sim = new SimBackend({ queue });
    const { link, engine } = rig(sim, [1, 2, 3, 4, 5].map(local));
    await link.ensureEngine();
    expect(engine.state.queue).toEqual([
      { id: 's1', title: 'Back 1', duration: 60, url: '/m/b1.wav' },
      { id: 's2', title: 'Back 2', artist: 'Band', duration: 60, url: '/m/b2.wav' },
      { id: 's3', title: 'Back 3', artist: 'Band', duration: 60, url: '/m/b3.wav' }
    ]);
    expect(sim.callsOf('queue_push')).toEqual([]);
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
    expect(get(link).isInitialized).toBe(true);
    expect(log.warn).toHaveBeenCalled();
  });
});
