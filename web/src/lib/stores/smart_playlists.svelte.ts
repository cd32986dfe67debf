// The smart playlists as the page edits them, and their use as the Auto DJ loop.
import { untrack } from 'svelte';
import { invoke, errorText } from '$lib/bridge';
import type { PlaylistEntry, SmartPlaylist, SmartPlaylistSummary, SmartPlaylistUpdate } from '$lib/bridge/records';
import type { LiveQueueItem } from '$lib/studio/types';
import { sendToLiveQueue, setSmartLoop } from './page.svelte';
import { Shared } from './state.svelte';

interface State {
  summaries: SmartPlaylistSummary[];
  editing: SmartPlaylist | null;
  previewTracks: PlaylistEntry[];
  loading: boolean;
  error: string | null;
}

const store = new Shared<State>({ summaries: [], editing: null, previewTracks: [], loading: false, error: null });
// An action's own read of the state starts nothing in an effect that calls it.
const patch = (p: Partial<State>) => (store.current = { ...untrack(() => store.current), ...p });

async function loading<T>(work: () => Promise<T>): Promise<T | undefined> {
  patch({ loading: true, error: null });
  try {
    const out = await work();
    patch({ loading: false });
    return out;
  } catch (e) {
    patch({ loading: false, error: errorText(e) });
    return undefined;
  }
}

const toItem = (e: PlaylistEntry): LiveQueueItem => {
  const item: LiveQueueItem = { id: crypto.randomUUID(), url: e.path, title: e.title, duration: e.durationSecs };
  if (e.artist) item.artist = e.artist;
  if (e.album) item.album = e.album;
  if (e.musicalKey) item.musicalKey = e.musicalKey;
  return item;
};

export const smartPlaylistStore = {
  // Reactive wherever it is read.
  get state(): Readonly<State> {
    return store.current;
  },
  load: () => loading(async () => patch({ summaries: await invoke('list_smart_playlists') })),
  openEditor: (id: string) =>
    loading(async () => {
      patch({ previewTracks: [] });
      patch({ editing: await invoke('get_smart_playlist', { id }) });
    }),
  closeEditor: () => patch({ editing: null, previewTracks: [] }),
  create: (name: string, description: string) =>
    loading(async () => {
      const made = await invoke('create_smart_playlist', { name, description });
      const { id, isStandby, ruleMode, scriptId, fallbackId, createdAt, updatedAt } = made;
      const summary: SmartPlaylistSummary = { id, name: made.name, description: made.description, isStandby, ruleMode, scriptId, fallbackId, createdAt, updatedAt };
      patch({ summaries: [...store.current.summaries, summary], editing: made });
    }),
  save: (id: string, payload: SmartPlaylistUpdate) =>
    loading(async () => {
      await invoke('update_smart_playlist', { id, payload });
      const again = await invoke('get_smart_playlist', { id });
      const summaries = await invoke('list_smart_playlists');
      patch({ editing: again ?? store.current.editing, summaries });
    }),
  remove: (id: string) =>
    loading(async () => {
      await invoke('delete_smart_playlist', { id });
      const s = store.current;
      patch({ summaries: s.summaries.filter((p) => p.id !== id), editing: s.editing?.id === id ? null : s.editing, previewTracks: [] });
    }),
  evaluate: (id: string) => loading(async () => patch({ previewTracks: await invoke('evaluate_smart_playlist', { id }) })),
  activateAsLoop: (id: string, name: string) =>
    loading(async () => {
      const playlist = await invoke('get_smart_playlist', { id });
      const tracks = await invoke('evaluate_smart_playlist', { id });
      if (tracks.length > 0) {
        const items = tracks.map(toItem);
        setSmartLoop(items, name, id, playlist?.behaviour ?? { preferHarmonic: false });
        sendToLiveQueue(items);
      }
      patch({ previewTracks: tracks });
    }),
  clearError: () => patch({ error: null })
};
