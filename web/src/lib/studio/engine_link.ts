// The studio's link to the audio engine, run at mount and by the retry buttons:
// probe, subscribe, set the initial levels, then restore the live queue.
//
//   const link = createEngineLink({ invoke, listen, engine, settings, setInitialized });
//   await link.ensureEngine();         // state: link.subscribe(({ initializing, initError }) => ...)
import { writable, type Readable } from 'svelte/store';
import type { TransitionEngine } from './transition_engine';
import { errorText, itemPath, type DeckStateEvent, type LiveQueueItem, type MeterUpdate, type QueueEntry } from './types';

export interface LinkState {
  isInitialized: boolean;
  initializing: boolean;
  initError: string | null;
}

export interface EngineLinkDeps {
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: <T>(event: string, handler: (e: { payload: T }) => void) => Promise<() => void>;
  engine: TransitionEngine;
  crossfadeCurve: () => string;
  setInitialized: (linked: boolean) => void;
  log?: Pick<Console, 'warn' | 'error'>;
}

export interface EngineLink extends Readable<LinkState> {
  ensureEngine(): Promise<void>;
  // The store said the link is gone (or came back): mirror it.
  follow(linked: boolean): void;
  dispose(): void;
}

export function createEngineLink(deps: EngineLinkDeps): EngineLink {
  const state = writable<LinkState>({ isInitialized: false, initializing: false, initError: null });
  let current: LinkState = { isInitialized: false, initializing: false, initError: null };
  state.subscribe((s) => (current = s));
  let unsubscribers: (() => void)[] = [];
  const log = deps.log ?? console;

  async function restoreQueue() {
    try {
      const entries = (await deps.invoke('queue_snapshot')) as QueueEntry[] | null;
      if (Array.isArray(entries) && entries.length > 0) {
        deps.engine.restoreQueue(
          entries.map((e) => {
            const item: LiveQueueItem = { id: e.slotId, title: e.title, duration: e.durationSecs, url: e.path };
            if (e.artist != null) item.artist = e.artist;
            return item;
          })
        );
        return;
      }
      for (const item of deps.engine.state.queue) {
        try {
          await deps.invoke('queue_push', {
            entry: {
              path: itemPath(item) ?? '',
              title: item.title,
              artist: item.artist ?? null,
              album: item.album ?? null,
              durationSecs: item.duration,
              bpm: item.bpm ?? null,
              softScore: 0
            }
          });
        } catch (e) {
          log.error('[engine] queue_push failed:', e);
        }
      }
    } catch (e) {
      log.warn('[engine] queue restore failed:', e);
    }
  }

  async function ensureEngine() {
    if (current.isInitialized || current.initializing) return;
    state.set({ isInitialized: false, initializing: true, initError: null });
    try {
      await deps.invoke('list_audio_devices');
      for (const stop of unsubscribers) stop();
      unsubscribers = [];
      unsubscribers.push(await deps.listen<DeckStateEvent>('deck-state-changed', (e) => deps.engine.deckEvent(e.payload)));
      unsubscribers.push(await deps.listen<MeterUpdate>('meter-update', (e) => deps.engine.meterEvent(e.payload)));
      await deps.invoke('set_master_volume', { value: 0.8 });
      await deps.invoke('set_mon_enabled', { enabled: false });
      await deps.invoke('set_crossfader', { position: 0, curve: deps.crossfadeCurve() === 'linear' ? 0 : 1 });
      await deps.invoke('set_deck_volume', { deck: 'A', value: 0.8 });
      await deps.invoke('set_deck_volume', { deck: 'B', value: 0.8 });
    } catch (e) {
      state.set({ isInitialized: false, initializing: false, initError: errorText(e) });
      return;
    }
    state.set({ isInitialized: true, initializing: false, initError: null });
    deps.setInitialized(true);
    deps.engine.syncGapless();
    await restoreQueue();
  }

  return {
    subscribe: state.subscribe,
    ensureEngine,
    follow(linked) {
      if (linked === current.isInitialized) return;
      state.update((s) => ({ ...s, isInitialized: linked }));
      if (!linked) deps.engine.unlinked();
    },
    dispose() {
      for (const stop of unsubscribers) stop();
      unsubscribers = [];
      deps.setInitialized(false);
    }
  };
}
