import { invokeOf } from '$lib/testing/fake_engine';
import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { TransitionEngine, type TransitionSettings } from './transition_engine.svelte';
import type { DeckStateEvent, LiveQueueItem, MeterUpdate, QueueEntry } from './types';
import { deckState, meters, queueSlot } from '$lib/testing/records';
import { FakeClock, settleMicrotasks } from '$lib/testing/fake_clock';
import { SimBackend, type SimTrack } from '$lib/testing/sim_backend';

const DEFAULTS: TransitionSettings = {
  crossfadeEnabled: true,
  crossfadeCurve: 'equal-power',
  crossfadeDurationMs: 2500,
  crossfadeDurationToAms: 2500,
  crossfadeDurationToBms: 2500,
  crossfadeMinTrackSecs: 35,
  gapKillerEnabled: true,
  gapKillerThresholdDb: -28,
  gapKillerIgnoreSpikesMs: 10
};

const item = (n: number, duration = 40): LiveQueueItem => ({ id: `q${n}`, url: `/m/t${n}.wav`, title: `Track ${n}`, artist: 'Band', duration });

// The engine over the simulated back end; run() moves both clocks in reporter ticks.
function rig(tracks: Record<string, SimTrack>, settings: Partial<TransitionSettings> = {}) {
  const clock = new FakeClock();
  const sim = new SimBackend({ tracks });
  const s = { ...DEFAULTS, ...settings };
  let n = 0;
  const log = { error: vi.fn(), warn: vi.fn() };
  const failed = vi.fn();
  const engine = new TransitionEngine({
    invoke: invokeOf(sim),
    clock,
    settings: () => s,
    uuid: () => `uuid-${++n}`,
    confirm: () => true,
    log,
    failed
  });
  sim.subscribe((event, payload) => {
    if (event === 'deck-state-changed') engine.deckEvent(payload as DeckStateEvent);
    if (event === 'meter-update') engine.meterEvent(payload as MeterUpdate);
    if (event === 'queue-changed') engine.followBackEndQueue(payload as QueueEntry[]);
  });
  const trace: { t: number; a: number; status: string; crossfader: number }[] = [];
  const run = async (ms: number) => {
    for (let t = 0; t < ms; t += 33) {
      sim.tick(33);
      await clock.advance(33);
      const st = engine.state;
      trace.push({ t: clock.time, a: st.decks.A.time, status: st.status, crossfader: st.crossfader });
    }
  };
  const runUntil = async (done: () => boolean, limitMs = 120000) => {
    for (let t = 0; t < limitMs && !done(); t += 33) await run(33);
    return done();
  };
  return { clock, sim, engine, s, run, runUntil, trace, log, failed };
}

// The commands in `names` rejected with `reason`, nothing done, as a refusing bridge does.
function refuse(r: ReturnType<typeof rig>, names: string[], reason = 'attempt to write a readonly database') {
  const invoke = r.sim.invoke.bind(r.sim);
  r.sim.invoke = (name, args) => (names.includes(name) ? Promise.reject(reason) : invoke(name, args));
}

// Items that are in the back end's queue and the page's alike, as a restart brings them back.
function restored(r: ReturnType<typeof rig>, items: LiveQueueItem[]) {
  r.sim.queue = items.map((q) => queueSlot(q.id, { path: q.url!, title: q.title, durationSecs: q.duration }));
  r.engine.restoreQueue(items);
}

function tracksOf(...specs: [number, SimTrack][]) {
  return Object.fromEntries(specs.map(([n, t]) => [`/m/t${n}.wav`, t]));
}

describe('fade length', () => {
  it.each([
    [{ crossfadeDurationMs: 2500, crossfadeDurationToBms: 0 }, 'B', 2500],
    [{ crossfadeDurationToBms: 20000 }, 'B', 12000],
    [{ crossfadeDurationToBms: 10 }, 'B', 50],
    [{ crossfadeDurationToBms: 0, crossfadeDurationMs: 0 }, 'B', 50],
    [{ crossfadeDurationToAms: 4000.4 }, 'A', 4000],
    [{ crossfadeDurationToAms: -1, crossfadeDurationMs: 99999 }, 'A', 12000]
  ] as const)('%o towards %s gives %i ms', (settings, target, ms) => {
    expect(rig({}, settings).engine.fadeDurationMs(target)).toBe(ms);
  });
});

