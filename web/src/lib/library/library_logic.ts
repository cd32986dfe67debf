// The content library's pure rules: which paths a category takes, the table's
// client-side filters and formatters, paging through the whole library, and the
// hand-off of tracks to the live queue.
//
//   const keep = judgePaths([{ path: '/home/jane.doe', kind: 'folder' }]);  // kept: a folder
//   const rows = filterTracks(tracks, { folderPaths, tagFilter, tags });
import type { LibraryTrack, TrackFilter } from '$lib/bridge/records';
import type { LiveQueueItem } from '$lib/studio/types';

export interface LibraryCategory {
  id: string;
  name: string;
  paths: string[];
}

export type SortKey = 'title' | 'artist' | 'album' | 'duration';

export const CATEGORIES_KEY = 'velko-library-folders';

export const BUILT_IN_CATEGORIES: LibraryCategory[] = [
  { id: 'f1', name: 'Music Library', paths: [] },
  { id: 'f2', name: 'Sound Effects', paths: [] },
  { id: 'f3', name: 'Commercials', paths: [] },
  { id: 'f4', name: 'Station IDs', paths: [] },
  { id: 'f5', name: 'Voice Overs', paths: [] }
];

export const ACCEPTED_EXTENSIONS = ['mp3', 'flac', 'wav', 'aif', 'aiff', 'ogg', 'm4a', 'aac', 'opus'];

// What the file system says a path is. Dialogs know it (a folder dialog answers
// folders), web drops tell it per entry; "unknown" is a path given bare.
export type PathKind = 'folder' | 'file' | 'unknown';

export const hasAudioExtension = (path: string) => {
  const name = lastComponent(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 && ACCEPTED_EXTENSIONS.includes(name.slice(dot + 1).toLowerCase());
};

// A folder is kept whatever its name holds (a "." in /home/jane.doe means nothing),
// a file only with an accepted extension. A bare path whose kind nobody told is
// kept too: the back end's scan walks a folder and skips whatever is not audio.
export function judgePaths(paths: { path: string; kind: PathKind }[]): string[] {
  const out: string[] = [];
  for (const { path, kind } of paths) {
    if (!path) continue;
    const keep = kind !== 'file' || hasAudioExtension(path);
    if (keep && !out.includes(path)) out.push(path);
  }
  return out;
}

export function lastComponent(path: string) {
  const afterSlash = path.slice(path.lastIndexOf('/') + 1);
  return afterSlash.slice(afterSlash.lastIndexOf('\\') + 1);
}

export function unionPaths(existing: string[], added: string[]) {
  const out = [...existing];
  for (const p of added) if (!out.includes(p)) out.push(p);
  return out;
}

// The first genre of the record's JSON list, or null.
export function genreOf(track: LibraryTrack): string | null {
  try {
    const list = JSON.parse(track.genresJson ?? '[]');
    return Array.isArray(list) && typeof list[0] === 'string' && list[0] ? list[0] : null;
  } catch {
    return null;
  }
}

export interface FilterOptions {
  folderPaths: string[] | null;
  tagFilter: string;
  tags: Record<string, string[]>;
}

export function filterTracks(tracks: LibraryTrack[], { folderPaths, tagFilter, tags }: FilterOptions) {
  return tracks.filter((t) => {
    if (folderPaths && !folderPaths.some((p) => t.path.startsWith(p))) return false;
    if (tagFilter && !(tags[t.path] ?? []).includes(tagFilter) && genreOf(t) !== tagFilter) return false;
    return true;
  });
}

// The tag input: trimmed, leading "#" removed; null when nothing is left or the tag is there already.
export function cleanTag(text: string, existing: string[]): string | null {
  const tag = text.trim().replace(/^#+/, '');
  return tag && !existing.includes(tag) ? tag : null;
}

// The file name under a title: only for something that looks like a file name.
export function displayFileName(path: string): string | null {
  const raw = lastComponent(path);
  let name: string;
  try {
    name = decodeURIComponent(raw);
  } catch {
    name = raw;
  }
  return name.includes('.') && !name.startsWith('api') && !name.includes('?') ? name : null;
}

export function formatSampleRate(rate: number | null | undefined) {
  return rate ? `${Math.round(rate / 100) / 10} kHz` : '44.1 kHz';
}

export function formatChannels(n: number | null | undefined) {
  if (n == null || n === 2) return 'Stereo';
  return n === 1 ? 'Mono' : `${n} Channels`;
}

export function formatTotalDuration(secs: number | null | undefined) {
  if (secs == null || !Number.isFinite(secs)) return '—';
  const mins = Math.floor(secs / 60);
  return mins >= 60 ? `${Math.floor(mins / 60)}h ${mins % 60}m` : `${mins}m`;
}

export const missingText = (n: number) => `${n} ${n === 1 ? 'Track' : 'Tracks'} Missing`;

// The extensions offered when relocating: the track's own first.
export function relocateExtensions(path: string) {
  const name = lastComponent(path);
  const dot = name.lastIndexOf('.');
  const own = dot >= 0 ? name.slice(dot + 1) : '';
  return [own || 'mp3', 'mp3', 'flac', 'wav', 'm4a', 'aac', 'ogg', 'opus', 'aiff'];
}

export function toQueueItem(t: LibraryTrack, cover: string | null): LiveQueueItem {
  const item: LiveQueueItem = { id: String(t.id), title: t.title, duration: t.durationSecs, url: t.path };
  if (t.artist != null) item.artist = t.artist;
  if (t.album != null) item.album = t.album;
  const genre = genreOf(t);
  if (genre) item.genre = genre;
  if (t.year != null) item.year = t.year;
  const text = t.waveformPeaksJson ?? '';
  if (text.length > 2) {
    try {
      const peaks = JSON.parse(text);
      if (Array.isArray(peaks) && peaks.length > 0) item.waveformPeaks = peaks;
    } catch {
      // no peaks then
    }
  }
  if (cover) item.coverArt = cover;
  return item;
}

// The back end answers at most this many tracks per call.
export const PAGE_SIZE = 1000;

export interface LoadRequest {
  query: string | null;
  sort: SortKey;
}

// Reads every page of the library (a page shorter than asked is the last), so
// no track is silently left out. `stillWanted` stops early when a newer load began.
export async function loadAllTracks(fetchPage: (filter: TrackFilter) => Promise<LibraryTrack[]>, req: LoadRequest, stillWanted: () => boolean = () => true): Promise<LibraryTrack[] | null> {
  const out: LibraryTrack[] = [];
  for (let offset = 0; ; offset += PAGE_SIZE) {
    const page = await fetchPage({ query: req.query, genre: null, sort: req.sort, limit: PAGE_SIZE, offset });
    if (!stillWanted()) return null;
    out.push(...page);
    if (page.length < PAGE_SIZE) return out;
  }
}

// Rows shown on one screen page of the table.
export const VIEW_PAGE = 200;
export const pageCount = (n: number) => Math.max(1, Math.ceil(n / VIEW_PAGE));
export const pageRows = <T>(rows: T[], page: number) => rows.slice(page * VIEW_PAGE, (page + 1) * VIEW_PAGE);

// Calls `run` once, `ms` after the last of a burst of calls.
export function debounce<A extends unknown[]>(ms: number, run: (...a: A) => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fn = (...a: A) => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      run(...a);
    }, ms);
  };
  fn.cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return fn;
}
