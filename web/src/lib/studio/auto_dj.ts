// What refills the live queue when it runs dry: the Auto DJ loop source (a
// regular playlist's tracks, or a smart playlist evaluated anew each time) and
// the standby source, which takes over once nothing is left to play.
//
//   const dj = new AutoDj({ invoke, engine, loop, uuid });   // the engine's standby: told of every change
//   dj.refillFromStandby();                                  // the Auto DJ key
//
// Pure TypeScript, driven by the engine's store; one script thread.
import type { Invoke } from '$lib/bridge';
import type { PlaybackBehaviour, PlaylistEntry, StandbySource } from '$lib/bridge/records';
import type { TransitionEngine } from './transition_engine.svelte';
import { itemPath, type LiveQueueItem } from './types';

// How a smart loop plays: the smart playlist's behaviour, at least whether it prefers harmonic mixes.
export type LoopBehaviour = Pick<PlaybackBehaviour, 'preferHarmonic'> & Partial<PlaybackBehaviour>;

export interface LoopSource {
  tracks: LiveQueueItem[];
  name: string;
  smartId?: string;
  behaviour?: LoopBehaviour;
}

export interface LoopControl {
  get(): LoopSource | null;
  setPlaylist(tracks: LiveQueueItem[], name: string): void;
  setSmart(tracks: LiveQueueItem[], name: string, smartId: string, behaviour: LoopBehaviour): void;
}

export interface AutoDjDeps {
  invoke: Invoke;
  engine: TransitionEngine;
  loop: LoopControl;
  uuid?: () => string;
  log?: Pick<Console, 'warn' | 'error'>;
}

export class AutoDj {
  standbySource: StandbySource | null = null;
  latch = false;
  lastPlayedKey: string | null = null;
  private reading = false;
  private refilling = false;
  private heldItems = false;
  private previousQueue: LiveQueueItem[] = [];
  private checkKey = '';
  private readonly uuid: () => string;
  private readonly log: Pick<Console, 'warn' | 'error'>;

  constructor(private readonly deps: AutoDjDeps) {
    this.uuid = deps.uuid ?? (() => crypto.randomUUID());
    this.log = deps.log ?? console;
    deps.engine.standby = this;
    this.watch();
  }

  dispose() {
    if (this.deps.engine.standby === this) this.deps.engine.standby = null;
  }

  // The engine's state changed.
  changed() {
    this.watch();
  }

  get armed(): boolean {
    const s = this.deps.engine.state;
    return s.queue.length === 0 && !this.deps.loop.get() && !!this.standbySource && !s.monitor && (!!s.decks.A.item || !!s.decks.B.item);
  }

  known() {
    return !!this.standbySource;
  }

  deckStopped() {
    this.latch = false;
  }

  private watch() {
    const s = this.deps.engine.state;
    const showsA = !!s.decks.A.item;
    const showsB = !!s.decks.B.item;
    // The key of the most recent item that left the queue leads the harmonic pick.
    const ids = new Set(s.queue.map((q) => q.id));
    for (const gone of this.previousQueue) if (!ids.has(gone.id) && gone.musicalKey) this.lastPlayedKey = gone.musicalKey;
    this.previousQueue = s.queue;
    const loop = this.deps.loop.get();
    if (s.queue.length > 0) this.heldItems = true;
    else if (this.heldItems && loop) {
      this.heldItems = false;
      void this.refillFromLoop(loop);
    }
    if (this.armed) this.latch = true;
    if (!showsA && !showsB && s.queue.length > 0) this.latch = false;
    const key = [s.queue.length, showsA, showsB, s.monitor, !!loop].join();
    if (key !== this.checkKey) {
      this.checkKey = key;
      void this.standbyCheck();
    }
  }

  private toItem = (e: PlaylistEntry, withCover = false): LiveQueueItem => {
    const item: LiveQueueItem = { id: this.uuid(), url: e.path, title: e.title, duration: e.durationSecs };
    if (e.artist) item.artist = e.artist;
    if (e.album) item.album = e.album;
    if (e.musicalKey) item.musicalKey = e.musicalKey;
    if (withCover && e.coverArt) item.coverArt = e.coverArt;
    return item;
  };

  // The tracks less those the library knows to be missing: a file that is gone was
  // reported and skipped once, and must not come back with every refill.
  async withoutMissing(items: LiveQueueItem[]): Promise<LiveQueueItem[]> {
    let missing = new Set<string>();
    try {
      missing = new Set(await this.deps.invoke('get_missing_library_tracks'));
    } catch (e) {
      this.log.warn('[autodj] the missing-track check failed, adding every track:', e);
    }
    return items.filter((i) => !missing.has(itemPath(i) ?? ''));
  }

  private async addPresent(items: LiveQueueItem[]): Promise<void> {
    const present = await this.withoutMissing(items);
    if (present.length) await this.deps.engine.addTracks(present);
  }

  async refillFromLoop(source: LoopSource): Promise<void> {
    if (!source.smartId) {
      await this.addPresent(source.tracks);
      return;
    }
    let entries: PlaylistEntry[];
    try {
      entries = await this.deps.invoke('evaluate_smart_playlist_filtered', { id: source.smartId });
    } catch (e) {
      this.log.warn('[autodj] smart loop evaluation failed, re-adding its tracks:', e);
      await this.addPresent(source.tracks);
      return;
    }
    let items = entries.map((e) => this.toItem(e));
    if (source.behaviour?.preferHarmonic && this.lastPlayedKey && entries.length > 0) {
      const pick = await this.deps.invoke('get_next_harmonic_track', { currentKey: this.lastPlayedKey, pool: entries }).catch(() => null);
      if (pick && pick.path) items = [this.toItem(pick), ...items.filter((i) => i.url !== pick.path)];
    }
    await this.addPresent(items);
  }

  async refreshStandbySource(): Promise<void> {
    if (this.reading) return;
    this.reading = true;
    try {
      this.standbySource = await this.deps.invoke('get_standby_source');
    } catch {
      this.standbySource = null;
    } finally {
      this.reading = false;
    }
  }

  async standbyCheck(): Promise<void> {
    const s = this.deps.engine.state;
    if (s.queue.length > 0 || this.deps.loop.get()) return;
    await this.refreshStandbySource();
    const now = this.deps.engine.state;
    if (this.latch && this.standbySource && !now.monitor && !now.decks.A.item && !now.decks.B.item) {
      this.latch = false;
      await this.refillFromStandby();
    }
  }

  async refillFromStandby(): Promise<void> {
    const source = this.standbySource;
    if (this.refilling || !source) return;
    this.refilling = true;
    try {
      if (source.kind === 'smart') {
        const playlist = await this.deps.invoke('get_smart_playlist', { id: source.id });
        const entries = await this.deps.invoke('evaluate_smart_playlist', { id: source.id });
        if (entries.length === 0) return;
        const items = entries.map((e) => this.toItem(e, true));
        this.deps.loop.setSmart(items, source.name, source.id, playlist?.behaviour ?? { preferHarmonic: false });
        await this.addPresent(items);
      } else {
        const playlist = await this.deps.invoke('get_playlist', { id: source.id });
        if (!playlist?.entries.length) return;
        const items = playlist.entries.map((e) => this.toItem(e, true));
        this.deps.loop.setPlaylist(items, source.name);
        await this.addPresent(items);
      }
      const s = this.deps.engine.state;
      if (!s.decks.A.item && !s.decks.B.item) await this.deps.engine.startFromQueue();
    } catch (e) {
      this.log.error('[autodj] standby refill failed:', e);
    } finally {
      this.refilling = false;
    }
  }
}