describe('two tracks carried by the auto segue', () => {
  it('starts A, segues at 2.5 s remaining, hands over once and logs what aired', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]), { crossfadeDurationToBms: 0 });
    await r.engine.addTracks([item(1), item(2)]);
    expect(r.sim.queue.map((q) => q.entry.path)).toEqual(['/m/t1.wav', '/m/t2.wav']);
    await r.engine.startFromQueue();
    expect(r.engine.state.queue).toEqual([]);
    expect(r.engine.state.decks.B.item?.title).toBe('Track 2');

    expect(await r.runUntil(() => r.engine.state.status === 'Auto Segue')).toBe(true);
    const segueAt = r.trace.at(-1)!;
    expect(40 - segueAt.a).toBeLessThanOrEqual(2.5);
    expect(40 - segueAt.a).toBeGreaterThan(2.4);
    expect(await r.runUntil(() => r.engine.state.status === 'Live')).toBe(true);
    const fadeMs = r.trace.at(-1)!.t - segueAt.t;
    expect(fadeMs).toBeGreaterThanOrEqual(2500 - 50);
    expect(fadeMs).toBeLessThanOrEqual(2500 + 100);
    expect(r.engine.state.activeDeck).toBe('B');
    expect(r.engine.state.crossfader).toBe(1);

    const positions = r.sim.callsOf('set_crossfader').map((a) => a.position as number);
    expect(positions[0]).toBe(0); // Start puts the fader on A's side
    for (let i = 1; i < positions.length; i++) expect(positions[i]).toBeGreaterThanOrEqual(positions[i - 1]);
    expect(positions.at(-1)).toBe(1);
    expect(r.sim.callsOf('set_crossfader').every((a) => a.curve === 1)).toBe(true);
    // One hand-over: deck A stopped and unloaded once.
    expect(r.sim.callsOf('stop_deck')).toEqual([{ deck: 'A' }]);
    expect(r.sim.callsOf('unload_deck')).toEqual([{ deck: 'A' }]);

    // Track 2 plays out with nothing after it: the engine stops.
    expect(await r.runUntil(() => !r.engine.state.decks.B.item)).toBe(true);
    await r.run(500);
    expect(r.engine.state.decks.A.item).toBeNull();
    expect(r.sim.callsOf('play_deck')).toEqual([{ deck: 'B' }]);

    expect(r.sim.playoutLog.map((row) => [row.title, row.deck, row.path])).toEqual([
      ['Track 1', 'A', '/m/t1.wav'],
      ['Track 2', 'B', '/m/t2.wav']
    ]);
    const [first, second] = r.sim.playoutLog;
    expect(first).toMatchObject({ artist: 'Band', album: '', durationSecs: 40 });
    expect(first.timestampUtc).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(first.playedAtUnixSecs).toBe(Math.floor(Date.parse(first.timestampUtc as string) / 1000));
    // Each row carries the moment its track started airing.
    const secondStart = Date.parse(second.timestampUtc as string);
    expect(Math.abs(secondStart - segueAt.t)).toBeLessThan(200);
  });

  it('fades back to A with positions falling to 0 on the third track', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }], [3, { duration: 40 }]), { crossfadeDurationToAms: 4000 });
    await r.engine.addTracks([item(1), item(2), item(3)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.activeDeck === 'B' && r.engine.state.status === 'Live')).toBe(true);
    const before = r.sim.callsOf('set_crossfader').length;
    expect(await r.runUntil(() => r.engine.state.activeDeck === 'A' && r.engine.state.status === 'Live')).toBe(true);
    const positions = r.sim
      .callsOf('set_crossfader')
      .slice(before)
      .map((a) => a.position as number);
    expect(positions.length).toBeGreaterThan(10);
    for (let i = 1; i < positions.length; i++) expect(positions[i]).toBeLessThanOrEqual(positions[i - 1]);
    expect(positions.at(-1)).toBe(0);
    expect(r.sim.callsOf('stop_deck')).toEqual([{ deck: 'A' }, { deck: 'B' }]);
    expect(r.sim.playoutLog.map((row) => row.deck)).toEqual(['A', 'B', 'A']);
  });

  it('never has a second set_crossfader in flight, even with a slow engine', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]));
    r.sim.crossfaderLatencyMs = 70;
    let inFlight = 0;
    let most = 0;
    const invoke = r.sim.invoke.bind(r.sim);
    r.sim.invoke = async (name, args) => {
      if (name !== 'set_crossfader') return invoke(name, args);
      most = Math.max(most, ++inFlight);
      try {
        return await invoke(name, args);
      } finally {
        inFlight--;
      }
    };
    await r.engine.addTracks([item(1), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status === 'Live')).toBe(true);
    await r.run(300);
    expect(most).toBe(1);
    const positions = r.sim.callsOf('set_crossfader').map((a) => a.position as number);
    expect(positions.length).toBeGreaterThan(5);
    expect(positions.at(-1)).toBe(1);
    expect(r.sim.crossfader).toBe(1);
  });

  it('keeps going behind a hidden window: a timer drives the steps without display frames', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]));
    await r.engine.addTracks([item(1), item(2)]);
    await r.engine.startFromQueue();
    r.clock.frames = false;
    expect(await r.runUntil(() => r.engine.state.status === 'Auto Segue')).toBe(true);
    expect(await r.runUntil(() => r.engine.state.status === 'Live', 5000)).toBe(true);
    expect(r.engine.state.activeDeck).toBe('B');
    expect(r.sim.crossfader).toBe(1);
  });
});

