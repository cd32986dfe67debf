// The sources the queue panel's Auto DJ picker offers, and what choosing one does.
import type { LiveQueueItem } from './types';
import type { PlaybackBehaviour } from './auto_dj';

export interface AutoDjSource {
  id: string;
  name: string;
  kind: 'smart-rules' | 'smart-script' | 'playlist';
  trackCount?: number;
}

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

interface Entry {
  path: string;
  title: string;
  artist?: string | null;
  album?: string | null;
  durationSecs: number;
  musicalKey?: string | null;
  coverArt?: string | null;
}

export const ZERO_TRACKS = 'Smart playlist returned 0 tracks — check your rules or scan your library.';

export async function loadAutoDjSources(invoke: Invoke): Promise<AutoDjSource[]> {
  const [smart, playlists] = await Promise.all([invoke('list_smart_playlists'), invoke('list_playlists')]);
  const out: AutoDjSource[] = [];
  for (const s of (smart as { id: string; name: string; ruleMode?: string }[] | null) ?? [])
    out.push({ id: s.id, name: s.name, kind: s.ruleMode === 'script' ? 'smart-script' : 'smart-rules' });
  for (const p of (playlists as { id: string; name: string; loopMode?: string; trackCount?: number; entries?: unknown[] }[] | null) ?? [])
    if (p.loopMode === 'playlist') out.push({ id: p.id, name: p.name, kind: 'playlist', trackCount: p.trackCount ?? p.entries?.length ?? 0 });
  return out;
}

export interface Chosen {
  items: LiveQueueItem[];
  smart?: { id: string; behaviour: PlaybackBehaviour };
}

// The tracks of a chosen source; throws ZERO_TRACKS for a smart playlist that gives none.
export async function tracksOfSource(invoke: Invoke, source: AutoDjSource, uuid: () => string = () => crypto.randomUUID()): Promise<Chosen> {
  const toItem = (e: Entry): LiveQueueItem => {
    const item: LiveQueueItem = { id: uuid(), url: e.path, title: e.title, duration: e.durationSecs };
    if (e.artist) item.artist = e.artist;
    if (e.album) item.album = e.album;
    if (e.musicalKey) item.musicalKey = e.musicalKey;
    return item;
  };
  if (source.kind === 'playlist') {
    const playlist = (await invoke('get_playlist', { id: source.id })) as { entries?: Entry[] } | null;
    return { items: (playlist?.entries ?? []).map(toItem) };
  }
  const playlist = (await invoke('get_smart_playlist', { id: source.id })) as { behaviour?: PlaybackBehaviour | null } | null;
  const entries = ((await invoke('evaluate_smart_playlist', { id: source.id })) as Entry[] | null) ?? [];
  if (entries.length === 0) throw ZERO_TRACKS;
  return { items: entries.map(toItem), smart: { id: source.id, behaviour: playlist?.behaviour ?? { preferHarmonic: false } } };
}

export interface PlaylistSummary {
  id: string;
  name: string;
  trackCount: number;
}

export const trackCountText = (n: number) => `${n} ${n === 1 ? 'track' : 'tracks'}`;

export async function listPlaylists(invoke: Invoke): Promise<PlaylistSummary[]> {
  const list = ((await invoke('list_playlists')) as { id: string; name: string; trackCount?: number; entries?: unknown[] }[] | null) ?? [];
  return list.map((p) => ({ id: p.id, name: p.name, trackCount: p.trackCount ?? p.entries?.length ?? 0 }));
}

// A regular playlist's entries as queue items; `cover` fills a picture the entry lacks.
export async function playlistItems(
  invoke: Invoke,
  id: string,
  cover: (path: string) => string | null = () => null,
  uuid: () => string = () => crypto.randomUUID()
): Promise<LiveQueueItem[]> {
  const playlist = (await invoke('get_playlist', { id })) as { entries?: Entry[] } | null;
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
