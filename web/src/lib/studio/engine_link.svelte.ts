// The studio's link to the audio engine, run at mount and by the retry buttons:
// probe, subscribe, take the engine's levels and restored decks (or set the first
// start's levels), then restore the live queue. From then on the live queue follows the back end's.
//
//   const link = createEngineLink({ invoke, listen, engine, settings, setInitialized });
//   await link.ensureEngine();         // link.state.initializing, link.state.initError (rune state)
import { writeFailed } from '$lib/storage/notices.svelte';
import type { TransitionEngine } from './transition_engine.svelte';
import { errorText, type Invoke, type Listen } from '$lib/bridge';
import type { SessionState } from '$lib/bridge/records';
import { queueItemOf } from './queue_follow';
import { itemPath } from './types';

export interface LinkState {
  isInitialized: boolean;
  initializing: boolean;
  initError: string | null;
}

export interface EngineLinkDeps {
  invoke: Invoke;
  listen: Listen;
  engine: TransitionEngine;
  crossfadeCurve: () => string;
  setInitialized: (linked: boolean) => void;
  log?: Pick<Console, 'warn' | 'error'>;
}

export interface EngineLink {
  // Reactive wherever it is read.
  readonly state: LinkState;
  ensureEngine(): Promise<void>;
  // The store said the link is gone (or came back): mirror it.
  follow(linked: boolean): void;
  dispose(): void;
}

export function createEngineLink(deps: EngineLinkDeps): EngineLink {
  let current = $state.raw<LinkState>({ isInitialized: false, initializing: false, initError: null });
  let unsubscribers: (() => void)[] = [];
  const log = deps.log ?? console;

  async function restoreQueue() {
    try {
      const entries = await deps.invoke('queue_snapshot');
      if (entries.length > 0) {
        deps.engine.restoreQueue(entries.map(queueItemOf));
        return;
      }
      await deps.engine.mirrorQueue(async () => {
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
            writeFailed('Restoring the play queue', e);
          }
        }
      });
    } catch (e) {
      log.warn('[engine] queue restore failed:', e);
    }
  }

  // The levels the engine brought back from the last session stay; only a first start
  // (no stored session) gets the fixed ones. The studio monitor always starts off.
  async function levels() {
    const session = await deps.invoke('get_session_state');
    if (session) {
      await deps.invoke('set_mon_enabled', { enabled: false });
      deps.engine.adoptLevels({ master: session.masterGain, A: session.deckA.gain, B: session.deckB.gain, crossfader: session.crossfaderPos });
      await restoredDecks(session);
      return;
    }
    await deps.invoke('set_master_volume', { value: 0.8 });
    await deps.invoke('set_mon_enabled', { enabled: false });
    await deps.invoke('set_crossfader', { position: 0, curve: deps.crossfadeCurve() === 'linear' ? 0 : 1 });
    await deps.invoke('set_deck_volume', { deck: 'A', value: 0.8 });
    await deps.invoke('set_deck_volume', { deck: 'B', value: 0.8 });
  }

  // The tracks the engine loaded back into the decks, asked after subscribing: a load
  // still decoding reports itself through "deck-state-changed" once it is done.
  async function restoredDecks(session: SessionState) {
    const stored = [
      ['A', session.deckA.trackPath],
      ['B', session.deckB.trackPath]
    ] as const;
    for (const [deck, path] of stored) {
      if (!path) continue;
      const state = await deps.invoke('get_deck_state', { deck });
      if (state.track_path) deps.engine.deckEvent(state);
    }
  }

  async function ensureEngine() {
    if (current.isInitialized || current.initializing) return;
    current = { isInitialized: false, initializing: true, initError: null };
    try {
      await deps.invoke('list_audio_devices');
      for (const stop of unsubscribers) stop();
      unsubscribers = [];
      unsubscribers.push(await deps.listen('deck-state-changed', (e) => deps.engine.deckEvent(e.payload)));
      unsubscribers.push(await deps.listen('meter-update', (e) => deps.engine.meterEvent(e.payload)));
      unsubscribers.push(await deps.listen('queue-changed', (e) => deps.engine.followBackEndQueue(e.payload)));
      await levels();
    } catch (e) {
      current = { isInitialized: false, initializing: false, initError: errorText(e) };
      return;
    }
    current = { isInitialized: true, initializing: false, initError: null };
    deps.setInitialized(true);
    deps.engine.syncGapless();
    await restoreQueue();
  }

  return {
    get state() {
      return current;
    },
    ensureEngine,
    follow(linked) {
      if (linked === current.isInitialized) return;
      current = { ...current, isInitialized: linked };
      if (!linked) deps.engine.unlinked();
    },
    dispose() {
      for (const stop of unsubscribers) stop();
      unsubscribers = [];
      deps.setInitialized(false);
    }
  };
}