describe('gap killer', () => {
  it.each([
    ['the last 6 s with a 2.5 s fade', 40, 30, {}, 34.1],
    ['11 s with a 9 s fade', 40, 25, { crossfadeDurationToBms: 9000 }, 29.1],
    ['silence inside the window', 40, 36, {}, 36.1]
  ] as const)('cuts on silence in %s', async (_what, duration, silentFrom, settings, firesAt) => {
    const r = rig(tracksOf([1, { duration, silentFromSecs: silentFrom }], [2, { duration: 40 }]), settings);
    await r.engine.addTracks([item(1, duration), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status === 'Gap Killer Crossfade')).toBe(true);
    expect(r.trace.at(-1)!.a).toBeGreaterThanOrEqual(firesAt - 0.05);
    expect(r.trace.at(-1)!.a).toBeLessThan(firesAt + 0.15);
    expect(await r.runUntil(() => r.engine.state.status === 'Live')).toBe(true);
    expect(r.sim.callsOf('stop_deck')).toEqual([{ deck: 'A' }]);
  });

  it('with crossfades off it still cuts on the silence, and no auto segue happens', async () => {
    const r = rig(tracksOf([1, { duration: 40, silentFromSecs: 38 }], [2, { duration: 40 }]), { crossfadeEnabled: false });
    await r.engine.addTracks([item(1), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status !== 'Transition Ready')).toBe(true);
    // The cut hands over at once: the new deck is on air.
    expect(r.engine.state.status).toBe('Live');
    expect(r.trace.at(-2)!.a).toBeGreaterThanOrEqual(38.1 - 0.05);
    expect(r.trace.at(-2)!.a).toBeLessThan(39);
    expect(r.engine.state.activeDeck).toBe('B');
    expect(r.engine.state.crossfader).toBe(1);
  });

  it('waits for the 3 s minimum before it fires on a short silent track', async () => {
    const r = rig(tracksOf([1, { duration: 5, silentFromSecs: 0 }], [2, { duration: 40 }]), { crossfadeEnabled: false, crossfadeMinTrackSecs: 0 });
    await r.engine.addTracks([item(1, 5), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status !== 'Transition Ready')).toBe(true);
    expect(r.engine.state.status).toBe('Live');
    expect(r.trace.at(-2)!.a).toBeGreaterThanOrEqual(3.1 - 0.05);
    expect(r.trace.at(-2)!.a).toBeLessThan(4);
  });

  it('counts a level at the threshold as silence and restarts the spike window on a spike', async () => {
    const clock = new FakeClock();
    const sim = new SimBackend({ tracks: tracksOf([1, { duration: 40 }], [2, { duration: 40 }]) });
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => DEFAULTS, confirm: () => true, log: { error() {}, warn() {} } });
    await engine.addTracks([item(1), item(2), item(3)]);
    await engine.playDeck('A'); // nothing on A: play only sets it active
    await engine.loadToDeck(item(1), 'A', true);
    const at = async (time: number, level: number) => {
      engine.deckEvent(deckState({ deck: 'A', state: 'playing', current_time: time, duration: 40, track_path: '/m/t1.wav' }));
      engine.meterEvent(meters({ deck_a_l: level, deck_a_r: level, deck_b_l: 0, deck_b_r: 0, master_l: level, master_r: level }));
      await clock.advance(40);
    };
    await at(35, 0.0398); // silence starts
    await at(35.04, 0.0398);
    await at(35.08, 0.2); // a spike: start again
    await at(35.12, 0.0398);
    await at(35.16, 0.0398);
    await at(35.2, 0.0398); // 80 ms of silence since the spike
    expect(engine.state.status).toBe('Transition Ready');
    await at(35.24, 0.03);
    expect(engine.state.status).toBe('Gap Killer Crossfade');
  });

  it('stays away from a track shorter than the minimum, which hard-cuts at its end', async () => {
    const r = rig(tracksOf([1, { duration: 30, silentFromSecs: 25 }], [2, { duration: 40 }]));
    await r.engine.addTracks([item(1, 30), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status !== 'Transition Ready')).toBe(true);
    // A jingle's cut ends as a crossfade does: "Live", not a stale "Hard Cut".
    expect(r.engine.state.status).toBe('Live');
    expect(r.trace.at(-2)!.a).toBeGreaterThan(29.9);
    expect(r.engine.state.activeDeck).toBe('B');
  });
});

