// The smart playlists as the page edits them, and their use as the Auto DJ loop.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { errorText, type LiveQueueItem } from '$lib/studio/types';
import type { PlaybackBehaviour } from '$lib/studio/auto_dj';
import { sendToLiveQueue, setSmartLoop } from './page';

export interface SmartPlaylistSummary {
  id: string;
  name: string;
  description?: string | null;
  isStandby?: boolean;
  ruleMode?: string;
  scriptId?: string | null;
  fallbackId?: string | null;
  createdAt?: string;
  updatedAt?: string;
  [key: string]: unknown;
}

export interface SmartPlaylist extends SmartPlaylistSummary {
  behaviour?: PlaybackBehaviour | null;
}

export interface EntryRecord {
  path: string;
  title: string;
  artist?: string | null;
  album?: string | null;
  durationSecs: number;
  musicalKey?: string | null;
  [key: string]: unknown;
}

interface State {
  summaries: SmartPlaylistSummary[];
  editing: SmartPlaylist | null;
  previewTracks: EntryRecord[];
  loading: boolean;
  error: string | null;
}

const store = writable<State>({ summaries: [], editing: null, previewTracks: [], loading: false, error: null });
const patch = (p: Partial<State>) => store.update((s) => ({ ...s, ...p }));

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

const toItem = (e: EntryRecord): LiveQueueItem => {
  const item: LiveQueueItem = { id: crypto.randomUUID(), url: e.path, title: e.title, duration: e.durationSecs };
  if (e.artist) item.artist = e.artist;
  if (e.album) item.album = e.album;
  if (e.musicalKey) item.musicalKey = e.musicalKey;
  return item;
};

export const smartPlaylistStore = {
  subscribe: store.subscribe,
  load: () => loading(async () => patch({ summaries: (await invoke<SmartPlaylistSummary[]>('list_smart_playlists')) ?? [] })),
  openEditor: (id: string) =>
    loading(async () => {
      patch({ previewTracks: [] });
      patch({ editing: await invoke<SmartPlaylist | null>('get_smart_playlist', { id }) });
    }),
  closeEditor: () => patch({ editing: null, previewTracks: [] }),
  create: (name: string, description: string) =>
    loading(async () => {
      const made = await invoke<SmartPlaylist>('create_smart_playlist', { name, description });
      const { id, isStandby, ruleMode, scriptId, fallbackId, createdAt, updatedAt } = made;
      patch({ summaries: [...get(store).summaries, { id, name: made.name, description: made.description, isStandby, ruleMode, scriptId, fallbackId, createdAt, updatedAt }], editing: made });
    }),
  save: (id: string, payload: unknown) =>
    loading(async () => {
      await invoke('update_smart_playlist', { id, payload });
      const again = await invoke<SmartPlaylist | null>('get_smart_playlist', { id });
      const summaries = (await invoke<SmartPlaylistSummary[]>('list_smart_playlists')) ?? [];
      patch({ editing: again ?? get(store).editing, summaries });
    }),
  remove: (id: string) =>
    loading(async () => {
      await invoke('delete_smart_playlist', { id });
      const s = get(store);
      patch({ summaries: s.summaries.filter((p) => p.id !== id), editing: s.editing?.id === id ? null : s.editing, previewTracks: [] });
    }),
  evaluate: (id: string) => loading(async () => patch({ previewTracks: (await invoke<EntryRecord[]>('evaluate_smart_playlist', { id })) ?? [] })),
  activateAsLoop: (id: string, name: string) =>
    loading(async () => {
      const playlist = await invoke<SmartPlaylist | null>('get_smart_playlist', { id });
      const tracks = (await invoke<EntryRecord[]>('evaluate_smart_playlist', { id })) ?? [];
      if (tracks.length > 0) {
        const items = tracks.map(toItem);
        setSmartLoop(items, name, id, playlist?.behaviour ?? { preferHarmonic: false });
        sendToLiveQueue(items);
      }
      patch({ previewTracks: tracks });
    }),
  clearError: () => patch({ error: null })
};
