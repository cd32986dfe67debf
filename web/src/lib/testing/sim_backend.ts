// A small simulation of the back end's decks, mixer levels and play queue, for
// tests of the page and the transition engine: commands change its state and it
// sends "deck-state-changed" and "meter-update" like the engine's reporter does
// (a playing deck on every tick, an idle one when its state or track changes), and
// "queue-changed" with the whole queue after every queue change.
// It runs on any clock: a fake one in Vitest, the browser's in Playwright.
//
//   const sim = new SimBackend({ tracks: { '/m/a.wav': { duration: 40 } } });
//   setTransport(sim);  sim.tick(33);   // time moves only through tick()
import type { Answers, CommandName, EventHandler, EventName, PayloadOf, Transport } from '$lib/bridge';
import type { EntrySent, QueueEntry, SessionState } from '$lib/bridge/records';
import type { FakeAnswers } from './fake_engine';
import { appSettings, broadcastCfg, broadcastStatus, deckState, device, entry as fullEntry, meters } from './records';

export interface SimTrack {
  duration: number;
  title?: string;
  artist?: string;
  // Level of the deck's meters while it plays; `silentFromSecs` makes the tail silent.
  level?: number;
  silentFromSecs?: number;
}

interface SimDeck {
  path: string;
  time: number;
  playing: boolean;
  finished: boolean;
  lastKey: string;
}

export interface SimCall {
  name: string;
  args: Record<string, unknown>;
  // The simulation's time and both decks' positions when the call arrived.
  at: number;
  deckTimes: { A: number; B: number };
}

export class SimBackend implements Transport {
  calls: SimCall[] = [];
  crossfader = 0;
  queue: QueueEntry[] = [];
  // The mixer as the engine restored it, or null for a first start; level commands
  // keep it, as the engine's session store does.
  session: SessionState | null = null;
  playoutLog: Parameters<Answers['append_playout_log']>[0][] = [];
  settings: Partial<Parameters<Answers['save_settings']>[0]['s']> = {};
  // The reason the database does not store, or null: queue changes are still made and
  // answered as the engine does then ("Removed, but not stored: …").
  unstored: string | null = null;
  // Milliseconds a `set_crossfader` takes to answer (0: at once).
  crossfaderLatencyMs = 0;
  now = 0;
  private subscribers = new Set<EventHandler>();
  private decks: Record<'A' | 'B', SimDeck> = { A: this.emptyDeck(), B: this.emptyDeck() };
  private tracks: Record<string, SimTrack>;
  private extra: FakeAnswers;
  private slot = 1;
  private later: { at: number; run: () => void }[] = [];

  constructor(opts: { tracks?: Record<string, SimTrack>; answers?: FakeAnswers; queue?: EntrySent[]; session?: SessionState | null } = {}) {
    this.tracks = opts.tracks ?? {};
    this.extra = opts.answers ?? {};
    this.queue = (opts.queue ?? []).map((entry) => this.slotOf(entry));
    this.session = opts.session ?? null;
  }

  private slotOf(entry: EntrySent, priority: QueueEntry['priority'] = 'normal'): QueueEntry {
    return { slotId: `slot-${this.slot++}`, entry: fullEntry(entry), priority };
  }

  private queueChanged() {
    this.emit(
      'queue-changed',
      this.queue.map((q) => ({ ...q }))
    );
  }

  private stored<T>(what: string, answer: T): T {
    if (this.unstored !== null) throw `${what}, but not stored: ${this.unstored}`;
    return answer;
  }

  // What a schedule block or a script does: an entry behind the urgent ones at the head.
  pushUrgent(entry: EntrySent) {
    const at = this.queue.findIndex((q) => q.priority !== 'urgent');
    this.queue.splice(at < 0 ? this.queue.length : at, 0, this.slotOf(entry, 'urgent'));
    this.queueChanged();
  }

  private keepLevels(change: (s: SessionState) => void) {
    const s = (this.session ??= {
      deckA: { trackPath: null, positionSecs: 0, gain: 0 },
      deckB: { trackPath: null, positionSecs: 0, gain: 0 },
      crossfaderPos: 0,
      crossfaderCurve: 0,
      masterGain: 0
    });
    change(s);
  }