describe('the queue head', () => {
  const titles = (r: ReturnType<typeof rig>) => r.sim.playoutLog.map((row) => row.title);

  it('airs four queued tracks once each, in order, through the automatic crossfades', async () => {
    const r = rig(tracksOf(...[1, 2, 3, 4].map((n) => [n, { duration: 40, title: `Track ${n}` }] as [number, SimTrack])));
    await r.engine.addTracks([item(1), item(2), item(3), item(4)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.sim.playoutLog.length === 4 && !r.engine.state.decks.A.playing && !r.engine.state.decks.B.playing, 240000)).toBe(true);
    expect(titles(r)).toEqual(['Track 1', 'Track 2', 'Track 3', 'Track 4']);
    expect(r.sim.queue).toEqual([]);
    expect(r.engine.state.queue).toEqual([]);
  });

  it('loads what the back end holds at its head when the schedule put an entry there meanwhile', async () => {
    const tracks = tracksOf([1, { duration: 40 }], [2, { duration: 40 }], [3, { duration: 40 }], [9, { duration: 40 }]);
    const r = rig(tracks);
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(200);
    // A "Play Next" block fires just as the page takes the head for the idle deck: the
    // back end's queue holds it before the page has heard of it.
    const invoke = r.sim.invoke.bind(r.sim);
    let fired = false;
    r.sim.invoke = (name, args) => {
      if (!fired && (name === 'queue_remove' || name === 'queue_load_next')) {
        fired = true;
        r.sim.queue.unshift(queueSlot('urgent-1', { path: '/m/t9.wav', title: 'Play Next' }, 'urgent'));
      }
      return invoke(name, args);
    };
    await r.engine.addTracks([item(2), item(3)]);
    await r.run(100);
    expect(r.engine.state.decks.B.item?.url).toBe('/m/t9.wav');
    expect(r.engine.state.queue.map((q) => q.url)).toEqual(['/m/t2.wav', '/m/t3.wav']);
    expect(await r.runUntil(() => r.sim.playoutLog.length === 4 && r.sim.queue.length === 0, 240000)).toBe(true);
    expect(r.sim.playoutLog.map((row) => row.path)).toEqual(['/m/t1.wav', '/m/t9.wav', '/m/t2.wav', '/m/t3.wav']);
  });

  it('logs a take once when the deck reports it playing before the take is answered', async () => {
    const r = rig(tracksOf([1, { duration: 4, title: 'Track 1' }], [2, { duration: 4, title: 'Track 2' }]));
    restored(r, [item(1, 4), item(2, 4)]);
    // A loaded machine: the deck's reports of the take come in before its answer.
    const invoke = r.sim.invoke.bind(r.sim);
    const held: (() => void)[] = [];
    r.sim.invoke = (name, args) => {
      const answer = invoke(name, args);
      return name === 'queue_load_next' && held.length === 0 ? new Promise((res) => held.push(() => res(answer))) : answer;
    };
    const started = r.engine.startFromQueue();
    await r.run(200);
    expect(r.sim.playoutLog.map((row) => row.title)).toEqual(['Track 1']);
    held[0]();
    await started;
    expect(await r.runUntil(() => titles(r).includes('Track 2') && !r.engine.state.decks.B.playing, 30000)).toBe(true);
    expect(titles(r)).toEqual(['Track 1', 'Track 2']);
  });
});

