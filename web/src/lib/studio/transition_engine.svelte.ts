// The part of the studio that decides what plays next: it keeps the live queue
// (mirrored by index into the back end's play queue) and the two deck displays,
// starts the idle deck, runs timed crossfades by sending the crossfader position
// once per display frame, cuts on silence near the end of a track (gap killer),
// pre-loads the idle deck, skips files that fail to play and writes one
// playout-log row for every item that airs. The head of the queue is never taken
// here: `queue_load_next` takes it onto a deck in the back end, in one step, and
// answers what it took, so an entry the schedule put at the head meanwhile is the
// one that loads and no entry is taken twice. (With this page the back end leaves a
// deck that reached its end to it, and takes the head only through that command.)
//
//   const engine = new TransitionEngine({ invoke, clock: browserClock, settings: () => settingsStore.current });
//   const view = $derived({ ...engine.state });   // rune state: read again after every change
//   listen('deck-state-changed', (e) => engine.deckEvent(e.payload));
//   listen('meter-update', (e) => engine.meterEvent(e.payload));
//   engine.addTracks(items); await engine.startFromQueue();
//
// Pure TypeScript: everything outside (commands, time, display frames, timers,
// ids, the confirmation box) comes in through `TransitionDeps`, so tests run it
// on a fake clock. One script thread; operations await their commands, so other
// updates may run between two awaited steps: the guards below cover that.
import type { AnswerOf, ArgsParam, CommandName, Invoke } from '$lib/bridge';
import { stepOf } from './engine_steps';
import { frameDriver, type Clock } from './frame_driver';
import { followQueue, queueItemOf } from './queue_follow';
import { otherDeck, itemPath, type DeckId, type DeckStateEvent, type LiveQueueItem, type MeterUpdate, type QueueEntry } from './types';

export type { Invoke } from '$lib/bridge';

export interface TransitionSettings {
  crossfadeEnabled: boolean;
  crossfadeCurve: string;
  crossfadeDurationMs: number;
  crossfadeDurationToAms: number;
  crossfadeDurationToBms: number;
  crossfadeMinTrackSecs: number;
  gapKillerEnabled: boolean;
  gapKillerThresholdDb: number;
  gapKillerIgnoreSpikesMs: number;
}

export interface TransitionDeps {
  invoke: Invoke;
  clock: Clock;
  settings: () => TransitionSettings;
  uuid?: () => string;
  // The operator's yes or no (the page's own question box).
  confirm?: (text: string) => boolean | Promise<boolean>;
  // Called with the whole queue after every change (the page keeps a local copy).
  persistQueue?: (queue: LiveQueueItem[]) => void;
  log?: Pick<Console, 'error' | 'warn'>;
  // Tells the operator that a step the engine refused was not done (the page's
  // notice path); only logged when absent.
  failed?: (what: string, e: unknown) => void;
}

export type TransitionReason = 'ended' | 'gap-killer' | 'auto-crossfade' | 'skip';

export interface DeckView {
  item: LiveQueueItem | null;
  playing: boolean;
  time: number;
  level: number;
  autoPlayPending: boolean;
  volume: number;
}

export interface TransitionState {
  activeDeck: DeckId;
  decks: Record<DeckId, DeckView>;
  crossfader: number;
  transitionRunning: boolean;
  status: string;
  masterLevel: number;
  masterVolume: number;
  monitor: boolean;
  queue: LiveQueueItem[];
  warning: string | null;
  silenceStart: number;
  gapKillerFiredFor: DeckId | null;
}

export const FADE_MIN_MS = 50;
export const FADE_MAX_MS = 12000;
const WARNING_MS = 6000;
const LOAD_WAVEFORM_DELAY_MS = 300;

export const curveByte = (s: TransitionSettings) => (s.crossfadeCurve === 'linear' ? 0 : 1);

// The length of a fade into `target`: its own setting, else the general one, in 50..12000 ms.
export function fadeLengthMs(s: Pick<TransitionSettings, 'crossfadeDurationMs' | 'crossfadeDurationToAms' | 'crossfadeDurationToBms'>, target: DeckId): number {
  let ms = target === 'A' ? s.crossfadeDurationToAms : s.crossfadeDurationToBms;
  if (!(ms > 0)) ms = s.crossfadeDurationMs;
  ms = Math.round(Number(ms));
  if (!Number.isFinite(ms)) ms = FADE_MIN_MS;
  return Math.min(FADE_MAX_MS, Math.max(FADE_MIN_MS, ms));
}
const sidePosition = (d: DeckId) => (d === 'B' ? 1 : 0);

function emptyDeck(): DeckView {
  return { item: null, playing: false, time: 0, level: 0, autoPlayPending: false, volume: 0.8 };
}

function defaultUuid(): string {
  return crypto.randomUUID();
}

