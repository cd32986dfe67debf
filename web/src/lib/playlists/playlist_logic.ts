// The playlist workspace's pure rules: the list and its filter, shuffling and
// queue hand-off, entries made from local files, and the segue editor's maths.
//
//   const items = playlistQueueItems(playlist, Math.random, uuid, coverOf);
//   const config = segueConfig(2.5);        // { overlapMs: 2500, curve: 1 }
import type { CrossfadeEntryConfig, EntrySent, Playlist, PlaylistEntry, PlaylistSummary, SmartPlaylistSummary } from '$lib/bridge/records';
import { formatTime, type LiveQueueItem } from '$lib/studio/types';
import type { PickerEntry } from '$lib/widgets/library_picker';

export type ListItem = { kind: 'regular'; data: PlaylistSummary } | { kind: 'smart'; data: SmartPlaylistSummary };

export function listItems(regular: PlaylistSummary[], smart: SmartPlaylistSummary[], search: string): ListItem[] {
  const needle = search.trim().toLowerCase();
  const all: ListItem[] = [...regular.map((data) => ({ kind: 'regular' as const, data })), ...smart.map((data) => ({ kind: 'smart' as const, data }))];
  if (!needle) return all;
  return all.filter((i) => i.data.name.toLowerCase().includes(needle) || (i.data.description ?? '').toLowerCase().includes(needle));
}

export function listCounts(regular: PlaylistSummary[], smart: SmartPlaylistSummary[]) {
  const scripts = smart.filter((s) => s.ruleMode === 'script').length;
  return { regular: regular.length, smart: smart.length - scripts, script: scripts };
}

// Fisher-Yates from the last position down to 1.
export function shuffled<T>(list: T[], random: () => number): T[] {
  const out = [...list];
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

export function playlistQueueItems(p: Playlist, random: () => number, uuid: () => string, coverOf: (path: string) => string | null): LiveQueueItem[] {
  const entries = p.mode === 'shuffle' ? shuffled(p.entries, random) : [...p.entries];
  return entries.map((e) => {
    const item: LiveQueueItem = { id: uuid(), title: e.title, duration: e.durationSecs, url: e.path };
    if (e.artist) item.artist = e.artist;
    if (e.album) item.album = e.album;
    const cover = e.coverArt || coverOf(e.path);
    if (cover) item.coverArt = cover;
    return item;
  });
}

export const totalSecs = (entries: PlaylistEntry[]) => entries.reduce((a, e) => a + (e.durationSecs || 0), 0);

export function stem(path: string) {
  const afterSlash = path.slice(path.lastIndexOf('/') + 1);
  const name = afterSlash.slice(afterSlash.lastIndexOf('\\') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// A track picked from the library as the playlist stores it: an untitled file is named
// by its file name, and only the values the library knows are carried.
export function entryFromPick(e: PickerEntry): EntrySent {
  const entry: EntrySent = { path: e.path, title: e.title || stem(e.path), durationSecs: e.durationSecs, softScore: 0 };
  if (e.artist) entry.artist = e.artist;
  if (e.album) entry.album = e.album;
  if (e.bpm != null) entry.bpm = e.bpm;
  if (e.musicalKey) entry.musicalKey = e.musicalKey;
  if (e.coverArt) entry.coverArt = e.coverArt;
  return entry;
}

interface TrackInfo {
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  durationSecs?: number | null;
}

// An entry for a chosen file: what the library knows first, then the file's own tags.
// `lookupFailed`: the library itself could not be asked.
export function entryForFile(path: string, lib: TrackInfo | null, meta: TrackInfo | null, lookupFailed = false): EntrySent {
  if (lookupFailed) return { path, title: stem(path), durationSecs: 0, softScore: 0 };
  const entry: EntrySent = { path, title: lib?.title || meta?.title || stem(path), durationSecs: lib?.durationSecs ?? meta?.durationSecs ?? 0, softScore: 0 };
  const artist = lib?.artist ?? meta?.artist;
  const album = lib?.album ?? meta?.album;
  if (artist) entry.artist = artist;
  if (album) entry.album = album;
  return entry;
}

export function formatUpdated(ms: number) {
  return new Date(ms).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

// Segue editor.
export const SEGUE_MAX_SECS = 30;
export const segueConfig = (overlapSecs: number): CrossfadeEntryConfig | null => (overlapSecs > 0 ? { overlapMs: Math.round(overlapSecs * 1000), curve: 1 } : null);
export const segueLabel = (overlapSecs: number) => (overlapSecs > 0 ? `-${formatTime(overlapSecs)} before end` : 'no overlap');
export const segueBarPercent = (overlapSecs: number) => Math.min((overlapSecs / SEGUE_MAX_SECS) * 100, 40);
export const overlapOf = (e: PlaylistEntry | undefined) => (e?.crossfadeOverride?.overlapMs ?? 0) / 1000;
// The preview starts this long before the segue point of the outgoing track, where the incoming one joins.
export const SEGUE_PREVIEW_LEAD_SECS = 2;
export const previewStart = (outgoingSecs: number | undefined, overlapSecs: number) => Math.max(0, (outgoingSecs || 60) - overlapSecs - SEGUE_PREVIEW_LEAD_SECS);
// The segue preview on the PFL output: the outgoing track from the preview start, the incoming one at the segue point.
export const pflPreviewArgs = (outgoing: PlaylistEntry, incoming: PlaylistEntry, overlapSecs: number) => ({
  outgoingPath: outgoing.path,
  outgoingStartSecs: previewStart(outgoing.durationSecs, overlapSecs),
  incomingPath: incoming.path,
  incomingDelaySecs: SEGUE_PREVIEW_LEAD_SECS
});

// Why the preview may not run, or null when it may. It plays on the PFL (cue) output only,
// never on the on-air decks, so it needs a PFL device.
export const NO_PFL_PREVIEW = 'The segue preview plays on the PFL (cue) output only, and no PFL device is set: choose one in Studio Settings, Audio Monitoring.';
export function previewRefusal(pflDevice: string | null | undefined): string | null {
  return pflDevice ? null : NO_PFL_PREVIEW;
}