describe('status texts', () => {
  it('"Loading" gives way to "Live" once the deck loaded from the queue is on air', async () => {
    const r = rig(tracksOf([1, { duration: 60 }], [2, { duration: 60 }]));
    await r.engine.addTracks([item(1, 60)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.decks.A.playing)).toBe(true);
    // An item arrives and the operator skips before it could be pre-loaded onto B.
    restored(r, [item(2, 60)]);
    await r.engine.skipFrom('A');
    expect(r.engine.state.status).toBe('Loading');
    expect(await r.runUntil(() => r.engine.state.decks.B.playing)).toBe(true);
    await r.run(100);
    expect(r.engine.state.status).toBe('Live');
  });
});

describe('auto segue timing', () => {
  // A deck playing an 8 s track (minimum 0) at the given time; returns whether it fired.
  async function segueAt(time: number) {
    const clock = new FakeClock();
    const sim = new SimBackend({ tracks: tracksOf([1, { duration: 8 }], [2, { duration: 40 }]) });
    const s = { ...DEFAULTS, crossfadeMinTrackSecs: 0, gapKillerEnabled: false };
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => s, confirm: () => true, log: { error() {}, warn() {} } });
    await engine.addTracks([item(2)]);
    await engine.loadToDeck(item(1, 8), 'A', true);
    engine.deckEvent(deckState({ deck: 'A', state: 'playing', current_time: time, duration: 8, track_path: '/m/t1.wav' }));
    await clock.advance(20);
    return engine.state.status === 'Auto Segue';
  }

  it.each([
    [5.4, false],
    [5.5, true],
    [7.99, true],
    [8, false]
  ])('at %s s of 8 s fires: %s', async (time, fires) => {
    expect(await segueAt(time)).toBe(fires);
  });

  it('not before 3 s of the track', async () => {
    const clock = new FakeClock();
    const sim = new SimBackend({ tracks: tracksOf([1, { duration: 5 }], [2, { duration: 40 }]) });
    const s = { ...DEFAULTS, crossfadeMinTrackSecs: 0, gapKillerEnabled: false };
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => s, confirm: () => true, log: { error() {}, warn() {} } });
    await engine.addTracks([item(2)]);
    await engine.loadToDeck(item(1, 5), 'A', true);
    engine.deckEvent(deckState({ deck: 'A', state: 'playing', current_time: 2.9, duration: 5, track_path: '/m/t1.wav' }));
    await clock.advance(20);
    expect(engine.state.status).toBe('Transition Ready');
    engine.deckEvent(deckState({ deck: 'A', state: 'playing', current_time: 3, duration: 5, track_path: '/m/t1.wav' }));
    await clock.advance(20);
    expect(engine.state.status).toBe('Auto Segue');
  });
});

