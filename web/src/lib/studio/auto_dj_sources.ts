// The sources the queue panel's Auto DJ picker offers, and what choosing one does.
import type { Invoke } from '$lib/bridge';
import type { PlaylistEntry } from '$lib/bridge/records';
import type { LiveQueueItem } from './types';
import type { LoopBehaviour } from './auto_dj';

export interface AutoDjSource {
  id: string;
  name: string;
  kind: 'smart-rules' | 'smart-script' | 'playlist';
  trackCount?: number;
}

export const ZERO_TRACKS = 'Smart playlist returned 0 tracks — check your rules or scan your library.';

export async function loadAutoDjSources(invoke: Invoke): Promise<AutoDjSource[]> {
  const [smart, playlists] = await Promise.all([invoke('list_smart_playlists'), invoke('list_playlists')]);
  const out: AutoDjSource[] = [];
  for (const s of smart) out.push({ id: s.id, name: s.name, kind: s.ruleMode === 'script' ? 'smart-script' : 'smart-rules' });
  for (const p of playlists) if (p.loopMode === 'playlist') out.push({ id: p.id, name: p.name, kind: 'playlist', trackCount: p.trackCount });
  return out;
}

export interface Chosen {
  items: LiveQueueItem[];
  smart?: { id: string; behaviour: LoopBehaviour };
}

// The tracks of a chosen source; throws ZERO_TRACKS for a smart playlist that gives none.
export async function tracksOfSource(invoke: Invoke, source: AutoDjSource, uuid: () => string = () => crypto.randomUUID()): Promise<Chosen> {
  const toItem = (e: PlaylistEntry): LiveQueueItem => {
    const item: LiveQueueItem = { id: uuid(), url: e.path, title: e.title, duration: e.durationSecs };
    if (e.artist) item.artist = e.artist;
    if (e.album) item.album = e.album;
    if (e.musicalKey) item.musicalKey = e.musicalKey;
    return item;
  };
  if (source.kind === 'playlist') {
    const playlist = await invoke('get_playlist', { id: source.id });
    return { items: (playlist?.entries ?? []).map(toItem) };
  }
  const playlist = await invoke('get_smart_playlist', { id: source.id });
  const entries = await invoke('evaluate_smart_playlist', { id: source.id });
  if (entries.length === 0) throw ZERO_TRACKS;
  return { items: entries.map(toItem), smart: { id: source.id, behaviour: playlist?.behaviour ?? { preferHarmonic: false } } };
}

// A regular playlist as the queue panel's picker lists it.
export interface PlaylistChoice {
  id: string;
  name: string;
  trackCount: number;
}

export const trackCountText = (n: number) => `${n} ${n === 1 ? 'track' : 'tracks'}`;

export async function listPlaylists(invoke: Invoke): Promise<PlaylistChoice[]> {
  const list = await invoke('list_playlists');
  return list.map((p) => ({ id: p.id, name: p.name, trackCount: p.trackCount }));
}

// A regular playlist's entries as queue items; `cover` fills a picture the entry lacks.
export async function playlistItems(invoke: Invoke, id: string, cover: (path: string) => string | null = () => null, uuid: () => string = () => crypto.randomUUID()): Promise<LiveQueueItem[]> {
  const playlist = await invoke('get_playlist', { id });
  return (playlist?.entries ?? []).map((e) => {
    const item: LiveQueueItem = { id: uuid(), url: e.path, title: e.title, duration: e.durationSecs };
    if (e.artist) item.artist = e.artist;
    if (e.album) item.album = e.album;
    if (e.musicalKey) item.musicalKey = e.musicalKey;
    const picture = e.coverArt || cover(e.path);
    if (picture) item.coverArt = picture;
    return item;
  });
}
