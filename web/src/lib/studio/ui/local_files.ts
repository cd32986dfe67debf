// Tracks picked with the native open dialog, as queue items.
import { dialog, invoke } from '$lib/bridge';
import { genreOf } from '$lib/library/library_logic';
import type { LiveQueueItem } from '../types';

export const AUDIO_EXTENSIONS = ['mp3', 'flac', 'wav', 'ogg', 'aac', 'm4a', 'aiff', 'aif', 'opus'];

const orNone = async <T>(p: Promise<T>) => p.catch(() => null);

function baseName(path: string) {
  const file = path.split('/').pop() ?? path;
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
}

export async function itemForPath(path: string, uuid: () => string): Promise<LiveQueueItem> {
  const name = baseName(path);
  try {
    // The library's record when it has the file, else the file's own tags.
    const lib = await invoke('get_track_by_path', { path });
    const meta = lib ? null : await orNone(invoke('get_file_metadata', { path }));
    const cover = await orNone(invoke('get_cover_art', { path }));
    const src = lib ?? meta;
    const item: LiveQueueItem = { id: uuid(), title: src?.title || name, duration: src?.durationSecs ?? 0, url: path };
    const genre = lib ? genreOf(lib) : meta?.genre;
    if (src?.artist) item.artist = src.artist;
    if (src?.album) item.album = src.album;
    if (genre) item.genre = genre;
    if (src?.year) item.year = src.year;
    if (cover) item.coverArt = cover;
    return item;
  } catch {
    return { id: uuid(), title: name, duration: 0, url: path };
  }
}

let dialogOpen = false;

// null when the dialog is already open or was cancelled.
export async function pickLocalFiles(uuid: () => string = () => crypto.randomUUID()): Promise<LiveQueueItem[] | null> {
  if (dialogOpen) return null;
  dialogOpen = true;
  try {
    const chosen = await dialog.open({ multiple: true, title: 'Add audio files', filters: [{ name: 'Audio', extensions: AUDIO_EXTENSIONS }] });
    if (!chosen) return null;
    const paths = Array.isArray(chosen) ? chosen : [chosen];
    const items: LiveQueueItem[] = [];
    for (const p of paths) items.push(await itemForPath(p, uuid));
    return items;
  } catch (e) {
    console.error('[queue] file dialog failed:', e);
    return null;
  } finally {
    dialogOpen = false;
  }
}