function baseName(path: string): string {
  const file = path.split('/').pop() ?? path;
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
}

interface Animation {
  target: DeckId;
  from: number;
  to: number;
  startedAt: number;
  durationMs: number;
  cancelFrame: (() => void) | null;
  done: boolean;
}

// The standby source, as the engine's skip asks for it when nothing is next.
export interface StandbyHook {
  // After every change of the engine's state.
  changed(): void;
  known(): boolean;
  refillFromStandby(): Promise<void>;
  deckStopped(): void;
}

export class TransitionEngine {
  standby: StandbyHook | null = null;
  private s: TransitionState;
  // Counts the changes, so that whoever reads `state` reads it again after one.
  #changes = $state(0);
  private readonly nextFrame: (step: () => void) => () => void;
  private readonly uuid: () => string;
  private readonly log: Pick<Console, 'error' | 'warn'>;

  private animation: Animation | null = null;
  // Set from the moment a transition asks `startDeck` until it runs or gives up,
  // so a repeated "ended" arriving during the load cannot start a second one.
  private transitionStarting = false;
  private preloadInProgress = false;
  // A take of the queue head onto the deck is on its way (the deck shows nothing yet).
  private taking: Record<DeckId, boolean> = { A: false, B: false };
  // One `set_crossfader` at a time: the one in flight, and the latest position
  // that must still reach the engine once it settles.
  private crossfaderInFlight = false;
  private crossfaderPending: number | null = null;
  // Whether the item now on each deck has had its playout-log row.
  private aired: Record<DeckId, boolean> = { A: false, B: false };
  // The track a deck showed when this engine emptied it. Until the deck reports
  // "stopped" (or loads again), its late events still name that track: the
  // "paused" answer of `stop_deck` must not bring the old track back as adopted.
  private released: Record<DeckId, string | null> = { A: null, B: null };
  private warningTimer = 0;
  // The levels the engine last took, shown again when it refuses a change.
  private levelsTaken: Record<DeckId | 'master', number> = { A: 0.8, B: 0.8, master: 0.8 };
  // Queue commands of this page still on their way, and the back end's newest queue
  // that arrived meanwhile: it describes a state before those commands, so it waits
  // until they have all been answered.
  private queueWorks = 0;
  private heldQueue: QueueEntry[] | null = null;
  private reactionKey = '';
  private reactionQueued = false;
  private gapless: string | null = null;

  // The coalescing of engine events: newest state per deck, newest meters.
  private pendingDeck: Record<DeckId, DeckStateEvent | null> = { A: null, B: null };
  private pendingMeter: MeterUpdate | null = null;
  private deckFrame: (() => void) | null = null;
  private meterFrame: (() => void) | null = null;

  constructor(
    private readonly deps: TransitionDeps,
    initialQueue: LiveQueueItem[] = []
  ) {
    this.nextFrame = frameDriver(deps.clock);
    this.uuid = deps.uuid ?? defaultUuid;
    this.log = deps.log ?? console;
    this.s = {
      activeDeck: 'A',
      decks: { A: emptyDeck(), B: emptyDeck() },
      crossfader: 0,
      transitionRunning: false,
      status: 'Transition Ready',
      masterLevel: 0,
      masterVolume: 0.8,
      monitor: false,
      queue: [...initialQueue],
      warning: null,
      silenceStart: 0,
      gapKillerFiredFor: null
    };
    this.reactionKey = this.reactionSignature();
  }

  // ---- the state the panels show ---------------------------------------------

  get state(): Readonly<TransitionState> {
    void this.#changes;
    return this.s;
  }

  private changed(queueChanged = false) {
    if (queueChanged) this.deps.persistQueue?.(this.s.queue);
    this.#changes++;
    this.standby?.changed();
    const key = this.reactionSignature();
    if (key !== this.reactionKey && !this.reactionQueued) {
      this.reactionQueued = true;
      queueMicrotask(() => {
        this.reactionQueued = false;
        this.react();
      });
    }
  }

  private reactionSignature() {
    const { A, B } = this.s.decks;
    return [this.s.queue.length, !!A.item, !!B.item, A.playing, B.playing, this.s.transitionRunning].join();
  }

  // What runs whenever the queue length, a deck's track or playing flag, or the
  // transition flag changed.
  private react() {
    this.reactionKey = this.reactionSignature();
    void this.preloadIdleDeck();
  }

  // ---- small helpers --------------------------------------------------------

  private settings() {
    return this.deps.settings();
  }

