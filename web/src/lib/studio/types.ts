// Records shared by the studio page, the transition engine and the panels.

export type DeckId = 'A' | 'B';

// One track of the live queue, of a deck display and of an Auto DJ loop.
export interface LiveQueueItem {
  id: string;
  url?: string;
  // Items handed over by other parts may carry the path here instead of `url`.
  path?: string;
  file?: { path?: string };
  title: string;
  artist?: string;
  album?: string;
  genre?: string;
  year?: number;
  duration: number;
  musicalKey?: string;
  bpm?: number;
  coverArt?: string;
  waveformPeaks?: number[];
}

// "deck-state-changed" as the engine sends it.
export interface DeckStateEvent {
  deck: string;
  state: string;
  current_time: number;
  duration: number;
  track_path?: string | null;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
}

// "meter-update": the fields the page reads.
export interface MeterUpdate {
  deck_a_l: number;
  deck_a_r: number;
  deck_b_l: number;
  deck_b_r: number;
  master_l: number;
  master_r: number;
  [key: string]: unknown;
}

// A track as the back end's play queue and playlists carry it.
export interface QueuedTrack {
  path: string;
  title: string;
  artist?: string | null;
  album?: string | null;
  durationSecs: number;
  bpm?: number | null;
  musicalKey?: string | null;
  [key: string]: unknown;
}

// A slot of the back end's play queue (`queue_snapshot`, "queue-changed"): the track
// sits under `entry`.
export interface QueueEntry {
  slotId: string;
  entry: QueuedTrack;
  priority: 'normal' | 'urgent' | string;
}

// The mixer as the engine keeps it between sessions (`get_session_state`).
export interface SessionLevels {
  deckA: { trackPath: string | null; positionSecs: number; gain: number };
  deckB: { trackPath: string | null; positionSecs: number; gain: number };
  crossfaderPos: number;
  crossfaderCurve: number;
  masterGain: number;
}

export const otherDeck = (d: DeckId): DeckId => (d === 'A' ? 'B' : 'A');

export function itemPath(item: LiveQueueItem | null | undefined): string | undefined {
  if (!item) return undefined;
  return item.url || item.file?.path || item.path || undefined;
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// Durations on the page read m:ss, minutes unbounded.
export function formatTime(secs: number): string {
  const s = Number.isFinite(secs) && secs > 0 ? Math.floor(secs) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
