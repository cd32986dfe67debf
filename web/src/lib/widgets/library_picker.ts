// What the library picker shows and hands on: the library as the back end answers it,
// narrowed by folder category, genre and search text, and the entries it inserts.
//
//   const tracks = await loadPickerLibrary(invoke);
//   const shown = filterTracks(tracks.tracks, { categoryPaths, genre, search });
import type { Invoke } from '$lib/bridge';
import type { EntrySent, LibraryTrack } from '$lib/bridge/records';
import { readLocal } from '$lib/stores/local_storage';

export const LIBRARY_FOLDERS_KEY = 'velko-library-folders';
// The most tracks one request asks for (the back end may answer fewer).
export const PICKER_LIMIT = 5000;

// What the picker reads of a library track.
export type PickerTrack = Pick<LibraryTrack, 'path' | 'title' | 'artist' | 'album' | 'genresJson' | 'durationSecs' | 'bpm' | 'musicalKey'>;

// The entries it inserts; the key and tempo are carried when the library knows them
// (harmonic mixing reads the key).
export type PickerEntry = Pick<EntrySent, 'path' | 'title' | 'artist' | 'album' | 'durationSecs' | 'softScore' | 'coverArt' | 'bpm' | 'musicalKey'>;

export interface LibraryCategory {
  id: string;
  name: string;
  paths: string[];
}

export interface PickerFilter {
  categoryPaths: string[] | null; // null: every folder
  genre: string | null;
  search: string;
}

// The genres of a track; an unreadable list is none.
export function trackGenres(t: Pick<LibraryTrack, 'genresJson'>): string[] {
  if (!t.genresJson) return [];
  try {
    const v = JSON.parse(t.genresJson);
    return Array.isArray(v) ? v.filter((g): g is string => typeof g === 'string') : [];
  } catch {
    return [];
  }
}

export function readCategories(): LibraryCategory[] {
  const v = readLocal<unknown>(LIBRARY_FOLDERS_KEY, []);
  if (!Array.isArray(v)) return [];
  return v.filter((c): c is LibraryCategory => !!c && typeof c.id === 'string' && typeof c.name === 'string' && Array.isArray(c.paths) && c.paths.every((p: unknown) => typeof p === 'string'));
}

// Folder category, then genre, then the search text over title, artist and album.
export function filterTracks(tracks: PickerTrack[], f: PickerFilter): PickerTrack[] {
  const needle = f.search.trim().toLowerCase();
  return tracks.filter((t) => {
    if (f.categoryPaths && !f.categoryPaths.some((p) => t.path.startsWith(p))) return false;
    if (f.genre && !trackGenres(t).includes(f.genre)) return false;
    if (!needle) return true;
    return [t.title, t.artist, t.album].some((s) => (s ?? '').toLowerCase().includes(needle));
  });
}

export function toEntry(t: PickerTrack): PickerEntry {
  const e: PickerEntry = {
    path: t.path,
    title: t.title,
    artist: t.artist,
    album: t.album,
    durationSecs: Number(t.durationSecs) || 0,
    softScore: 0,
    // The picture comes from the cover cache when the row is shown.
    coverArt: null
  };
  if (t.bpm != null) e.bpm = t.bpm;
  if (t.musicalKey) e.musicalKey = t.musicalKey;
  return e;
}

// "Select all" selects every shown track, or clears them when all are already selected.
export function toggleAll(selected: Set<string>, shown: PickerTrack[]): Set<string> {
  const next = new Set(selected);
  const all = shown.length > 0 && shown.every((t) => next.has(t.path));
  for (const t of shown) {
    if (all) next.delete(t.path);
    else next.add(t.path);
  }
  return next;
}

// The selected tracks in library order.
export const selectedEntries = (tracks: PickerTrack[], selected: Set<string>) => tracks.filter((t) => selected.has(t.path)).map(toEntry);

export const countText = (n: number, word = 'track') => `${n} ${word}${n === 1 ? '' : 's'}`;

// Tracks and genres, asked for together; a failure leaves that list empty.
export async function loadPickerLibrary(invoke: Invoke): Promise<{ tracks: PickerTrack[]; genres: string[] }> {
  const [tracks, genres] = await Promise.all([
    invoke('get_library_tracks', { filter: { query: null, genre: null, sort: 'title', limit: PICKER_LIMIT, offset: 0 } }).catch((e): LibraryTrack[] => {
      console.warn('[library picker] get_library_tracks failed:', e);
      return [];
    }),
    invoke('get_library_genres').catch((e): string[] => {
      console.warn('[library picker] get_library_genres failed:', e);
      return [];
    })
  ]);
  return { tracks, genres };
}
