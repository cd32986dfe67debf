// A small simulation of the back end's decks, mixer levels and play queue, for
// tests of the page and the transition engine: commands change its state and it
// sends "deck-state-changed" and "meter-update" like the engine's reporter does
// (a playing deck on every tick, an idle one when its state or track changes), and
// "queue-changed" with the whole queue after every queue change.
// It runs on any clock: a fake one in Vitest, the browser's in Playwright.
//
//   const sim = new SimBackend({ tracks: { '/m/a.wav': { duration: 40 } } });
//   setTransport(sim);  sim.tick(33);   // time moves only through tick()
import type { EventHandler, Transport } from '$lib/bridge';
import type { QueueEntry, QueuedTrack, SessionLevels } from '$lib/studio/types';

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

type Answer = (args: Record<string, unknown>) => unknown;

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
  session: SessionLevels | null = null;
  playoutLog: Record<string, unknown>[] = [];
  settings: Record<string, unknown> = {};
  // Milliseconds a `set_crossfader` takes to answer (0: at once).
  crossfaderLatencyMs = 0;
  now = 0;
  private subscribers = new Set<EventHandler>();
  private decks: Record<'A' | 'B', SimDeck> = { A: this.emptyDeck(), B: this.emptyDeck() };
  private tracks: Record<string, SimTrack>;
  private extra: Record<string, Answer>;
  private slot = 1;
  private later: { at: number; run: () => void }[] = [];

  constructor(opts: { tracks?: Record<string, SimTrack>; answers?: Record<string, Answer>; queue?: QueuedTrack[]; session?: SessionLevels | null } = {}) {
    this.tracks = opts.tracks ?? {};
    this.extra = opts.answers ?? {};
    this.queue = (opts.queue ?? []).map((entry) => this.slotOf(entry));
    this.session = opts.session ?? null;
  }

  private slotOf(entry: QueuedTrack, priority = 'normal'): QueueEntry {
    return { slotId: `slot-${this.slot++}`, entry, priority };
  }

  private queueChanged() {
    this.emit('queue-changed', this.queue.map((q) => ({ ...q })));
  }

  // What a schedule block or a script does: an entry behind the urgent ones at the head.
  pushUrgent(entry: QueuedTrack) {
    const at = this.queue.findIndex((q) => q.priority !== 'urgent');
    this.queue.splice(at < 0 ? this.queue.length : at, 0, this.slotOf(entry, 'urgent'));
    this.queueChanged();
  }

  private keepLevels(change: (s: SessionLevels) => void) {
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

  emit(event: string, payload: unknown) {
    for (const s of [...this.subscribers]) s(event, payload);
  }

  // Jumps a deck's playhead, as if time had passed (tests skip the middle of a track).
  jump(d: 'A' | 'B', secs: number) {
    this.decks[d].time = secs;
  }

  callsOf(name: string) {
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
    return {
      deck: d,
      state,
      current_time: deck.time,
      duration: track?.duration ?? 0,
      track_path: deck.path,
      title: track?.title ?? '',
      artist: track?.artist ?? '',
      album: ''
    };
  }

  private report(d: 'A' | 'B', state?: string) {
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
    this.emit('meter-update', { deck_a_l: a, deck_a_r: a, deck_b_l: b, deck_b_r: b, master_l: master, master_r: master });
  }

  private deckOf(args: Record<string, unknown>) {
    return args.deck === 'A' ? 'A' : 'B';
  }

  async invoke(name: string, args: Record<string, unknown>) {
    this.calls.push({ name, args, at: this.now, deckTimes: { A: this.decks.A.time, B: this.decks.B.time } });
    if (this.extra[name]) return this.extra[name](args);
    switch (name) {
      case 'list_audio_devices':
        return [{ id: 'sim', name: 'Simulated output', kind: 'Output', is_default: true }];
      case 'get_settings':
        return this.settings;
      case 'save_settings':
        this.settings = args.s as Record<string, unknown>;
        return null;
      case 'load_track': {
        const d = this.deckOf(args);
        const path = String(args.path);
        this.decks[d] = { ...this.emptyDeck(), path };
        if (!this.tracks[path]) {
          this.decks[d].path = '';
          this.report(d, 'error');
          return null;
        }
        this.report(d, 'loading');
        this.later.push({
          at: this.now + 1,
          run: () => {
            if (this.decks[d].path !== path) return;
            this.decks[d].playing = args.autoPlay === true;
            this.report(d);
          }
        });
        return null;
      }
      case 'play_deck': {
        const d = this.deckOf(args);
        const deck = this.decks[d];
        if (deck.path) {
          if (deck.finished) deck.time = 0;
          deck.finished = false;
          deck.playing = true;
        }
        this.report(d);
        return null;
      }
      case 'pause_deck':
        this.decks[this.deckOf(args)].playing = false;
        this.report(this.deckOf(args));
        return null;
      case 'stop_deck': {
        const deck = this.decks[this.deckOf(args)];
        deck.playing = false;
        deck.time = 0;
        deck.finished = false;
        this.report(this.deckOf(args));
        return null;
      }
      case 'unload_deck':
        this.decks[this.deckOf(args)] = this.emptyDeck();
        this.report(this.deckOf(args));
        return null;
      case 'get_deck_state':
        return this.deckState(this.deckOf(args));
      case 'seek_deck':
        this.decks[this.deckOf(args)].time = Number(args.positionSecs);
        this.report(this.deckOf(args));
        return null;
      case 'set_crossfader': {
        const position = Number(args.position);
        this.keepLevels((s) => (s.crossfaderPos = position));
        if (this.crossfaderLatencyMs <= 0) {
          this.crossfader = position;
          return null;
        }
        return new Promise((resolve) =>
          this.later.push({
            at: this.now + this.crossfaderLatencyMs,
            run: () => {
              this.crossfader = position;
              resolve(null);
            }
          })
        );
      }
      case 'queue_push':
        this.queue.push(this.slotOf({ ...(args.entry as QueuedTrack) }));
        this.queueChanged();
        return null;
      case 'queue_remove': {
        const at = Number(args.index);
        if (at >= this.queue.length) return false;
        this.queue.splice(at, 1);
        this.queueChanged();
        return true;
      }
      case 'queue_reorder': {
        const [from, to] = [Number(args.from), Number(args.to)];
        if (from >= this.queue.length || to >= this.queue.length) return false;
        const [m] = this.queue.splice(from, 1);
        this.queue.splice(to, 0, m);
        this.queueChanged();
        return true;
      }
      case 'queue_clear':
        this.queue = [];
        this.queueChanged();
        return null;
      case 'queue_snapshot':
        return this.queue.map((q) => ({ ...q }));
      case 'get_session_state':
        return this.session;
      case 'append_playout_log':
        this.playoutLog.push(args);
        return null;
      case 'generate_waveform':
        return Array.from({ length: Number(args.numBuckets ?? 200) }, (_, i) => Math.abs(Math.sin(i / 7)));
      case 'get_broadcast_config':
        return { encoder: { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 }, outputs: [] };
      case 'get_broadcast_status':
        return { running: false, encoder_type: 'mp3', output_count: 0, enabled_output_count: 0, outputs: [] };
      // The segue preview on the PFL output, refused as the engine does before a PFL device is chosen.
      case 'preview_segue_on_pfl':
        if (!this.calls.some((c) => c.name === 'select_pfl_device')) throw 'No PFL device selected';
        return null;
      case 'stop_pfl_preview':
        return null;
      case 'set_master_volume':
        this.keepLevels((s) => (s.masterGain = Number(args.value)));
        return null;
      case 'set_deck_volume':
        this.keepLevels((s) => ((args.deck === 'A' ? s.deckA : s.deckB).gain = Number(args.value)));
        return null;
      case 'set_mon_enabled':
      case 'set_gapless_config':
      case 'set_library_track_waveform':
      case 'set_pfl':
        return null;
      default:
        if (name.startsWith('plugin:')) return name === 'plugin:app|version' ? '0.21.1' : null;
        throw `Command ${name} not found`;
    }
  }
}