  private emptyDeck(): SimDeck {
    return { path: '', time: 0, playing: false, finished: false, lastKey: 'stopped|' };
  }

  subscribe(handler: EventHandler) {
    this.subscribers.add(handler);
    return () => this.subscribers.delete(handler);
  }

  emit<E extends EventName>(event: E, payload: PayloadOf<E>) {
    for (const s of [...this.subscribers]) s(event, payload);
  }

  // Jumps a deck's playhead, as if time had passed (tests skip the middle of a track).
  jump(d: 'A' | 'B', secs: number) {
    this.decks[d].time = secs;
  }

  callsOf(name: CommandName | `plugin:${string}`) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  // The engine's commands in the order they were sent, shell operations left out.
  commandNames() {
    return this.calls.filter((c) => !c.name.startsWith('plugin:')).map((c) => c.name);
  }

  deckState(d: 'A' | 'B') {
    const deck = this.decks[d];
    const track = this.tracks[deck.path];
    const state = !deck.path ? 'stopped' : deck.finished ? 'ended' : deck.playing ? 'playing' : 'paused';
    return deckState({
      deck: d,
      state,
      current_time: deck.time,
      duration: track?.duration ?? 0,
      track_path: deck.path,
      title: track?.title ?? '',
      artist: track?.artist ?? ''
    });
  }

  private report(d: 'A' | 'B', state?: PayloadOf<'deck-state-changed'>['state']) {
    const ev = { ...this.deckState(d), ...(state ? { state } : {}) };
    this.decks[d].lastKey = `${ev.state}|${ev.track_path}`;
    this.emit('deck-state-changed', ev);
  }

  private meterLevel(d: 'A' | 'B') {
    const deck = this.decks[d];
    const track = this.tracks[deck.path];
    if (!deck.playing || !track) return 0;
    if (track.silentFromSecs !== undefined && deck.time >= track.silentFromSecs) return 0;
    return track.level ?? 0.5;
  }

  // One reporter tick after `ms` of playback.
  tick(ms: number) {
    this.now += ms;
    const due = this.later.filter((l) => l.at <= this.now);
    this.later = this.later.filter((l) => l.at > this.now);
    for (const l of due) l.run();
    for (const d of ['A', 'B'] as const) {
      const deck = this.decks[d];
      const track = this.tracks[deck.path];
      if (deck.playing && track) {
        deck.time = Math.min(track.duration, deck.time + ms / 1000);
        if (deck.time >= track.duration) {
          deck.playing = false;
          deck.finished = true;
        }
      }
      const st = this.deckState(d);
      if (st.state === 'playing' || `${st.state}|${st.track_path}` !== deck.lastKey) this.report(d);
    }
    const a = this.meterLevel('A');
    const b = this.meterLevel('B');
    const fade = this.crossfader;
    const master = Math.max(a * (1 - fade), b * fade);
    this.emit('meter-update', meters({ deck_a_l: a, deck_a_r: a, deck_b_l: b, deck_b_r: b, master_l: master, master_r: master }));
  }

  async invoke(name: string, args: Record<string, unknown>) {
    this.calls.push({ name, args, at: this.now, deckTimes: { A: this.decks.A.time, B: this.decks.B.time } });
    const answer = (this.extra as Record<string, ((a: unknown) => unknown) | undefined>)[name] ?? (this.built as Record<string, ((a: unknown) => unknown) | undefined>)[name];
    if (answer) return answer(args);
    if (name.startsWith('plugin:')) return name === 'plugin:app|version' ? '0.21.1' : null;
    throw `Command ${name} not found`;
  }

  private loadDeck(d: 'A' | 'B', path: string, autoPlay: boolean) {
    this.decks[d] = { ...this.emptyDeck(), path };
    if (!this.tracks[path]) {
      this.decks[d].path = '';
      this.report(d, 'error');
      return;
    }
    this.report(d, 'loading');
    this.later.push({
      at: this.now + 1,
      run: () => {
        if (this.decks[d].path !== path) return;
        this.decks[d].playing = autoPlay;
        this.report(d);
      }
    });
  }