  private send<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
    return this.deps.invoke(name, ...args);
  }

  private failed(name: CommandName, args: unknown, e: unknown) {
    const what = stepOf(name, args);
    if (this.deps.failed) this.deps.failed(what, e);
    else this.log.error(`[transition] ${what} failed:`, e);
  }

  // Sent without waiting; a failure is told and changes nothing else.
  private fire<N extends CommandName>(name: N, ...args: ArgsParam<N>) {
    this.send(name, ...args).catch((e) => this.failed(name, args[0], e));
  }

  private async logged<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<boolean> {
    try {
      await this.send(name, ...args);
      return true;
    } catch (e) {
      this.failed(name, args[0], e);
      return false;
    }
  }

  private deck(d: DeckId) {
    return this.s.decks[d];
  }

  private clearDeck(d: DeckId) {
    const deck = this.deck(d);
    if (deck.item) this.released[d] = itemPath(deck.item) ?? null;
    deck.item = null;
    deck.playing = false;
    deck.time = 0;
    this.aired[d] = false;
  }

  private resetGapKiller() {
    this.s.silenceStart = 0;
    this.s.gapKillerFiredFor = null;
  }

  private get anyPlaying() {
    return this.s.decks.A.playing || this.s.decks.B.playing;
  }

  // Sends a crossfader position, one command at a time. `dropWhileBusy`: an
  // intermediate position of a fade, dropped while one is in flight; every other
  // position waits and the latest one is sent when the one in flight settles.
  private sendCrossfader(position: number, dropWhileBusy = false) {
    if (this.crossfaderInFlight) {
      if (!dropWhileBusy) this.crossfaderPending = position;
      return;
    }
    this.crossfaderInFlight = true;
    const args = { position, curve: curveByte(this.settings()) } as const;
    this.send('set_crossfader', args)
      .catch((e) => this.failed('set_crossfader', args, e))
      .finally(() => {
        this.crossfaderInFlight = false;
        const next = this.crossfaderPending;
        this.crossfaderPending = null;
        if (next !== null) this.sendCrossfader(next);
      });
  }

  private moveCrossfaderTo(d: DeckId) {
    this.s.crossfader = sidePosition(d);
    this.sendCrossfader(this.s.crossfader);
  }

  setWarning(text: string | null) {
    this.s.warning = text;
    this.deps.clock.clearTimer(this.warningTimer);
    if (text !== null) {
      this.warningTimer = this.deps.clock.setTimer(() => {
        this.s.warning = null;
        this.changed();
      }, WARNING_MS);
    }
    this.changed();
  }

  // ---- fade, gap killer, auto segue -----------------------------------------

  fadeDurationMs(target: DeckId): number {
    return fadeLengthMs(this.settings(), target);
  }

  private activeTrackLongEnough(): boolean {
    const item = this.deck(this.s.activeDeck).item;
    if (!item) return false;
    return item.duration > 0 && item.duration >= this.settings().crossfadeMinTrackSecs;
  }

  crossfadeAllowed(_target: DeckId): boolean {
    const item = this.deck(this.s.activeDeck).item;
    return this.settings().crossfadeEnabled && !!item && item.duration >= this.settings().crossfadeMinTrackSecs;
  }

  gapKillerDue(target: DeckId): boolean {
    const s = this.settings();
    const active = this.deck(this.s.activeDeck);
    if (!s.gapKillerEnabled || this.s.transitionRunning || !active.playing) return false;
    if (!this.activeTrackLongEnough()) return false;
    if (active.time < 3) {
      this.resetGapKiller();
      return false;
    }
    const windowSecs = Math.max(6, Math.ceil(this.fadeDurationMs(target) / 1000) + 2);
    const remaining = Math.max(0, active.item!.duration - active.time);
    if (remaining > windowSecs) {
      this.resetGapKiller();
      return false;
    }
    const threshold = Math.pow(10, s.gapKillerThresholdDb / 20);
    if (active.level <= threshold) {
      const now = this.deps.clock.now();
      if (this.s.silenceStart === 0) this.s.silenceStart = now;
      const spikeWindow = Math.max(100, s.gapKillerIgnoreSpikesMs);
      if (now - this.s.silenceStart >= spikeWindow && this.s.gapKillerFiredFor !== this.s.activeDeck) {
        this.s.gapKillerFiredFor = this.s.activeDeck;
        return true;
      }
      return false;
    }
    this.resetGapKiller();
    return false;
  }

  autoSegueDue(target: DeckId): boolean {
    if (!this.crossfadeAllowed(target)) return false;
    const active = this.deck(this.s.activeDeck);
    if (!this.activeTrackLongEnough() || active.time < 3) return false;
    const remaining = active.item!.duration - active.time;
    return remaining > 0 && remaining <= this.fadeDurationMs(target) / 1000;
  }

  checkAutoTransition() {
    if (this.s.transitionRunning || this.transitionStarting) return;
    if (!this.deck(this.s.activeDeck).playing) return;
    const target = otherDeck(this.s.activeDeck);
    if (this.s.queue.length === 0 && !this.deck(target).item) return;
    if (this.gapKillerDue(target)) {
      void this.startTransition('gap-killer');
      return;
    }
    if (this.autoSegueDue(target)) void this.startTransition('auto-crossfade');
  }

  // ---- engine events, one update per display frame ----------------------------

  deckEvent(ev: DeckStateEvent) {
    const d: DeckId = ev.deck === 'A' ? 'A' : 'B';
    // Within one frame the newest state wins, except that a later report cannot
    // hide an "error" or "ended": the reporter's next tick often says "stopped"
    // right after a failed load, and the skip must still happen.
    const held = this.pendingDeck[d]?.state;
    if ((held !== 'error' && held !== 'ended') || ev.state === held) this.pendingDeck[d] = ev;
    this.deckFrame ??= this.nextFrame(() => {
      this.deckFrame = null;
      const a = this.pendingDeck.A;
      const b = this.pendingDeck.B;
      this.pendingDeck = { A: null, B: null };
      if (a) this.applyDeckState('A', a);
      if (b) this.applyDeckState('B', b);
      this.checkAutoTransition();
      this.changed();
    });
  }

  meterEvent(m: MeterUpdate) {
    this.pendingMeter = m;
    this.meterFrame ??= this.nextFrame(() => {
      this.meterFrame = null;
      const meter = this.pendingMeter;
      this.pendingMeter = null;
      if (!meter) return;
      this.s.decks.A.level = Math.max(Number(meter.deck_a_l) || 0, Number(meter.deck_a_r) || 0);
      this.s.decks.B.level = Math.max(Number(meter.deck_b_l) || 0, Number(meter.deck_b_r) || 0);
      this.s.masterLevel = Math.max(Number(meter.master_l) || 0, Number(meter.master_r) || 0);
      this.checkAutoTransition();
      this.changed();
    });
  }

  private applyDeckState(d: DeckId, ev: DeckStateEvent) {
    const deck = this.deck(d);
    const path = ev.track_path ?? '';
    if (ev.state === 'stopped') this.released[d] = null;
    // A late report about a track this engine already let go of (its "ended"
    // must not empty the deck that has been pre-loaded since).
    else if (path && path === this.released[d]) return;
    // The end of a track the deck no longer shows (it holds the next one already).
    if (ev.state === 'ended' && path && deck.item && path !== itemPath(deck.item)) return;
    deck.time = Number(ev.current_time) || 0;
    deck.playing = ev.state === 'playing';
    if (deck.item && ev.duration > 0 && ev.duration !== deck.item.duration) deck.item = { ...deck.item, duration: ev.duration };
    if (path && path !== itemPath(deck.item) && ev.state !== 'stopped' && ev.state !== 'ended') this.adopt(d, ev, path);
    // A deck the back end started while nothing of this page is on air (a scheduled
    // block with both decks idle) is the deck on air, so its end is handed over too.
    if (ev.state === 'playing' && d !== this.s.activeDeck && !this.deck(this.s.activeDeck).playing && !this.s.transitionRunning && !this.transitionStarting) {
      this.s.activeDeck = d;
      this.moveCrossfaderTo(d);
    }
    // The deck that was being loaded from the queue is on air now.
    if (ev.state === 'playing' && d === this.s.activeDeck && this.s.status === 'Loading') this.s.status = 'Live';
    if (deck.autoPlayPending) {
      if (ev.state === 'playing') deck.autoPlayPending = false;
      else if (ev.state === 'paused') {
        deck.autoPlayPending = false;
        void this.logged('play_deck', { deck: d });
      }
    }
    if (ev.state === 'playing') this.noteAiring(d);
    if (ev.state === 'error') this.handleDeckError(d);
    else if (ev.state === 'ended') void this.handleDeckEnded(d);
  }

  // A track loaded by something other than this engine (a restore, a script).
  private adopt(d: DeckId, ev: DeckStateEvent, path: string) {
    this.deck(d).item = {
      id: path,
      url: path,
      title: ev.title || baseName(path) || 'Unknown',
      artist: ev.artist ?? undefined,
      album: ev.album ?? undefined,
      duration: Number(ev.duration) || 0
    };
    this.aired[d] = false;
    this.send('generate_waveform', { filePath: path, numBuckets: 800 })
      .then((peaks) => {
        const item = this.deck(d).item;
        if (Array.isArray(peaks) && itemPath(item) === path) {
          this.deck(d).item = { ...item!, waveformPeaks: peaks as number[] };
          this.changed();
        }
      })
      .catch(() => {});
  }

  // The playout log holds what aired: one row when a deck's item first plays,
  // stamped with that moment and the deck it aired on.
  private noteAiring(d: DeckId) {
    const item = this.deck(d).item;
    if (!item || this.aired[d]) return;
    this.aired[d] = true;
    const now = this.deps.clock.now();
    this.fire('append_playout_log', {
      id: this.uuid(),
      timestampUtc: new Date(now).toISOString(),
      title: item.title ?? '',
      artist: item.artist ?? '',
      album: item.album ?? '',
      durationSecs: Number(item.duration) || 0,
      deck: d,
      path: itemPath(item) ?? '',
      playedAtUnixSecs: Math.floor(now / 1000)
    });
  }

  // ---- hand-overs -------------------------------------------------------------

  async startDeck(d: DeckId): Promise<boolean> {
    const deck = this.deck(d);
    if (deck.item) {
      await this.logged('play_deck', { deck: d });
      return true;
    }
    if (this.taking[d]) {
      // A pre-load is on its way to the deck: it starts once it reports "paused".
      deck.autoPlayPending = true;
      return true;
    }
    if (this.s.queue.length > 0) return (await this.takeHeadOnto(d, true)) !== null;
    return false;
  }

  // The back end takes the head of its queue onto the deck and answers the entry it
  // took (null when its queue was empty). The page's own item for that entry (its
  // peaks, its cover) is what the deck shows, and it leaves the live queue.
  private async takeHeadOnto(d: DeckId, autoPlay: boolean): Promise<LiveQueueItem | null> {
    const deck = this.deck(d);
    deck.time = 0;
    if (autoPlay) deck.autoPlayPending = true;
    // Until the answer, late reports of the track this deck let go of stay ignored.
    this.taking[d] = true;
    const before = deck.item;
    const item = await this.mirrorQueue(async (): Promise<LiveQueueItem | null> => {
      try {
        const taken = await this.send('queue_load_next', { deck: d, autoPlay });
        if (!taken) return null;
        const at = this.s.queue.findIndex((q) => itemPath(q) === taken.entry.path);
        if (at < 0) return queueItemOf(taken);
        const kept = this.s.queue[at];
        this.s.queue = this.s.queue.filter((_, i) => i !== at);
        return kept;
      } catch (e) {
        this.failed('queue_load_next', { deck: d }, e);
        await this.followSnapshot();
        return null;
      } finally {
        this.taking[d] = false;
      }
    });
    if (!item) {
      if (autoPlay) deck.autoPlayPending = false;
      this.changed(true);
      return null;
    }
    const shown: LiveQueueItem = { ...item };
    // On a loaded machine the deck's own reports of this take can come before the
    // answer: the deck then shows the track adopted and may have logged it already.
    const reportedFirst = deck.item !== before && itemPath(deck.item) === itemPath(shown) && itemPath(before) !== itemPath(shown);
    this.released[d] = null;
    deck.item = shown;
    if (!reportedFirst) this.aired[d] = false;
    this.changed(true);
    const path = itemPath(shown);
    if (path && !shown.waveformPeaks?.length) this.waveformLater(d, path, shown.id, LOAD_WAVEFORM_DELAY_MS);
    return shown;
  }

  async startTransition(reason: TransitionReason): Promise<void> {
    if (reason === 'skip') {
      const { A, B } = this.s.decks;
      const active = this.s.activeDeck;
      const from: DeckId = this.deck(active).playing ? active : A.playing ? 'A' : B.playing ? 'B' : active;
      await this.skipFrom(from);
      return;
    }
    if (this.s.transitionRunning || this.transitionStarting) return;
    this.transitionStarting = true;
    try {
      const target = otherDeck(this.s.activeDeck);
      if (!(await this.startDeck(target))) {
        this.s.status = 'No Next Track';
        this.changed();
        return;
      }
      const final = sidePosition(target);
      if (!this.crossfadeAllowed(target)) {
        this.s.crossfader = final;
        this.sendCrossfader(final);
        this.finishTransition(target);
        return;
      }
      this.s.transitionRunning = true;
      this.s.status = reason === 'gap-killer' ? 'Gap Killer Crossfade' : reason === 'auto-crossfade' ? 'Auto Segue' : 'Crossfading';
      this.animation = {
        target,
        from: this.s.crossfader,
        to: final,
        startedAt: this.deps.clock.now(),
        durationMs: this.fadeDurationMs(target),
        cancelFrame: null,
        done: false
      };
      this.changed();
      this.animationStep(this.animation);
    } finally {
      this.transitionStarting = false;
    }
  }

  private animationStep(a: Animation) {
    if (a.done) return;
    const progress = Math.min((this.deps.clock.now() - a.startedAt) / a.durationMs, 1);
    const position = a.from + (a.to - a.from) * progress;
    this.s.crossfader = position;
    if (progress < 1) {
      this.sendCrossfader(position, true);
      a.cancelFrame = this.nextFrame(() => this.animationStep(a));
      this.changed();
      return;
    }
    a.done = true;
    this.animation = null;
    this.s.transitionRunning = false;
    this.finishTransition(a.target);
  }

  private cancelAnimation() {
    const a = this.animation;
    if (!a) return;
    a.done = true;
    a.cancelFrame?.();
    this.animation = null;
    this.s.transitionRunning = false;
  }

  // Whatever led here (a crossfade, a hard cut), the new deck is on air: "Live".
  finishTransition(next: DeckId) {
    this.fire('stop_deck', { deck: otherDeck(next) });
    this.goLive(next);
  }

  // The old deck is stopped: it is unloaded and the new one is on air.
  private goLive(next: DeckId) {
    const old = otherDeck(next);
    this.fire('unload_deck', { deck: old });
    this.clearDeck(old);
    this.s.activeDeck = next;
    this.moveCrossfaderTo(next);
    this.resetGapKiller();
    this.s.status = 'Live';
    this.changed();
    void this.preloadIdleDeck();
  }

  async skipFrom(from: DeckId): Promise<void> {
    this.cancelAnimation();
    const next = otherDeck(from);
    if (this.deck(next).item) {
      this.deck(next).autoPlayPending = false;
      await this.logged('play_deck', { deck: next });
      await this.logged('stop_deck', { deck: from });
      this.goLive(next);
      return;
    }
    if (this.s.queue.length > 0 && (await this.takeHeadOnto(next, true))) {
      this.fire('stop_deck', { deck: from });
      this.fire('unload_deck', { deck: from });
      this.clearDeck(from);
      this.s.activeDeck = next;
      this.moveCrossfaderTo(next);
      this.resetGapKiller();
      this.s.status = 'Loading';
      this.changed();
      void this.preloadIdleDeck();
      return;
    }
    if (this.standby?.known() && !this.s.monitor) {
      await this.standby.refillFromStandby();
      return;
    }
    this.s.status = 'No Next Track';
    await this.stopDeck(from);
  }

  async handleDeckEnded(d: DeckId): Promise<void> {
    const other = otherDeck(d);
    if (d === this.s.activeDeck && (this.s.queue.length > 0 || this.deck(other).item)) {
      await this.startTransition('ended');
      return;
    }
    this.clearDeck(d);
    this.fire('unload_deck', { deck: d });
    this.changed();
    void this.preloadIdleDeck();
  }

  handleDeckError(d: DeckId) {
    const deck = this.deck(d);
    deck.autoPlayPending = false;
    deck.playing = false;
    const title = deck.item?.title || 'Track';
    this.log.warn(`[DeadAirProtection] Deck ${d} could not play "${title}"`);
    this.clearDeck(d);
    this.fire('unload_deck', { deck: d });
    this.setWarning(`Audio file not found or unreadable: "${title}" — skipped.`);
    if (d === this.s.activeDeck) void this.skipFrom(d);
    else void this.preloadIdleDeck();
  }

  // ---- loading ------------------------------------------------------------------

  async loadToDeck(item: LiveQueueItem, d: DeckId, autoPlay = false): Promise<void> {
    const path = itemPath(item);
    if (!path) {
      this.log.error('[transition] track has no file path:', item);
      return;
    }
    const deck = this.deck(d);
    deck.time = 0;
    this.released[d] = null;
    if (autoPlay) deck.autoPlayPending = true;
    try {
      await this.send('load_track', { deck: d, path, autoPlay });
    } catch (e) {
      deck.autoPlayPending = false;
      this.failed('load_track', { deck: d }, e);
      this.changed();
      return;
    }
    const copy = { ...item };
    deck.item = copy;
    this.aired[d] = false;
    const at = this.s.queue.findIndex((q) => q.id === item.id);
    if (at >= 0) this.s.queue = this.s.queue.map((q, i) => (i === at ? copy : q));
    this.changed(at >= 0);
    if (!item.waveformPeaks?.length) this.waveformLater(d, path, item.id, LOAD_WAVEFORM_DELAY_MS);
  }

  private waveformLater(d: DeckId, path: string, id: string, delayMs: number) {
    this.deps.clock.setTimer(() => {
      this.send('generate_waveform', { filePath: path, numBuckets: 200 })
        .then((answer) => {
          if (!Array.isArray(answer)) return;
          const peaks = answer as number[];
          const shown = this.deck(d).item;
          if (shown && itemPath(shown) === path) this.deck(d).item = { ...shown, waveformPeaks: peaks };
          let inQueue = false;
          this.s.queue = this.s.queue.map((q) => (q.id === id ? ((inQueue = true), { ...q, waveformPeaks: peaks }) : q));
          this.fire('set_library_track_waveform', { path, peaks });
          this.changed(inQueue);
        })
        .catch((e) => this.log.warn('[transition] waveform failed:', e));
    }, delayMs);
  }

  async preloadIdleDeck(): Promise<void> {
    if (this.preloadInProgress || this.s.transitionRunning || this.transitionStarting) return;
    if (this.s.queue.length === 0 || !this.anyPlaying) return;
    const { A, B } = this.s.decks;
    const free = (d: DeckId) => !this.deck(d).item && !this.taking[d];
    const target: DeckId | null = A.playing && free('B') ? 'B' : B.playing && free('A') ? 'A' : null;
    if (!target) return;
    this.preloadInProgress = true;
    try {
      await this.takeHeadOnto(target, false);
    } finally {
      this.preloadInProgress = false;
    }
  }

  async startFromQueue(): Promise<void> {
    if (this.s.queue.length === 0) return;
    const active = this.s.activeDeck;
    this.moveCrossfaderTo(active);
    if (!(await this.takeHeadOnto(active, true))) return;
    const idle = otherDeck(active);
    if (this.s.queue.length > 0 && !this.deck(idle).item) await this.takeHeadOnto(idle, false);
  }

  // ---- deck actions -------------------------------------------------------------

  async playDeck(d: DeckId): Promise<void> {
    this.s.activeDeck = d;
    this.moveCrossfaderTo(d);
    this.deck(d).autoPlayPending = true;
    this.changed();
    if (!(await this.logged('play_deck', { deck: d }))) {
      this.deck(d).autoPlayPending = false;
      this.changed();
    }
  }

  async pauseDeck(d: DeckId): Promise<void> {
    await this.logged('pause_deck', { deck: d });
  }

  async stopDeck(d: DeckId): Promise<void> {
    this.clearDeck(d);
    this.standby?.deckStopped();
    this.changed();
    this.fire('stop_deck', { deck: d });
    this.fire('unload_deck', { deck: d });
    void this.preloadIdleDeck();
  }

  async seekDeck(d: DeckId, positionSecs: number): Promise<void> {
    await this.logged('seek_deck', { deck: d, positionSecs });
  }

  setDeckVolume(d: DeckId, value: number) {
    this.deck(d).volume = value;
    this.changed();
    void this.sendLevel(d, value, () => this.logged('set_deck_volume', { deck: d, value }));
  }

  // A level the engine refused goes back to the last one it took, unless the
  // operator has moved the control on since.
  private async sendLevel(which: DeckId | 'master', value: number, send: () => Promise<boolean>) {
    const shown = () => (which === 'master' ? this.s.masterVolume : this.deck(which).volume);
    if (await send()) {
      this.levelsTaken[which] = value;
      return;
    }
    if (shown() !== value) return;
    if (which === 'master') this.s.masterVolume = this.levelsTaken.master;
    else this.deck(which).volume = this.levelsTaken[which];
    this.changed();
  }

  // The engine's own levels (restored from the last session): shown, nothing sent.
  adoptLevels(levels: { master: number; A: number; B: number; crossfader: number }) {
    const level = (v: number, fallback: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : fallback);
    this.s.masterVolume = level(levels.master, this.s.masterVolume);
    this.deck('A').volume = level(levels.A, this.deck('A').volume);
    this.deck('B').volume = level(levels.B, this.deck('B').volume);
    this.s.crossfader = level(levels.crossfader, this.s.crossfader);
    this.levelsTaken = { A: this.deck('A').volume, B: this.deck('B').volume, master: this.s.masterVolume };
    this.changed();
  }

  setMasterVolume(value: number) {
    this.s.masterVolume = value;
    this.changed();
    void this.sendLevel('master', value, () => this.logged('set_master_volume', { value }));
  }

  toggleMonitor() {
    const enabled = !this.s.monitor;
    this.s.monitor = enabled;
    this.changed();
    void this.logged('set_mon_enabled', { enabled }).then((ok) => {
      if (ok || this.s.monitor !== enabled) return;
      this.s.monitor = !enabled;
      this.changed();
    });
  }

  // The keyboard's play/pause of "the deck on air".
  async toggleActive(): Promise<void> {
    const { A, B } = this.s.decks;
    if (A.playing) return this.pauseDeck('A');
    if (B.playing) return this.pauseDeck('B');
    if (this.deck(this.s.activeDeck).item) return this.playDeck(this.s.activeDeck);
    if (A.item) return this.playDeck('A');
    if (B.item) return this.playDeck('B');
  }

  async toggleDeck(d: DeckId): Promise<void> {
    return this.deck(d).playing ? this.pauseDeck(d) : this.playDeck(d);
  }

  // ---- the live queue -----------------------------------------------------------

  // Runs work that mirrors a change of the live queue into the back end's queue.
  async mirrorQueue<T>(work: () => Promise<T>): Promise<T> {
    this.queueWorks++;
    try {
      return await work();
    } finally {
      if (--this.queueWorks === 0 && this.heldQueue) {
        const held = this.heldQueue;
        this.heldQueue = null;
        this.followBackEndQueue(held);
      }
    }
  }

  // A queue command, and the back end's queue again when it did not make the change
  // the page shows (answered false, or refused): the page follows what it holds. A
  // change made but not stored ("Removed, but not stored: …") holds, and is told.
  private queueCommand<N extends CommandName>(name: N, ...args: ArgsParam<N>) {
    return this.mirrorQueue(async () => {
      let answer: unknown;
      try {
        answer = await this.send(name, ...args);
      } catch (e) {
        this.failed(name, args[0], e);
        await this.followSnapshot();
        return false;
      }
      if (answer === false) await this.followSnapshot();
      return answer !== false;
    });
  }

  // Inside mirrorQueue: the queue followed once the page's queue commands are all answered.
  private async followSnapshot() {
    try {
      this.heldQueue = await this.send('queue_snapshot');
    } catch (e) {
      this.failed('queue_snapshot', undefined, e);
    }
  }

  // The back end's queue ("queue-changed"): the schedule and scripts fill it too, and
  // what they put there is what plays next.
  followBackEndQueue(slots: QueueEntry[]) {
    if (!Array.isArray(slots)) return;
    if (this.queueWorks > 0) {
      this.heldQueue = slots;
      return;
    }
    const next = followQueue(this.s.queue, slots);
    if (!next) return;
    this.s.queue = next;
    this.changed(true);
  }

  async addTracks(items: LiveQueueItem[]): Promise<void> {
    const used = new Set(this.s.queue.map((q) => q.id));
    const added = items.map((item) => {
      const id = item.id && !used.has(item.id) ? item.id : this.uuid();
      used.add(id);
      return { ...item, id };
    });
    this.s.queue = [...this.s.queue, ...added];
    this.changed(true);
    await this.mirrorQueue(async () => {
      for (const item of added) {
        await this.queueCommand('queue_push', {
          entry: {
            path: itemPath(item) ?? '',
            title: item.title,
            artist: item.artist ?? null,
            album: null,
            durationSecs: item.duration,
            bpm: null,
            cueInSecs: null,
            cueOutSecs: null,
            crossfadeOverride: null,
            softScore: 0
          }
        });
      }
    });
    if (this.anyPlaying) await this.preloadIdleDeck();
  }

  // Puts peaks on a queued item (the queue panel asks for them after an add).
  setQueuePeaks(id: string, peaks: number[]) {
    if (!this.s.queue.some((q) => q.id === id)) return;
    this.s.queue = this.s.queue.map((q) => (q.id === id ? { ...q, waveformPeaks: peaks } : q));
    this.changed(true);
  }

  // Replaces the queue as restored from the back end (nothing is sent).
  restoreQueue(items: LiveQueueItem[]) {
    this.s.queue = [...items];
    this.changed(true);
  }

  async remove(id: string): Promise<void> {
    const at = this.s.queue.findIndex((q) => q.id === id);
    if (at < 0) return;
    this.s.queue = this.s.queue.filter((_, i) => i !== at);
    this.changed(true);
    await this.queueCommand('queue_remove', { index: at });
  }

  async moveUp(i: number): Promise<void> {
    if (i <= 0 || i >= this.s.queue.length) return;
    await this.reorder(i, i - 1);
  }

  async moveDown(i: number): Promise<void> {
    if (i < 0 || i >= this.s.queue.length - 1) return;
    await this.reorder(i, i + 1);
  }

  async reorder(from: number, to: number): Promise<void> {
    const n = this.s.queue.length;
    if (from === to || from < 0 || to < 0 || from >= n || to >= n) return;
    const q = [...this.s.queue];
    const [moved] = q.splice(from, 1);
    q.splice(to, 0, moved);
    this.s.queue = q;
    this.changed(true);
    await this.queueCommand('queue_reorder', { from, to });
  }

  async clear(): Promise<void> {
    const ask = this.deps.confirm ?? (() => true);
    if (!(await ask('Clear entire queue?'))) return;
    this.s.queue = [];
    this.changed(true);
    await this.queueCommand('queue_clear');
  }

  // ---- back-end gapless settings --------------------------------------------------

  // Called after the engine link and whenever the settings change; sends only when
  // the (curve, overlap) pair differs from the last one sent.
  syncGapless() {
    const s = this.settings();
    const curve = curveByte(s);
    const overlap = s.crossfadeEnabled ? Math.max(0, Math.round(s.crossfadeDurationMs)) : 0;
    const key = `${curve}:${overlap}`;
    if (key === this.gapless) return;
    this.gapless = key;
    this.fire('set_gapless_config', { config: { preDecodeAheadMs: 5000, overlapMs: overlap, curve } });
  }

  unlinked() {
    this.gapless = null;
  }

  dispose() {
    this.cancelAnimation();
    this.deckFrame?.();
    this.meterFrame?.();
    this.deckFrame = this.meterFrame = null;
    this.deps.clock.clearTimer(this.warningTimer);
  }
}