describe('hand-overs', () => {
  it('does not start a second transition while the first is still in startDeck', async () => {
    const r = rig(tracksOf([1, { duration: 20 }], [2, { duration: 40 }], [3, { duration: 40 }]));
    await r.engine.addTracks([item(1, 20)]);
    await r.engine.startFromQueue();
    await r.run(200);
    // The deck has stopped playing (nothing pre-loads), and the queue fills.
    r.engine.deckEvent(deckState({ deck: 'A', state: 'paused', current_time: 20, duration: 20, track_path: '/m/t1.wav' }));
    await r.clock.advance(20);
    restored(r, [item(2), item(3)]);
    await settleMicrotasks();
    let release: () => void = () => {};
    const invoke = r.sim.invoke.bind(r.sim);
    r.sim.invoke = (name, args) => (name === 'queue_load_next' ? new Promise((res) => (release = () => res(invoke(name, args)))) : invoke(name, args));
    const ended = deckState({ deck: 'A', state: 'ended', current_time: 20, duration: 20, track_path: '/m/t1.wav' });
    r.engine.deckEvent(ended);
    await r.clock.advance(20);
    r.engine.deckEvent(ended);
    await r.clock.advance(20);
    r.engine.deckEvent(ended);
    await r.clock.advance(20);
    release();
    await settleMicrotasks();
    expect(r.engine.state.queue.map((q) => q.id)).toEqual(['q3']);
    expect(r.sim.callsOf('queue_load_next').filter((a) => a.deck === 'B')).toHaveLength(1);
  });

  it('a skip during a crossfade stops the fade and puts the incoming deck on air at once', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]));
    await r.engine.addTracks([item(1), item(2)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => r.engine.state.status === 'Auto Segue')).toBe(true);
    await r.run(500);
    await r.engine.startTransition('skip');
    expect(r.engine.state.transitionRunning).toBe(false);
    expect(r.engine.state.activeDeck).toBe('B');
    expect(r.engine.state.crossfader).toBe(1);
    expect(r.engine.state.status).toBe('Live');
    const sent = r.sim.callsOf('set_crossfader').length;
    await r.run(3000);
    expect(r.sim.callsOf('set_crossfader').length).toBe(sent);
    expect(r.sim.callsOf('stop_deck')).toEqual([{ deck: 'A' }]);
  });

  it('skips a file that fails to play with the banner and plays the next item', async () => {
    const r = rig(tracksOf([2, { duration: 40 }]));
    await r.engine.addTracks([{ ...item(1), title: 'Gone' }, item(2)]);
    await r.engine.startFromQueue();
    await r.run(300);
    expect(r.engine.state.warning).toBe('Audio file not found or unreadable: "Gone" — skipped.');
    expect(r.log.warn).toHaveBeenCalledWith(expect.stringContaining('[DeadAirProtection]'));
    expect(r.engine.state.activeDeck).toBe('B');
    expect(r.engine.state.decks.B.playing).toBe(true);
    await r.run(6100);
    expect(r.engine.state.warning).toBeNull();
    expect(r.sim.playoutLog.map((row) => row.title)).toEqual(['Track 2']);
  });

  it('with nothing to follow, the deck plays out and the engine stops', async () => {
    const r = rig(tracksOf([1, { duration: 40 }]));
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    expect(await r.runUntil(() => !r.engine.state.decks.A.item)).toBe(true);
    expect(r.engine.state.status).toBe('Transition Ready');
    expect(r.sim.callsOf('play_deck')).toEqual([]);
    expect(r.sim.callsOf('unload_deck')).toEqual([{ deck: 'A' }]);
  });

  it('a skip with nothing next says "No Next Track" and stops the deck', async () => {
    const r = rig(tracksOf([1, { duration: 40 }]));
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(200);
    await r.engine.startTransition('skip');
    expect(r.engine.state.status).toBe('No Next Track');
    expect(r.engine.state.decks.A.item).toBeNull();
  });

  it('does not bring a stopped track back from the late "paused" of stop_deck', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]));
    await r.engine.addTracks([item(1), item(2)]);
    await r.engine.startFromQueue();
    await r.run(200);
    await r.engine.startTransition('skip');
    r.engine.deckEvent(deckState({ deck: 'A', state: 'paused', current_time: 0, duration: 40, track_path: '/m/t1.wav' }));
    await r.clock.advance(20);
    expect(r.engine.state.decks.A.item).toBeNull();
  });
});