  // The commands the simulation itself serves, in the table's types.
  private readonly built: Partial<Answers> = {
    list_audio_devices: () => [device({ id: 'sim', name: 'Simulated output' })],
    // The stored settings over the engine's defaults, as the engine answers them.
    get_settings: () => appSettings(this.settings),
    save_settings: ({ s }) => {
      this.settings = s;
      return null;
    },
    load_track: ({ deck: d, path, autoPlay }) => {
      this.loadDeck(d, path, autoPlay === true);
      return null;
    },
    // The head onto the deck in one step, answered; null with an empty queue.
    queue_load_next: ({ deck: d, autoPlay }) => {
      const head = this.queue.shift();
      if (!head) return null;
      this.queueChanged();
      this.loadDeck(d, head.entry.path, autoPlay === true);
      return { ...head };
    },
    play_deck: ({ deck: d }) => {
      const deck = this.decks[d];
      if (deck.path) {
        if (deck.finished) deck.time = 0;
        deck.finished = false;
        deck.playing = true;
      }
      this.report(d);
      return null;
    },
    pause_deck: ({ deck: d }) => {
      this.decks[d].playing = false;
      this.report(d);
      return null;
    },
    stop_deck: ({ deck: d }) => {
      const deck = this.decks[d];
      deck.playing = false;
      deck.time = 0;
      deck.finished = false;
      this.report(d);
      return null;
    },
    unload_deck: ({ deck: d }) => {
      this.decks[d] = this.emptyDeck();
      this.report(d);
      return null;
    },
    get_deck_state: ({ deck: d }) => this.deckState(d),
    seek_deck: ({ deck: d, positionSecs }) => {
      this.decks[d].time = positionSecs;
      this.report(d);
      return null;
    },
    set_crossfader: ({ position }) => {
      this.keepLevels((s) => (s.crossfaderPos = position));
      if (this.crossfaderLatencyMs <= 0) {
        this.crossfader = position;
        return null;
      }
      return new Promise<null>((resolve) =>
        this.later.push({
          at: this.now + this.crossfaderLatencyMs,
          run: () => {
            this.crossfader = position;
            resolve(null);
          }
        })
      );
    },
    queue_push: ({ entry }) => {
      this.queue.push(this.slotOf({ ...entry }));
      this.queueChanged();
      return this.stored('Queued', null);
    },
    queue_remove: ({ index }) => {
      if (index >= this.queue.length) return false;
      this.queue.splice(index, 1);
      this.queueChanged();
      return this.stored('Removed', true);
    },
    queue_reorder: ({ from, to }) => {
      if (from >= this.queue.length || to >= this.queue.length) return false;
      const [m] = this.queue.splice(from, 1);
      this.queue.splice(to, 0, m);
      this.queueChanged();
      return this.stored('Moved', true);
    },
    queue_clear: () => {
      this.queue = [];
      this.queueChanged();
      return this.stored('Cleared', null);
    },
    queue_snapshot: () => this.queue.map((q) => ({ ...q })),
    get_session_state: () => this.session,
    append_playout_log: (row) => {
      this.playoutLog.push(row);
      return null;
    },
    generate_waveform: ({ numBuckets }) => Array.from({ length: numBuckets ?? 200 }, (_, i) => Math.abs(Math.sin(i / 7))),
    get_broadcast_config: () => broadcastCfg(),
    get_broadcast_status: () => broadcastStatus(),
    // The segue preview on the PFL output, refused as the engine does before a PFL device is chosen.
    preview_segue_on_pfl: () => {
      if (!this.calls.some((c) => c.name === 'select_pfl_device')) throw 'No PFL device selected';
      return null;
    },
    stop_pfl_preview: () => null,
    set_master_volume: ({ value }) => {
      this.keepLevels((s) => (s.masterGain = value));
      return null;
    },
    set_deck_volume: ({ deck, value }) => {
      this.keepLevels((s) => ((deck === 'A' ? s.deckA : s.deckB).gain = value));
      return null;
    },
    set_mon_enabled: () => null,
    set_gapless_config: () => null,
    set_library_track_waveform: () => true,
    set_pfl: () => null
  };
}