describe('the live queue', () => {
  it('gives a repeated id a new one and mirrors each change by index', async () => {
    const r = rig({});
    await r.engine.addTracks([item(1), { ...item(2), id: 'q1' }, { ...item(3), id: '' }]);
    expect(r.engine.state.queue.map((q) => q.id)).toEqual(['q1', 'uuid-1', 'uuid-2']);
    expect(r.sim.callsOf('queue_push')[0]).toEqual({
      entry: { path: '/m/t1.wav', title: 'Track 1', artist: 'Band', album: null, durationSecs: 40, bpm: null, cueInSecs: null, cueOutSecs: null, crossfadeOverride: null, softScore: 0 }
    });
    await r.engine.moveUp(0);
    await r.engine.moveDown(2);
    await r.engine.moveDown(0);
    await r.engine.reorder(2, 0);
    await r.engine.remove('uuid-1');
    await r.engine.remove('nope');
    expect(r.engine.state.queue.map((q) => q.title)).toEqual(['Track 3', 'Track 1']);
    expect(r.sim.queue.map((q) => q.entry.title)).toEqual(['Track 3', 'Track 1']);
    expect(r.sim.commandNames().filter((n) => n !== 'queue_push')).toEqual(['queue_reorder', 'queue_reorder', 'queue_remove']);
    await r.engine.clear();
    expect(r.engine.state.queue).toEqual([]);
    expect(r.sim.queue).toEqual([]);
    // Nothing aired, so nothing is logged.
    expect(r.sim.playoutLog).toEqual([]);
  });

  it('follows the back end queue, but not with the snapshots of its own commands on their way', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }], [3, { duration: 40 }]));
    // The queue's length each time what the panels read of it changes.
    const lengths: number[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        lengths.push(r.engine.state.queue.length);
      });
    });
    flushSync();
    await r.engine.addTracks([item(1), item(2), item(3)]);
    flushSync();
    stop();
    // The back end announced [1] and [1, 2] meanwhile; the page never went back to them.
    expect(Math.min(...lengths.slice(1))).toBe(3);
    expect(r.engine.state.queue.map((q) => q.id)).toEqual(['q1', 'q2', 'q3']);
    // Something else changes the back end's queue: the page takes its order.
    r.sim.pushUrgent({ path: '/m/t3.wav', title: 'Track 3', durationSecs: 40, softScore: 0 });
    expect(r.engine.state.queue.map((q) => q.url)).toEqual(['/m/t3.wav', '/m/t1.wav', '/m/t2.wav', '/m/t3.wav']);
    expect(r.engine.state.queue[0].id).toBe('q3');
    await r.engine.startFromQueue();
    await r.runUntil(() => r.engine.state.decks.A.playing);
    expect(r.engine.state.decks.A.item?.url).toBe('/m/t3.wav');
    expect(r.sim.queue.map((q) => q.entry.path)).toEqual(r.engine.state.queue.map((q) => q.url));
  });

  it('keeps the queue when the operator declines to clear it', async () => {
    const clock = new FakeClock();
    const sim = new SimBackend();
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => DEFAULTS, confirm: () => false });
    await engine.addTracks([item(1)]);
    await engine.clear();
    expect(engine.state.queue).toHaveLength(1);
    expect(sim.callsOf('queue_clear')).toEqual([]);
  });

  it('pre-loads the idle deck from the queue while a deck plays', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }], [3, { duration: 40 }]));
    await r.engine.addTracks([item(1)]);
    await r.engine.startFromQueue();
    await r.run(200);
    await r.engine.addTracks([item(2), item(3)]);
    await r.run(100);
    expect(r.engine.state.decks.B.item?.title).toBe('Track 2');
    expect(r.engine.state.queue.map((q) => q.title)).toEqual(['Track 3']);
    expect(r.sim.callsOf('queue_load_next').at(-1)).toEqual({ deck: 'B', autoPlay: false });
  });
});

describe('coalescing', () => {
  it('applies only the newest state of each deck per frame, A before B, with one check', async () => {
    const clock = new FakeClock();
    const sim = new SimBackend();
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => DEFAULTS, confirm: () => true });
    const check = vi.spyOn(engine, 'checkAutoTransition');
    for (let i = 0; i < 10; i++) engine.meterEvent(meters({ deck_a_l: i / 10, deck_a_r: 0, deck_b_l: 0, deck_b_r: 0.2, master_l: 0, master_r: 0.3 }));
    engine.deckEvent(deckState({ deck: 'B', state: 'paused', current_time: 4, duration: 10, track_path: '' }));
    engine.deckEvent(deckState({ deck: 'A', state: 'paused', current_time: 1, duration: 10, track_path: '' }));
    engine.deckEvent(deckState({ deck: 'A', state: 'paused', current_time: 2, duration: 10, track_path: '' }));
    expect(clock.framesWaiting).toBe(2);
    await clock.frame();
    expect(check).toHaveBeenCalledTimes(2);
    expect(engine.state.decks.A.level).toBe(0.9);
    expect(engine.state.decks.B.level).toBe(0.2);
    expect(engine.state.masterLevel).toBe(0.3);
    expect(engine.state.decks.A.time).toBe(2);
    expect(engine.state.decks.B.time).toBe(4);
  });

  it('keeps a failed load of the frame even when a later report says "stopped"', async () => {
    const clock = new FakeClock();
    const sim = new SimBackend();
    const engine = new TransitionEngine({ invoke: invokeOf(sim), clock, settings: () => DEFAULTS, confirm: () => true, log: { error() {}, warn() {} } });
    const skipped = vi.spyOn(engine, 'handleDeckError');
    engine.deckEvent(deckState({ deck: 'A', state: 'error', current_time: 0, duration: 0, track_path: '' }));
    engine.deckEvent(deckState({ deck: 'A', state: 'stopped', current_time: 0, duration: 0, track_path: '' }));
    await clock.frame();
    expect(skipped).toHaveBeenCalledWith('A');
  });
});

describe('steps the back end refused', () => {
  const titles = (q: { title?: string }[]) => q.map((i) => i.title);
  const three = async () => {
    const r = rig({});
    await r.engine.addTracks([item(1), item(2), item(3)]);
    return r;
  };
  const changes = [
    ['remove', (r: ReturnType<typeof rig>) => r.engine.remove('q2'), 'Removing from the queue', 'Removed', ['Track 1', 'Track 3']],
    ['reorder', (r: ReturnType<typeof rig>) => r.engine.reorder(0, 2), 'Moving in the queue', 'Moved', ['Track 2', 'Track 3', 'Track 1']],
    ['clear', (r: ReturnType<typeof rig>) => r.engine.clear(), 'Clearing the queue', 'Cleared', []]
  ] as const;

  it.each(changes)("a %s made but not stored is told with the engine's text and stays shown", async (_, change, what, done, after) => {
    const r = await three();
    r.sim.unstored = 'database or disk is full';
    await change(r);
    expect(r.failed).toHaveBeenCalledExactlyOnceWith(what, `${done}, but not stored: database or disk is full`);
    expect(titles(r.engine.state.queue)).toEqual(after);
    expect(titles(r.sim.queue.map((q) => q.entry))).toEqual(after);
  });

  it.each(changes)('a %s refused outright is told and the queue shows what the back end holds again', async (name, change, what) => {
    const r = await three();
    refuse(r, [`queue_${name}`]);
    await change(r);
    expect(r.failed).toHaveBeenCalledExactlyOnceWith(what, 'attempt to write a readonly database');
    expect(titles(r.engine.state.queue)).toEqual(['Track 1', 'Track 2', 'Track 3']);
  });

  it('follows the back end queue when it answers that a change was not made', async () => {
    const r = await three();
    // The back end's head left without the page hearing of it: index 2 is past its end.
    r.sim.queue.shift();
    await r.engine.remove('q3');
    expect(titles(r.engine.state.queue)).toEqual(['Track 2', 'Track 3']);
    expect(r.failed).not.toHaveBeenCalled();
  });

  it('a push that is not stored stays queued and is told; one refused outright leaves the queue', async () => {
    const r = rig({});
    r.sim.unstored = 'database or disk is full';
    await r.engine.addTracks([item(1)]);
    expect(r.failed).toHaveBeenCalledWith('Adding to the queue', 'Queued, but not stored: database or disk is full');
    expect(titles(r.engine.state.queue)).toEqual(['Track 1']);
    refuse(r, ['queue_push']);
    await r.engine.addTracks([item(2)]);
    expect(titles(r.engine.state.queue)).toEqual(['Track 1']);
  });

  it('tells refused deck and mixer steps and shows the levels the engine took again', async () => {
    const r = rig(tracksOf([1, { duration: 40 }], [2, { duration: 40 }]));
    await r.engine.addTracks([item(1), item(2)]);
    r.engine.setDeckVolume('A', 0.5);
    await settleMicrotasks();
    refuse(r, ['set_deck_volume', 'set_master_volume', 'set_mon_enabled', 'play_deck', 'set_crossfader', 'append_playout_log']);
    r.engine.setDeckVolume('A', 0.2);
    r.engine.setMasterVolume(0.3);
    r.engine.toggleMonitor();
    await settleMicrotasks();
    expect(r.engine.state.decks.A.volume).toBe(0.5);
    expect(r.engine.state.masterVolume).toBe(0.8);
    expect(r.engine.state.monitor).toBe(false);
    await r.engine.startFromQueue();
    await r.run(100);
    await r.engine.playDeck('B');
    expect(r.engine.state.decks.B.autoPlayPending).toBe(false);
    const told = new Set(r.failed.mock.calls.map(([what]) => what));
    expect(told).toEqual(new Set(['Setting the level of deck A', 'Setting the master level', 'Switching the monitor', 'Moving the crossfader', 'Writing the playout log', 'Starting deck B']));
    expect(r.failed.mock.calls.every(([, e]) => e === 'attempt to write a readonly database')).toBe(true);
  });
});
